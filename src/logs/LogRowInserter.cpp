/*
 * Inserts DVR log rows through one prepared statement bound directly from caller buffers, and
 * keeps the per-hour row counts of store::LogHours up to date. Before the first insert since the
 * last count, it records the log's highest rowid. Each stored row's date, hour and level and type
 * classes then go into a small fixed array of recent keys, which is spilled into the tally when
 * full. countHours spills what is left, adds the tally to the hours together with the recorded
 * rowid, and resets everything for the next batch.
 */
#include "logs/LogRowInserter.h"

#include "store/Database.h"
#include "store/Schema.h"

#include <sqlite3.h>

#include <cstring>

namespace kestrel::logs {

namespace {

void put2(char *b, int v)
{
    // Only the last two digits are written, so a year is split into two calls: 2024 becomes
    // put2(20) and put2(24).
    b[0] = static_cast<char>('0' + v / 10 % 10);
    b[1] = static_cast<char>('0' + v % 10);
}

} // namespace

void writeLogStamp(char *b, int year, int month, int day, int hour, int minute, int second)
{
    // The template supplies the separators; the put2 calls fill in only the digit pairs.
    std::memcpy(b, "0000-00-00 00:00:00", 19);
    put2(b, year / 100);
    put2(b + 2, year % 100);
    put2(b + 5, month);
    put2(b + 8, day);
    put2(b + 11, hour);
    put2(b + 14, minute);
    put2(b + 17, second);
}

LogRowInserter::LogRowInserter(const store::Database &db, const store::TableSchema &table, bool explicitRowid)
    : m_database(db)
    , m_db(db.handle())
    , m_hours(store::LogHours::of(table))
{
    // The two forms differ only by a trailing rowid parameter, which insertAt binds at index 8.
    const QByteArray sql = (explicitRowid ? QStringLiteral("INSERT INTO %1 (%2, rowid) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
                                          : QStringLiteral("INSERT INTO %1 (%2) VALUES (?, ?, ?, ?, ?, ?, ?)"))
                               .arg(store::Database::quotedIdentifier(table.name), table.columnList())
                               .toUtf8();
    // On failure m_st is left null, which makes isValid false; finalising a null statement does
    // nothing in SQLite.
    if (!m_db || sqlite3_prepare_v2(m_db, sql.constData(), static_cast<int>(sql.size()), &m_st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_st);
        m_st = nullptr;
    }
}

LogRowInserter::~LogRowInserter()
{
    sqlite3_finalize(m_st);
}

QString LogRowInserter::error() const
{
    if (!m_hoursError.isEmpty())
        return m_hoursError;
    // Without an hours error, this is SQLite's most recent message on the connection.
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}

bool LogRowInserter::insertAt(qint64 rowid, qint64 level, qint64 type, qint64 value, const char *date, const char *time,
    qint64 msec, const char *data, int dataSize)
{
    sqlite3_reset(m_st);
    sqlite3_bind_int64(m_st, 8, rowid);
    return bindAndStep(level, type, value, date, time, msec, data, dataSize);
}

bool LogRowInserter::insert(qint64 level, qint64 type, qint64 value, const char *date, const char *time, qint64 msec,
    const char *data, int dataSize)
{
    sqlite3_reset(m_st);
    return bindAndStep(level, type, value, date, time, msec, data, dataSize);
}

bool LogRowInserter::bindAndStep(qint64 level, qint64 type, qint64 value, const char *date, const char *time,
    qint64 msec, const char *data, int dataSize)
{
    // The highest rowid is read once per batch, before its first insert, so the hours know where
    // the uncounted rows begin.
    if (m_hours && !m_before) {
        m_before = m_hours->highestRowid(m_database);
        if (!m_before)
            return false;
    }
    sqlite3_bind_int64(m_st, 1, level);
    sqlite3_bind_int64(m_st, 2, type);
    sqlite3_bind_int64(m_st, 3, value);
    // A null stamp is bound as empty text. SQLITE_STATIC does not copy the buffers, so they must
    // stay alive until the step; the bindings are cleared after it.
    sqlite3_bind_text(m_st, 4, date ? date : "", date ? 19 : 0, SQLITE_STATIC);
    sqlite3_bind_text(m_st, 5, time ? time : "", time ? 19 : 0, SQLITE_STATIC);
    sqlite3_bind_int64(m_st, 6, msec);
    sqlite3_bind_text(m_st, 7, data, dataSize, SQLITE_STATIC);
    const int rc = sqlite3_step(m_st);
    sqlite3_clear_bindings(m_st); // the caller's buffers go out of scope
    if (rc != SQLITE_DONE)
        return false;
    if (m_hours)
        tally(level, type, date, time);
    return true;
}

void LogRowInserter::tally(qint64 level, qint64 type, const char *date, const char *time)
{
    const qint64 levelClass = m_hours->levelClass(level);
    const qint64 typeClass = m_hours->typeClass(type);
    for (int i = 0; i < m_recentCount; ++i) {
        Recent &r = m_recent[static_cast<std::size_t>(i)];
        // A row matches a recent key only when both have the same classes and the same presence of
        // each stamp; it compares the full 19-byte date and the first 13 bytes of the time, which
        // hold its hour.
        if (r.level == levelClass && r.type == typeClass && r.dated == (date != nullptr)
            && r.timed == (time != nullptr) && (!date || std::memcmp(date, r.date, sizeof r.date) == 0)
            && (!time || std::memcmp(time, r.hour, sizeof r.hour) == 0)) {
            ++r.rows;
            return;
        }
    }
    // When all 16 slots are in use, they are all spilled into the tally and the array starts over;
    // the tally adds counts for keys it already has.
    if (m_recentCount == RecentKeys)
        flushRun();
    Recent &r = m_recent[static_cast<std::size_t>(m_recentCount++)];
    r.dated = date != nullptr;
    r.timed = time != nullptr;
    if (date)
        std::memcpy(r.date, date, sizeof r.date);
    if (time)
        std::memcpy(r.hour, time, sizeof r.hour);
    r.level = levelClass;
    r.type = typeClass;
    r.rows = 1;
}

void LogRowInserter::flushRun()
{
    // An absent stamp is stored as an empty text, and so counted.
    for (int i = 0; i < m_recentCount; ++i) {
        const Recent &r = m_recent[static_cast<std::size_t>(i)];
        const QByteArray date = r.dated ? QByteArray(r.date, sizeof r.date) : QByteArray("");
        const QByteArray hour = r.timed ? QByteArray(r.hour, sizeof r.hour) : QByteArray("");
        m_tally.add(date, hour, r.level, r.type, r.rows);
    }
    m_recentCount = 0;
}

bool LogRowInserter::countHours()
{
    // It returns true with nothing to do when the table has no hours or nothing was inserted since
    // the last count.
    if (!m_hours || !m_before)
        return true; // nothing inserted since the last count
    flushRun();
    const store::Status s = m_hours->addTally(m_database, m_tally, *m_before);
    m_tally.clear();
    m_before.reset();
    // The message is kept so that error() reports it ahead of SQLite's message.
    m_hoursError = s ? QString() : s.message();
    return static_cast<bool>(s);
}

} // namespace kestrel::logs
