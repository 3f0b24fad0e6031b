#include "logs/LogDownload.h"

#include "dvr/DvrClient.h"
#include "logs/LogBackupTarget.h"
#include "logs/LogEntryRows.h"
#include "store/DatabaseFiles.h"

#include <QFileInfo>

namespace kestrel::logs {

using dvr::DvrEvent;
using dvr::EventClass;
using dvr::LogKind;
using dvr::LogMode;

LogDownload::LogDownload(std::uint64_t id, LogBackupTarget &target, LogKind kind, const store::DatabaseFiles &files,
    const core::EngineIntervals &intervals, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_target(target)
    , m_kind(kind)
{
    const QString mac6 = target.mac6();
    const QString path = logrows::downloadFilePath(files.directory(), mac6, kind);
    if (!path.isEmpty()) {
        m_file.setFileName(path);
        // A file left by an earlier download of this kind is overwritten: its store has ended.
        if (m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            const char header[logrows::DownloadHeaderSize] = { 0, 0 };
            m_fileReady = m_file.write(header, sizeof header) == sizeof header && m_file.flush();
        }
    }
    if (!m_fileReady)
        return;

    if (!QFileInfo::exists(files.dvrLogPath(mac6)))
        files.prepareDvrLog(mac6);
    // A log database that cannot be opened counts as empty: the whole log is downloaded.
    m_newest = logrows::newestStored(files.openDvrLog(mac6), kind);

    m_watchdog.setInterval(intervals.logWatchdog);
    connect(&m_watchdog, &QTimer::timeout, this, &LogDownload::onWatchdog);
}

LogDownload::~LogDownload()
{
    m_running = false;
    m_watchdog.stop();
    m_file.close();
}

void LogDownload::start()
{
    m_running = true;
    // Outcomes are reported after the caller has returned, like the first request's failure.
    QMetaObject::invokeMethod(this, &LogDownload::sendFirst, Qt::QueuedConnection);
}

bool LogDownload::request(LogMode mode)
{
    dvr::DvrClient &client = m_target.client();
    return m_kind == LogKind::System ? client.requestSystemLog(static_cast<int>(mode))
                                     : client.requestEventLog(static_cast<int>(mode));
}

void LogDownload::sendFirst()
{
    if (!m_running)
        return;
    if (!m_fileReady) {
        finish(End::Failed);
        return;
    }
    dvr::DvrClient &client = m_target.client();
    connect(&client, &dvr::DvrClient::dvrEvent, this, &LogDownload::onEvent);
    // A connection that goes away ends the download now rather than after the watchdog's minute.
    connect(&client, &dvr::DvrClient::stateChanged, this, [this](dvr::DvrClient::State state) {
        if (state != dvr::DvrClient::State::LoggedIn)
            finish(End::Interrupted);
    });
    if (!request(LogMode::Total)) {
        finish(End::Interrupted);
        return;
    }
    m_watchdog.start();
}

void LogDownload::onEvent(const DvrEvent &event)
{
    if (!m_running || event.eventClass != EventClass::Data)
        return;
    if (event.code == dvr::code::LogPage) {
        if (event.logKind == m_kind)
            onPage(event);
    } else if (event.isFailure(EventClass::Data, dvr::detail::LogRefused)) {
        finish(End::Refused);
    }
}

void LogDownload::onPage(const DvrEvent &event)
{
    m_timeouts = 0;
    m_watchdog.start(); // a page restarts the wait
    ++m_pages;

    // The page's entries come oldest first; the file takes them newest first.
    const QList<dvr::protocol::DvrLogEntry> &entries = event.logEntries;
    bool met = false;
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        const dvr::protocol::DvrLogEntry &e = entries[i];
        if (m_newest.code != 0 && e == m_newest) {
            met = true;
            break;
        }
        if (!logrows::isStorable(e)) {
            ++m_skipped;
            continue;
        }
        m_pending.append(e.normalisedImage());
    }
    if (m_pending.size() >= WriteEntries * logrows::EntrySize && !writePending()) {
        finish(End::Failed);
        return;
    }
    if (met) {
        finish(writePending() ? End::Complete : End::Failed);
        return;
    }

    const std::uint32_t p = event.logState.pageNumber;
    const std::uint32_t c = event.logState.pageCount;
    // A page that brings no entry at all: the DVR has nothing older to give, whatever total it
    // reports (a ring that has not wrapped holds an entry in every page up to its total).
    if ((p > c && p - 1 == c) || p <= 1 || entries.isEmpty()) {
        finish(writePending() ? End::Complete : End::Failed);
        return;
    }
    // More pages than the ring holds: the DVR is not paging through its ring; keep nothing of it.
    if (static_cast<std::uint32_t>(m_pages) > dvr::LogPaging(m_kind).ringPages()) {
        finish(End::Failed);
        return;
    }
    if (!request(LogMode::Previous))
        finish(End::Interrupted);
}

bool LogDownload::writePending()
{
    if (m_pending.isEmpty())
        return m_file.flush();
    if (m_file.write(m_pending) != m_pending.size() || !m_file.flush())
        return false;
    m_written += m_pending.size() / logrows::EntrySize;
    m_pending.clear();
    Q_EMIT appended(m_written);
    return true;
}

void LogDownload::onWatchdog()
{
    if (!m_running)
        return;
    if (++m_timeouts > TimeoutLimit)
        finish(End::Interrupted);
}

void LogDownload::finish(End end)
{
    if (!m_running)
        return;
    m_running = false;
    m_watchdog.stop();
    m_file.close();
    // The owner receives this through a queued connection and may destroy this object then.
    Q_EMIT ended(m_id, m_kind, end);
}

} // namespace kestrel::logs
