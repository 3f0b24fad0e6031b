#include "logs/ProgramLog.h"

#include "core/Clock.h"
#include "logs/CurrentOperator.h"
#include "store/DatabaseFiles.h"
#include "store/Table.h"

namespace kestrel::logs {

namespace {

QString fitted(const QString &text, int width)
{
    if (text.size() <= width)
        return text;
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
    const store::ProgramLogRow row = rowFor(entry, m_clock.now(), m_clock.tickCount());
    {
        store::Database db = m_files.openProgramLog();
        if (!db.isOpen() || !store::appendRow(db, store::schema::programLog(), row))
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
        if (!db.isOpen())
            return;
        store::Transaction tx(db);
        store::RowAppender appender(db, store::schema::programLog());
        for (const auto &row : rows)
            appender.append(row);
        if (!tx.commit())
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
    m_entries.clear();
}

} // namespace kestrel::logs
