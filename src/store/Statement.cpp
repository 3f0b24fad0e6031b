/*
 * Wraps one SQLite prepared statement: it prepares the statement on construction, binds SqlValue
 * variants, steps through rows, reads columns of the current row and finalises the statement on
 * destruction. Any failure leaves the engine's message in m_error. A statement that failed to
 * prepare has a null handle, and bind, next, run and reset then do nothing.
 */
#include "store/Statement.h"

#include <sqlite3.h>

namespace kestrel::store {

Statement::Statement(sqlite3 *db, const QString &sql)
    : m_db(db)
{
    const QByteArray utf8 = sql.toUtf8();
    // The byte length is passed, so the text need not be zero-terminated.
    if (sqlite3_prepare_v2(db, utf8.constData(), static_cast<int>(utf8.size()), &m_stmt, nullptr) != SQLITE_OK) {
        m_error = QString::fromUtf8(sqlite3_errmsg(db));
        // sqlite3_finalize accepts a null handle, so this does nothing harmful when nothing was
        // prepared.
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

Statement::Statement(Statement &&other) noexcept
    : m_db(other.m_db)
    , m_stmt(std::exchange(other.m_stmt, nullptr))
    , m_error(std::move(other.m_error))
{
}

void Statement::bind(int index, const SqlValue &value)
{
    if (!m_stmt)
        return;
    if (const auto *i = std::get_if<std::int64_t>(&value)) {
        sqlite3_bind_int64(m_stmt, index, *i);
    } else if (const auto *s = std::get_if<QString>(&value)) {
        const QByteArray utf8 = s->toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes now, because `utf8` is gone when this block
        // ends.
        sqlite3_bind_text(m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    } else if (const auto *b = std::get_if<QByteArray>(&value)) {
        sqlite3_bind_blob(m_stmt, index, b->constData(), static_cast<int>(b->size()), SQLITE_TRANSIENT);
    } else {
        // Only std::monostate reaches this branch, and it binds SQL NULL.
        sqlite3_bind_null(m_stmt, index);
    }
}

void Statement::bindAll(const std::vector<SqlValue> &values, int first)
{
    for (std::size_t i = 0; i < values.size(); ++i)
        bind(first + static_cast<int>(i), values[i]);
}

bool Statement::next()
{
    if (!m_stmt)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    // SQLITE_DONE ends the rows without an error; any other code records the engine's message.
    if (rc != SQLITE_DONE)
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
    return false;
}

bool Statement::run()
{
    if (!m_stmt)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW)
        return true;
    m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
    return false;
}

void Statement::reset()
{
    if (!m_stmt)
        return;
    sqlite3_reset(m_stmt);
    // Clearing the bindings sets every parameter to NULL, so a value left unbound on the next run
    // is not carried over from the last one.
    sqlite3_clear_bindings(m_stmt);
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

QString Statement::text(int column) const
{
    // The text is fetched before its byte count so that the count matches the UTF-8 form; a NULL
    // column gives a null QString.
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    const int n = sqlite3_column_bytes(m_stmt, column);
    return p ? QString::fromUtf8(p, n) : QString();
}

QByteArray Statement::bytes(int column) const
{
    const auto *p = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    const int n = sqlite3_column_bytes(m_stmt, column);
    return p ? QByteArray(p, n) : QByteArray();
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

} // namespace kestrel::store
