/*
 * Holds the fixed column lists of the tables and builds TableSchema values that point at them,
 * then uses a schema to create a table and its indexes. The column vectors live for the whole
 * program, so the pointer in each TableSchema stays valid; SYSTEM_LOG and EVENT_LOG share one
 * list, and every FILE_ table shares another. Per-DVR file tables are named from a six-digit
 * hexadecimal MAC part, which is checked before it becomes part of a name. createTable builds a
 * table column by column through Database, and ensureIndexes adds a time-order index for the three
 * log tables only.
 */
#include "store/Schema.h"

#include <algorithm>

namespace kestrel::store {

namespace {

using T = ColumnType;

// This order is the column order that every Row::values() and read() relies on; the numbers are
// the widths passed on to Database.
const std::vector<ColumnDef> DvrColumns = {
    {"INDEX", T::Long, 4},          {"DVR_GROUP", T::Text, 255}, {"DVR_NAME", T::Text, 255},
    {"DVR_IP", T::Text, 255},       {"DVR_MAC", T::Text, 6},     {"DVR_STATE", T::Long, 4},
    {"DVR_TIME", T::Date, 4},       {"DVR_DESC", T::Text, 255},  {"DVR_USER", T::Text, 8},
    {"DVR_PWD", T::Text, 8},        {"DVR_BACKUP", T::Long, 4},  {"DVR_MANAGER", T::Text, 255},
    {"DVR_TEL", T::Text, 255},      {"DVR_ERROR", T::Text, 255}, {"DVR_PORT", T::Long, 4},
    {"DVR_CONFIG", T::Long, 4},     {"DVR_ORDER", T::Long, 4},   {"DVR_RATE", T::Long, 4},
};

const std::vector<ColumnDef> UserColumns = {
    {"USER_ID", T::Text, 20}, {"USER_NAME", T::Text, 20}, {"USER_PWD", T::Text, 8},
    {"USER_LEVEL", T::Long, 4}, {"USER_STATE", T::Long, 4}, {"USER_PWD_HASH", T::Text, 128},
};

const std::vector<ColumnDef> OptionColumns = {
    {"LANGUAGE", T::Bytes, 256}, {"AUTOLOGON", T::Byte, 1}, {"LIVEUPDATE", T::Byte, 1},
};

const std::vector<ColumnDef> ProgramLogColumns = {
    {"LOG_DATE", T::Date, 4},   {"LOG_TIME", T::Date, 4},   {"LOG_MSEC", T::Long, 4},    {"LOG_TYPE", T::Text, 16},
    {"LOG_ID", T::Text, 32},    {"LOG_NAME", T::Text, 32},  {"LOG_DVR", T::Text, 32},    {"LOG_IP", T::Text, 32},
    {"LOG_MAC", T::Text, 6},    {"LOG_DESC", T::Text, 255}, {"LOG_REMARK", T::Text, 255},
};

const std::vector<ColumnDef> MacColumns = {{"MAC", T::Text, 30}};

const std::vector<ColumnDef> FileColumns = {
    {"FILE_DIR", T::Text, 255}, {"FILE_NAME", T::Text, 255}, {"FILE_EXT", T::Text, 30}, {"FILE_BDATE", T::Date, 4},
    {"FILE_DATE", T::Date, 4},  {"FILE_BTIME", T::Date, 4},  {"FILE_ETIME", T::Date, 4}, {"FILE_SIZE", T::Long, 4},
    {"FILE_OSIZE", T::Long, 4}, {"FILE_ESIZE", T::Long, 4},  {"FILE_CSIZE", T::Long, 4}, {"FILE_STATE", T::Long, 4},
};

const std::vector<ColumnDef> DvrLogColumns = {
    {"LEVEL", T::Long, 4},    {"TYPE", T::Long, 4},  {"VALUE", T::Short, 2}, {"LOG_DATE", T::Date, 4},
    {"LOG_TIME", T::Date, 4}, {"MSEC", T::Short, 2}, {"DATA", T::Text, 46},
};

} // namespace

QString TableSchema::columnList() const
{
    QString list;
    for (const ColumnDef &c : *columns) {
        if (!list.isEmpty())
            list += QStringLiteral(", ");
        // Each name is double-quoted, so INDEX and other keywords work as column names; the option
        // table gives "LANGUAGE", "AUTOLOGON", "LIVEUPDATE", each in quotes.
        list += u'"' + QLatin1String(c.name) + u'"';
    }
    return list;
}

int TableSchema::indexOf(const char *column) const
{
    for (std::size_t i = 0; i < columns->size(); ++i) {
        // Exact, case-sensitive comparison; the first match wins.
        if (qstrcmp((*columns)[i].name, column) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

namespace schema {

TableSchema dvrTable() { return {DvrTable, &DvrColumns}; }
TableSchema userTable() { return {UserTable, &UserColumns}; }
TableSchema optionTable() { return {OptionTable, &OptionColumns}; }
TableSchema programLog() { return {ProgramLog, &ProgramLogColumns}; }
TableSchema macTable() { return {MacTable, &MacColumns}; }
// A bad mac6 gives an empty name, which createTable rejects as an invalid table.
TableSchema fileTable(const QString &mac6) { return {fileTableName(mac6), &FileColumns}; }
TableSchema systemLog() { return {SystemLog, &DvrLogColumns}; }
TableSchema eventLog() { return {EventLog, &DvrLogColumns}; }

bool isMac6(const QString &mac6)
{
    // Character by character: a pattern's "$" also matches before a final line feed, and a MAC6
    // names files and tables.
    return mac6.size() == 6 && std::all_of(mac6.begin(), mac6.end(), [](QChar c) {
        // ASCII ranges only: "00a1Bf" passes, while "00a1B" (too short) and "00a1BG" (G is not
        // hexadecimal) fail.
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
    });
}

QString fileTableName(const QString &mac6)
{
    // Upper-casing makes "00a1bf" and "00A1BF" name the same table, FILE_00A1BF.
    return isMac6(mac6) ? QStringLiteral("FILE_") + mac6.toUpper() : QString();
}

} // namespace schema

Status createTable(const Database &db, const TableSchema &table)
{
    // The empty-name check also catches a file table built from an invalid MAC part.
    if (table.name.isEmpty() || table.columns->empty())
        return Status::failure(QStringLiteral("invalid table"));
    const ColumnDef &first = table.columns->front();
    // The table is created with its first column only. The remaining columns are added one by one
    // in order, and the loop stops at the first failing Status, which is the one returned.
    Status s = db.createTable(table.name, QLatin1String(first.name), first.type, first.width);
    for (std::size_t i = 1; s && i < table.columns->size(); ++i) {
        const ColumnDef &c = (*table.columns)[i];
        s = db.addColumn(table.name, QLatin1String(c.name), c.type, c.width);
    }
    return s;
}

Status ensureIndexes(const Database &db, const TableSchema &table)
{
    QString columns;
    if (table.name == schema::ProgramLog)
        columns = QStringLiteral("LOG_DATE, LOG_TIME, LOG_MSEC");
    else if (table.name == schema::SystemLog || table.name == schema::EventLog)
        columns = QStringLiteral("LOG_DATE, LOG_TIME, MSEC");
    // Tables with no time-ordered reads get a success Status and no statement is run.
    if (columns.isEmpty())
        return {};
    // KESTREL_LOG gets the index KESTREL_LOG_TIME_ORDER. IF NOT EXISTS lets this run on every
    // start without failing.
    const QString index = Database::quotedIdentifier(table.name + QStringLiteral("_TIME_ORDER"));
    return db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                       .arg(index, Database::quotedIdentifier(table.name), columns));
}

} // namespace kestrel::store
