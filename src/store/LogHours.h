#pragma once

#include "store/Statement.h"
#include "store/Status.h"

#include <QString>

#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace kestrel::store {

class Database;
struct TableSchema;

/// How many rows a log holds per hour and filter class, kept in a small table beside the log
/// (`<log>_HOURS`), so that a count never walks the log and a row deep in it is found from the
/// start of its hour.
///
/// A row's hour is (LOG_DATE, the first 13 characters of LOG_TIME: "1899-12-30 14"); its class is
/// what the log's filters look at, in the log's own column names: LOG_TYPE in the program log;
/// LEVEL rounded down to a multiple of 4096 and TYPE rounded down to a multiple of 256 in a system
/// log; LEVEL rounded likewise and TYPE itself in an event log. Every filter condition of the logs
/// (days, level ranges k * 4096 .. (k + 1) * 4096, type groups of 256, event codes, type letters)
/// is true of a row exactly when it is true of its class, so the condition that selects rows of the
/// log selects their hours here unchanged. Hours sort as their rows do in time order.
///
/// A quiet day (at most DayRows rows) is counted as a whole: its rows are counted under the hour
/// "" (which sorts before its hours and from which a seek finds the day's first row), so that a
/// log of a few events an hour does not keep a count for nearly every row. A day whose rows grow
/// past DayRows is counted by its hours from then on (counted again from the log once).
///
/// The counts are trusted only while they cover the log: a state table (LOG_HOURS_STATE) holds,
/// per log, the highest rowid counted, which writers advance in the transaction that stores
/// their rows. A log written without its hours (an older program) no longer matches its state,
/// and readers then count the rows themselves; the next writer, or preparing the database,
/// counts the hours again from the log.
class LogHours
{
public:
    /// Rows a day may hold and still be counted as a whole.
    static constexpr qint64 DayRows = 2048;

    /// The hours of the program log, a system log or an event log; none for any other table.
    static std::optional<LogHours> of(const TableSchema &log);

    const QString &logName() const { return m_log; }
    /// The hours table: LOG_DATE, LOG_HOUR, the class columns, N.
    QString tableName() const;
    /// The class columns' names ("LOG_TYPE", or "LEVEL" and "TYPE").
    const std::vector<QString> &classColumns() const { return m_classColumns; }

    /// Creates the hours and state tables when missing, and counts the hours again when they do
    /// not cover the log, in a transaction of its own. For preparing a database.
    Status ensure(const Database &db) const;

    /// True when the hours count exactly the log's rows (read inside one read transaction with
    /// what depends on it).
    bool covers(const Database &db) const;

    /// Counts the log's rows with a rowid above `before` into the hours, inside the caller's
    /// write transaction, after they were stored. `before` is the log's highest rowid before the
    /// caller's rows; when the hours did not cover the log up to it, every hour is counted anew.
    Status addRowsAbove(const Database &db, qint64 before) const;

    /// Rows of a DVR log counted as they are stored (the store's inserter), with no reading back.
    class Tally
    {
    public:
        /// `n` rows of one hour and class (the classes as levelClass() and typeClass() give them).
        void add(const QByteArray &date, const QByteArray &hour, qint64 level, qint64 type, qint64 n = 1);
        bool isEmpty() const { return m_counts.empty(); }
        void clear() { m_counts.clear(); }

    private:
        friend class LogHours;
        std::map<std::tuple<QByteArray, QByteArray, qint64, qint64>, qint64> m_counts;
    };
    /// The class of a DVR log row, as the hours keep it (for a Tally).
    qint64 levelClass(qint64 level) const;
    qint64 typeClass(qint64 type) const;

    /// Adds a tally of rows stored after `before` (see addRowsAbove) and notes the log's highest
    /// rowid as counted. Inside the caller's write transaction.
    Status addTally(const Database &db, const Tally &tally, qint64 before) const;

    /// The log's highest rowid, 0 when empty; nothing when it cannot be read.
    std::optional<qint64> highestRowid(const Database &db) const;

    /// The SQL expression of a row's hour (LOG_HOUR) over the log's columns.
    static QString hourExpression();
    /// Whether a class column holds integers (LEVEL, TYPE) rather than text (LOG_TYPE).
    static bool isIntegerColumn(const QString &column);
    /// A column of a result row: NULL, or the integer or text it holds.
    static SqlValue valueAt(const Statement &st, int column, bool integer);

private:
    struct Count
    {
        std::vector<SqlValue> key; // LOG_DATE, LOG_HOUR, the class columns
        qint64 n = 0;
    };

    LogHours(QString log, std::vector<QString> classColumns, std::vector<QString> classExpressions);
    Status createTables(const Database &db) const;
    std::optional<qint64> coveredRowid(const Database &db) const;
    Status recount(const Database &db) const;
    Status recountCreating(const Database &db) const;
    /// Adds counts of rows already in the log (any order) to the hours, day by day as above.
    Status merge(const Database &db, std::vector<Count> counts) const;
    Status markCovered(const Database &db) const;
    /// The log's rows per hour and class: those with a rowid above `above`, or those of one day.
    std::vector<Count> countRows(const Database &db, qint64 above, Status *status) const;
    std::vector<Count> countDay(const Database &db, const SqlValue &date, Status *status) const;
    std::vector<Count> countWhere(
        const Database &db, const QString &condition, const SqlValue &value, Status *status) const;

    QString m_log;
    std::vector<QString> m_classColumns;
    std::vector<QString> m_classExpressions;
    bool m_typeGroups = false;
};

} // namespace kestrel::store
