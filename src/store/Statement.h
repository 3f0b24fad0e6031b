#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <cstdint>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kestrel::store {

/// A value bound to a statement parameter. Every value reaches SQL this way, never as text
/// pasted into a statement.
using SqlValue = std::variant<std::monostate, std::int64_t, QString, QByteArray>;

/// One prepared statement of a connection; finalised when destroyed. Used on the connection's
/// thread only.
class Statement
{
public:
    Statement(sqlite3 *db, const QString &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    Statement(Statement &&other) noexcept;

    bool isValid() const { return m_stmt != nullptr; }
    /// The engine's message when preparing or stepping failed.
    const QString &error() const { return m_error; }

    /// Parameters are numbered from 1.
    void bind(int index, const SqlValue &value);
    void bind(int index, std::int64_t value) { bind(index, SqlValue(value)); }
    void bind(int index, const QString &value) { bind(index, SqlValue(value)); }
    void bindAll(const std::vector<SqlValue> &values, int first = 1);

    /// Runs to the next row: true while a row is current; false at the end or on failure
    /// (then error() is set).
    bool next();
    /// Runs a statement that returns no rows; false on failure.
    bool run();
    /// Clears the bindings and rewinds, to run the statement again with new values.
    void reset();

    // Column access, numbered from 0, for the current row.
    std::int64_t integer(int column) const;
    QString text(int column) const;
    QByteArray bytes(int column) const;
    bool isNull(int column) const;

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    QString m_error;
};

} // namespace kestrel::store
