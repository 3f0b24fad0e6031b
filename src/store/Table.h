#pragma once

#include "store/Database.h"
#include "store/Schema.h"
#include "store/Statement.h"
#include "store/Status.h"

#include <optional>
#include <vector>

namespace kestrel::store {

/// Which rows of a table, and in which order: the program's fixed statements in typed form.
/// `where` and `orderBy` are program text with '?' for each value in `args`; text comparisons in
/// them use "COLLATE KNOCASE" so that they ignore case as the program always has.
struct Selection
{
    QString where;
    std::vector<SqlValue> args;
    QString orderBy;
};

/// A row read from a table, with the engine's row id so it can be written back or deleted.
template<typename Row>
struct Stored
{
    std::int64_t rowid = 0;
    Row row;
};

namespace detail {
QString selectSql(const TableSchema &table, const Selection &sel, bool withRowid);
QString clauses(const Selection &sel);
} // namespace detail

/// Calls `f(Stored<Row>)` for each row of the selection, in its order, without holding them all.
/// Returns the engine's failure, if any.
template<typename Row, typename F>
Status forEachRow(const Database &db, const TableSchema &table, const Selection &sel, F &&f)
{
    const QString sql = detail::selectSql(table, sel, true);
    if (sql.isEmpty())
        return Status::failure(QStringLiteral("invalid table name"));
    Statement st = db.prepare(sql);
    if (!st.isValid())
        return Status::failure(st.error());
    st.bindAll(sel.args);
    while (st.next())
        f(Stored<Row>{st.integer(0), Row::read(st, 1)});
    return st.error().isEmpty() ? Status() : Status::failure(st.error());
}

/// Every row of the selection, in its order.
template<typename Row>
std::vector<Stored<Row>> selectRows(const Database &db, const TableSchema &table, const Selection &sel = {},
                                    Status *status = nullptr)
{
    std::vector<Stored<Row>> rows;
    Status s = forEachRow<Row>(db, table, sel, [&rows](Stored<Row> r) { rows.push_back(std::move(r)); });
    if (status)
        *status = s;
    return rows;
}

/// The last row of the selection in its order, if any.
template<typename Row>
std::optional<Stored<Row>> lastRow(const Database &db, const TableSchema &table, const Selection &sel)
{
    std::optional<Stored<Row>> last;
    forEachRow<Row>(db, table, sel, [&last](Stored<Row> r) { last = std::move(r); });
    return last;
}

/// Number of rows the selection holds; 0 when the table is missing or the query fails.
std::int64_t countRows(const Database &db, const QString &table, const Selection &sel = {});
/// Deletes the rows the selection holds (its order is irrelevant).
Status deleteRows(const Database &db, const QString &table, const Selection &sel);
/// Deletes one row read earlier.
Status deleteRow(const Database &db, const QString &table, std::int64_t rowid);

/// Inserts rows with one prepared statement, for runs of many rows (wrap them in a Transaction).
class RowAppender
{
public:
    RowAppender(const Database &db, const TableSchema &table);
    bool isValid() const { return m_st.isValid(); }
    template<typename Row>
    Status append(const Row &row)
    {
        return appendValues(row.values());
    }
    Status appendValues(const std::vector<SqlValue> &values);

private:
    Statement m_st;
};

/// Appends one row.
template<typename Row>
Status appendRow(const Database &db, const TableSchema &table, const Row &row)
{
    RowAppender appender(db, table);
    return appender.append(row);
}

/// Writes `row` over the stored row `rowid`.
Status writeRowValues(const Database &db, const TableSchema &table, std::int64_t rowid,
                      const std::vector<SqlValue> &values);
template<typename Row>
Status writeRow(const Database &db, const TableSchema &table, std::int64_t rowid, const Row &row)
{
    return writeRowValues(db, table, rowid, row.values());
}

} // namespace kestrel::store
