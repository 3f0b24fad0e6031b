#pragma once

#include "logs/LogFilter.h"
#include "store/Database.h"
#include "store/Records.h"
#include "store/Schema.h"

#include <QString>

#include <atomic>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kestrel::store {
class DatabaseFiles;
}

namespace kestrel::logs {

/// The rows a filter selects from one log, in time order (LOG_DATE, LOG_TIME, the milliseconds
/// column, then insertion order among equal times), counted once and read by windows.
///
/// The count comes from the log's hour counts (`store::LogHours`): the hours the filter selects,
/// summed, with where each hour's rows start in the result. A window starting at row n seeks
/// through the time-order index to the start of its hour, or to a row read before that lies
/// nearer, and skips the rows between; a window that starts where the previous one ended
/// continues from that row's key. A log whose hours do not cover it (written by an older
/// program) is counted by walking the index once, keeping the key of every Stride-th row. Every
/// value is bound; the filter's pieces are fixed program text.
///
/// The result is a snapshot: rows appended after the query ran (the logs only grow) are not part
/// of it, so a count and later windows always agree. Owns its own connection: open, run and read
/// on one thread.
class LogQuery
{
public:
    static constexpr int Stride = 256;

    /// The program log KESTRELLOG.MDB. `snapshot`: the highest rowid to include (the value
    /// snapshot() of an earlier query gave, so an export sees exactly the listed rows).
    static std::unique_ptr<LogQuery> programLog(
        const store::DatabaseFiles &files, const ProgramLogFilter &filter, std::optional<qint64> snapshot = {});
    /// A DVR's log database <MAC6>.MDB, which must exist; it is never created here. `stop`, when
    /// given, is read while the rows are counted: once set, the count ends and the query is
    /// invalid ("stopped"), so a dialog closed during a long count need not wait for its end.
    static std::unique_ptr<LogQuery> dvrLog(const store::DatabaseFiles &files, const QString &mac6, dvr::LogKind kind,
        const DvrLogFilter &filter, std::optional<qint64> snapshot = {}, const std::atomic<bool> *stop = nullptr);

    ~LogQuery();
    LogQuery(const LogQuery &) = delete;
    LogQuery &operator=(const LogQuery &) = delete;

    /// False when the database could not be opened or the statement failed; error() says why.
    bool isValid() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }

    LogSource source() const { return m_source; }
    qint64 count() const { return m_count; }
    qint64 snapshot() const { return m_snapshot; }
    /// LOG_DATE of the first and of the last row; none when the result is empty.
    std::optional<DateRange> span() const { return m_span; }

    /// Rows first .. first+n-1 (fewer at the end); empty when none or on failure.
    std::vector<store::ProgramLogRow> programRows(qint64 first, int n);
    std::vector<store::DvrLogRow> dvrRows(qint64 first, int n);
    /// The same windows for any reader: `row` is called with the statement on each row (the
    /// table's columns from 0, in table order). False when the read failed.
    bool read(qint64 first, int n, const std::function<void(const store::Statement &)> &row);

private:
    struct Key
    {
        QString date;
        QString time;
        std::int64_t msec = 0;
        std::int64_t rowid = 0;
    };
    /// The rows of one hour in the result: they are rows start .. start + rows - 1.
    struct Hour
    {
        store::SqlValue date;
        store::SqlValue hour;
        qint64 start = 0;
        qint64 rows = 0;
    };

    LogQuery(store::Database db, LogSource source, store::TableSchema table, LogCondition condition);
    void run(std::optional<qint64> snapshot, const std::atomic<bool> *stop = nullptr);
    /// Counts from the hours, inside one read transaction; false when they do not cover the log.
    bool countFromHours(std::optional<qint64> snapshot);
    /// Counts by walking the index, keeping a key every Stride rows.
    void countByWalking(const std::atomic<bool> *stop);
    /// The key to seek from for row `first` and the rows to skip after it; no key: from the start.
    std::pair<std::optional<Key>, qint64> anchorFor(qint64 first) const;
    Key keyAt(const store::Statement &st, int first) const;
    QString fromWhere() const;
    QString orderBy(bool descending = false) const;

    store::Database m_db;
    LogSource m_source;
    store::TableSchema m_table;
    LogCondition m_condition;
    QString m_msecColumn;
    int m_dateColumn = 0;
    QString m_error;
    qint64 m_snapshot = 0;
    qint64 m_count = 0;
    std::optional<DateRange> m_span;
    std::vector<Hour> m_hours;    ///< in time order, when counted from the hours
    std::map<qint64, Key> m_marks; ///< keys of rows read or walked over, by row
    /// Where the last window ended: row index and the key of the row before it.
    std::optional<std::pair<qint64, Key>> m_continue;
    // Prepared once, rebound per window; declared after m_db so they are finalised first.
    std::unique_ptr<store::Statement> m_seekStart; ///< from the first row, with an offset
    std::unique_ptr<store::Statement> m_seekFrom; ///< key >= mark, with an offset
    std::unique_ptr<store::Statement> m_seekAfter; ///< key > last row read
};

} // namespace kestrel::logs
