#pragma once

#include "store/LogHours.h"

#include <QString>

#include <array>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace kestrel::store {
class Database;
struct TableSchema;
} // namespace kestrel::store

namespace kestrel::logs {

/// Writes "YYYY-MM-DD HH:MM:SS" into `b` (19 bytes, no terminator) without the formatting
/// machinery: a full event log is half a million rows with two of these each.
void writeLogStamp(char *b, int year, int month, int day, int hour, int minute, int second);

/// One prepared INSERT into a DVR log table (SYSTEM_LOG or EVENT_LOG), bound straight from a row's
/// values: no text objects per row. The texts are those `store::DvrLogRow` writes (dates as
/// "YYYY-MM-DD HH:MM:SS", the time on 1899-12-30, DATA as UTF-8).
class LogRowInserter
{
public:
    /// With `explicitRowid` every insert names its row's rowid (insertAt), so rows that arrive
    /// newest first can still be numbered oldest first.
    LogRowInserter(const store::Database &db, const store::TableSchema &table, bool explicitRowid = false);
    ~LogRowInserter();
    LogRowInserter(const LogRowInserter &) = delete;
    LogRowInserter &operator=(const LogRowInserter &) = delete;

    bool isValid() const { return m_st != nullptr; }
    QString error() const;

    /// One row. `date` and `time` are 19-byte stamps (writeLogStamp), or null for an empty text;
    /// `data` holds `dataSize` bytes of UTF-8. The buffers need to live only for the call.
    bool insert(qint64 level, qint64 type, qint64 value, const char *date, const char *time, qint64 msec,
        const char *data, int dataSize);
    /// The same with the row's rowid (only for an inserter made with `explicitRowid`).
    bool insertAt(qint64 rowid, qint64 level, qint64 type, qint64 value, const char *date, const char *time,
        qint64 msec, const char *data, int dataSize);

    /// Counts the rows inserted since the last call into the log's hours (`store::LogHours`) and
    /// notes them counted. Call inside the transaction that stored them, before its commit; a
    /// commit without it leaves the hours behind the log, which readers then notice and count
    /// around (slowly) until a writer counts them again. False on failure (error() says why).
    bool countHours();

private:
    /// Binds the row's values to the statement (already reset) and runs it.
    bool bindAndStep(qint64 level, qint64 type, qint64 value, const char *date, const char *time, qint64 msec,
        const char *data, int dataSize);

    /// Adds the row's hour and class to the tally (consecutive rows mostly share them).
    void tally(qint64 level, qint64 type, const char *date, const char *time);
    void flushRun();

    const store::Database &m_database;
    sqlite3 *m_db;
    sqlite3_stmt *m_st = nullptr;
    std::optional<store::LogHours> m_hours;
    store::LogHours::Tally m_tally;
    std::optional<qint64> m_before; ///< the log's highest rowid before the uncounted rows
    QString m_hoursError;
    // Hours and classes of the rows not yet in the tally: the few that alternate within an hour,
    // counted without allocating (a row costs a handful of comparisons, not a map insert).
    struct Recent
    {
        char date[19];
        char hour[13];
        bool dated;
        bool timed;
        qint64 level;
        qint64 type;
        qint64 rows;
    };
    static constexpr int RecentKeys = 16;
    std::array<Recent, RecentKeys> m_recent {};
    int m_recentCount = 0;
};

} // namespace kestrel::logs
