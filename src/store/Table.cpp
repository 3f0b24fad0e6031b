/*
 * Turns Selection values and schemas into SQL for counting, deleting, inserting and updating rows.
 * Only program text and quoted names go into the SQL; every value is bound as a parameter. Each
 * helper prepares its own Statement, except RowAppender, which prepares one INSERT and reruns it
 * for each row.
 */
#include "store/Table.h"

namespace kestrel::store {

namespace detail {

QString clauses(const Selection &sel)
{
    QString sql;
    // WHERE must come before ORDER BY; either part may be empty.
    if (!sel.where.isEmpty())
        sql += QStringLiteral(" WHERE ") + sel.where;
    if (!sel.orderBy.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + sel.orderBy;
    return sql;
}

QString selectSql(const TableSchema &table, const Selection &sel, bool withRowid)
{
    const QString name = Database::quotedIdentifier(table.name);
    if (name.isEmpty())
        return {};
    // With withRowid the row id is column 0 and the table's columns start at 1, which forEachRow
    // relies on when it calls Row::read(st, 1).
    return QStringLiteral("SELECT %1%2 FROM %3")
               .arg(withRowid ? QStringLiteral("rowid, ") : QString(), table.columnList(), name)
        + clauses(sel);
}

} // namespace detail

std::int64_t countRows(const Database &db, const QString &table, const Selection &sel)
{
    const QString name = Database::quotedIdentifier(table);
    if (name.isEmpty() || !db.isOpen())
        return 0;
    // Order has no effect on a count or a delete, so it is dropped from the statement; the args
    // are still bound.
    Selection unordered = sel;
    unordered.orderBy.clear();
    Statement st = db.prepare(QStringLiteral("SELECT count(*) FROM ") + name + detail::clauses(unordered));
    st.bindAll(sel.args);
    // A failed prepare or step yields 0, the same as an empty selection.
    return st.next() ? st.integer(0) : 0;
}

Status deleteRows(const Database &db, const QString &table, const Selection &sel)
{
    const QString name = Database::quotedIdentifier(table);
    if (name.isEmpty())
        return Status::failure(QStringLiteral("invalid table name"));
    Selection unordered = sel;
    unordered.orderBy.clear();
    Statement st = db.prepare(QStringLiteral("DELETE FROM ") + name + detail::clauses(unordered));
    st.bindAll(sel.args);
    return st.run() ? Status() : Status::failure(st.error());
}

Status deleteRow(const Database &db, const QString &table, std::int64_t rowid)
{
    // The braces fill where, args and orderBy, in that order.
    return deleteRows(db, table, {QStringLiteral("rowid = ?"), {SqlValue(rowid)}, {}});
}

namespace {

QString insertSql(const TableSchema &table)
{
    const QString name = Database::quotedIdentifier(table.name);
    if (name.isEmpty())
        return {};
    QString marks;
    // One mark per column: three columns give "?, ?, ?".
    for (std::size_t i = 0; i < table.columns->size(); ++i)
        marks += i ? QStringLiteral(", ?") : QStringLiteral("?");
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(name, table.columnList(), marks);
}

} // namespace

RowAppender::RowAppender(const Database &db, const TableSchema &table)
    : m_st(db.prepare(insertSql(table)))
{
}

Status RowAppender::appendValues(const std::vector<SqlValue> &values)
{
    if (!m_st.isValid())
        return Status::failure(m_st.error().isEmpty() ? QStringLiteral("cannot insert") : m_st.error());
    // Rewinds the previous run and clears its bindings before the new values are bound.
    m_st.reset();
    m_st.bindAll(values);
    return m_st.run() ? Status() : Status::failure(m_st.error());
}

Status writeRowValues(const Database &db, const TableSchema &table, std::int64_t rowid,
                      const std::vector<SqlValue> &values)
{
    const QString name = Database::quotedIdentifier(table.name);
    if (name.isEmpty())
        return Status::failure(QStringLiteral("invalid table name"));
    QString sets;
    for (const ColumnDef &c : *table.columns) {
        if (!sets.isEmpty())
            sets += QStringLiteral(", ");
        sets += u'"' + QLatin1String(c.name) + QStringLiteral("\" = ?");
    }
    Statement st = db.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(name, sets));
    st.bindAll(values);
    // The row id follows the column parameters: with the 18 DVR_TABLE columns it is parameter 19,
    // so `values` must hold one value per column, in table order.
    st.bind(static_cast<int>(values.size()) + 1, rowid);
    return st.run() ? Status() : Status::failure(st.error());
}

} // namespace kestrel::store
