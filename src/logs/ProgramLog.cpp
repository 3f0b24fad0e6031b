/*
 * Turns log entries into program-log rows and appends them to the program-log database, either one
 * at a time as they happen or as a batch held back until a dialog is accepted. rowFor stamps each
 * row with the current operator and cuts every text to its column's width. appendCounted writes
 * the rows and updates the log's hour counts inside one transaction, and the observer hears of
 * each row only after that transaction has committed. PendingLog stamps entries when they are
 * queued, so a later commit keeps their original times and order.
 */
#include "logs/ProgramLog.h"

#include "core/Clock.h"
#include "logs/CurrentOperator.h"
#include "store/DatabaseFiles.h"
#include "store/LogHours.h"
#include "store/Table.h"

namespace kestrel::logs {

namespace {

/// Appends the rows and counts them into the log's hours, in one transaction. The rows count
/// more than their hours: when only the hours cannot be written, the rows are still kept and
/// the hours, no longer covering the log, are counted again by the next writer.
bool appendCounted(const store::Database &db, const std::vector<store::ProgramLogRow> &rows)
{
    const store::TableSchema table = store::schema::programLog();
    store::Transaction tx(db);
    if (!tx.isActive())
        return false;
    const std::optional<store::LogHours> hours = store::LogHours::of(table);
    // Taken before any row is added, so addRowsAbove counts exactly the rows this transaction
    // appends; with no highest rowid the hour counts are left alone.
    const std::optional<qint64> before = hours->highestRowid(db);
    store::RowAppender appender(db, table);
    for (const store::ProgramLogRow &row : rows) {
        // One failed row returns before the commit, so the Transaction's destructor rolls back and
        // none of the batch is kept.
        if (!appender.append(row))
            return false;
    }
    if (before && !hours->addRowsAbove(db, *before))
        qWarning("the program log's hour counts could not be written");
    return static_cast<bool>(tx.commit());
}

QString fitted(const QString &text, int width)
{
    if (text.size() <= width)
        return text;
    // Example: width 5 on a text whose fifth unit is the high half of a surrogate pair gives a cut
    // of 4, so the result is one unit short rather than half a character.
    qsizetype cut = width;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

} // namespace

ProgramLog::ProgramLog(const store::DatabaseFiles &files, const core::Clock &clock, const CurrentOperator &op,
                       Observer observer)
    : m_files(files)
    , m_clock(clock)
    , m_operator(op)
    , m_observer(std::move(observer))
{
}

store::ProgramLogRow ProgramLog::rowFor(const ProgramLogEntry &e, const QDateTime &stamp, std::uint32_t tick) const
{
    const CurrentOperator::Identity who = m_operator.get();
    store::ProgramLogRow row;
    row.date = stamp.date();
    // Milliseconds are dropped from the time column; the tick count goes to msec instead.
    row.time = QTime(stamp.time().hour(), stamp.time().minute(), stamp.time().second());
    row.msec = tick;
    row.type = fitted(e.type, 16);
    row.id = fitted(who.id, 32);
    row.name = fitted(who.name, 32);
    row.dvr = fitted(e.dvrName, 32);
    row.ip = fitted(e.dvrAddress, 32);
    row.mac = fitted(e.dvrMac, 6);
    row.desc = fitted(e.description, 255);
    row.remark = fitted(e.remark, 255);
    return row;
}

void ProgramLog::WriteProgramLog(const ProgramLogEntry &entry) const
{
    // The connection lives only in this block, so it is closed before the observer runs; a failed
    // open or append drops the entry without telling the caller.
    const store::ProgramLogRow row = rowFor(entry, m_clock.now(), m_clock.tickCount());
    {
        store::Database db = m_files.openProgramLog();
        if (!db.isOpen() || !appendCounted(db, { row }))
            return;
    }
    if (m_observer)
        m_observer(row);
}

void ProgramLog::writePending(const std::vector<ProgramLogEntry> &entries) const
{
    if (entries.empty())
        return;
    std::vector<store::ProgramLogRow> rows;
    rows.reserve(entries.size());
    for (const ProgramLogEntry &e : entries)
        rows.push_back(rowFor(e, e.stamp, e.tick));
    {
        store::Database db = m_files.openProgramLog();
        if (!db.isOpen() || !appendCounted(db, rows))
            return;
    }
    if (m_observer) {
        for (const auto &row : rows)
            m_observer(row);
    }
}

PendingLog::PendingLog(const core::Clock &clock)
    : m_clock(clock)
{
}

void PendingLog::AddPendingLog(ProgramLogEntry entry)
{
    entry.stamp = m_clock.now();
    entry.tick = m_clock.tickCount();
    m_entries.push_back(std::move(entry));
}

void PendingLog::commit(const ProgramLog &log)
{
    log.writePending(m_entries);
    // Emptied even when the write failed, so a second commit never writes the same entries twice.
    m_entries.clear();
}

} // namespace kestrel::logs
