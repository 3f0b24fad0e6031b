#pragma once

#include "store/Database.h"

#include <QString>

#include <vector>

namespace kestrel::store {

struct ColumnDef
{
    const char *name;
    ColumnType type;
    int width; ///< characters for text, bytes otherwise
};

/// A table of the program's databases: its columns in their fixed order, types and widths.
/// These are a file format shared with other programs' databases; never reorder them.
struct TableSchema
{
    QString name;
    const std::vector<ColumnDef> *columns;

    /// "C1, C2, ..." quoted, in table order.
    QString columnList() const;
    /// Index of a column by name, or -1.
    int indexOf(const char *column) const;
};

namespace schema {

// Table names
inline const QString DvrTable = QStringLiteral("DVR_TABLE");
inline const QString UserTable = QStringLiteral("KESTREL_USER");
inline const QString OptionTable = QStringLiteral("OPTION_TABLE");
inline const QString ProgramLog = QStringLiteral("KESTREL_LOG");
inline const QString MacTable = QStringLiteral("MAC_TABLE");
inline const QString SystemLog = QStringLiteral("SYSTEM_LOG");
inline const QString EventLog = QStringLiteral("EVENT_LOG");

TableSchema dvrTable();
TableSchema userTable();
TableSchema optionTable();
TableSchema programLog();
TableSchema macTable();
/// FILE_<MAC6>: the catalogue of one DVR. `mac6` must be six hexadecimal digits.
TableSchema fileTable(const QString &mac6);
TableSchema systemLog();
TableSchema eventLog();

/// "FILE_" + MAC6 when `mac6` is six hexadecimal digits (upper-cased), else empty.
QString fileTableName(const QString &mac6);
/// True for exactly six hexadecimal digits and nothing else (no line end either).
bool isMac6(const QString &mac6);

} // namespace schema

/// Creates a table with every column of its schema, in order. The first failing step ends it;
/// columns added so far stay (the next start-up does not repair a half-made table, as before).
Status createTable(const Database &db, const TableSchema &table);

/// Adds the indexes the program reads the table by (time order of the logs), when missing.
/// Indexes change no result, only how fast rows come back in that order.
Status ensureIndexes(const Database &db, const TableSchema &table);

} // namespace kestrel::store
