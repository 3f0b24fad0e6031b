#include "logs/DvrLogBackup.h"

#include "logs/LogBackupQueue.h"
#include "logs/LogBackupTarget.h"
#include "store/DatabaseFiles.h"

#include <QThreadPool>

namespace kestrel::logs {

using dvr::LogKind;

DvrLogBackup::DvrLogBackup(int dvrKey, LogBackupTarget &target, const store::DatabaseFiles &files,
    const core::EngineIntervals &intervals, LogBackupQueue *queue, QObject *parent)
    : QObject(parent)
    , m_key(dvrKey)
    , m_target(target)
    , m_files(files)
    , m_intervals(intervals)
    , m_queue(queue)
{
    qRegisterMetaType<kestrel::logs::LogStoreResult>();
    if (m_queue)
        m_queue->attach(m_key, this);
    m_repeat.setInterval(m_intervals.logBackupRepeat);
    connect(&m_repeat, &QTimer::timeout, this, &DvrLogBackup::onRepeat);
    m_prepareRetry.setSingleShot(true);
    m_prepareRetry.setInterval(m_intervals.logDispatch);
    connect(&m_prepareRetry, &QTimer::timeout, this, [this] {
        const QString mac6 = m_target.mac6();
        if (!m_preparing && m_backupsWanted && m_target.isLoggedIn() && !m_target.manualLogBackup() && !mac6.isEmpty())
            startPreparation(mac6);
    });
}

DvrLogBackup::~DvrLogBackup()
{
    // A preparation still running posts to this object: it must end before the object does.
    m_prepare.wait();
    endAll();
    if (m_queue)
        m_queue->detach(m_key, this);
}

bool DvrLogBackup::isLoggedIn() const
{
    return m_target.isLoggedIn();
}

bool DvrLogBackup::hasJobs() const
{
    return m_download || m_stores[0] || m_stores[1];
}

DvrLogBackup::StartResult DvrLogBackup::StartLogBackup(LogKind kind)
{
    if (m_download)
        return StartResult::Busy;
    // The download file of a kind is read by its store until the store ends; a new download of
    // that kind must not overwrite it under the store's feet.
    if (m_stores[index(kind)])
        return StartResult::Busy;
    // A login's preparation of the log database runs: the file may still be being made (its key
    // is derived before its first page is written), and a download or store that opened it now
    // would fail and lose its log while its request went. The preparation's end queues both logs.
    if (m_preparing)
        return StartResult::Busy;
    const QString mac6 = m_target.mac6();
    if (mac6.isEmpty())
        return StartResult::NoMac;
    m_kind = kind;
    m_download = std::make_unique<LogDownload>(m_nextId++, m_target, kind, m_files, m_intervals);
    connect(m_download.get(), &LogDownload::ended, this, &DvrLogBackup::onDownloadEnded, Qt::QueuedConnection);
    if (!storeWillFollowDownload()) {
        m_download->start();
        return StartResult::Started;
    }
    // The store runs beside the download and commits when it completes (LogStore::Follow).
    const std::uint64_t storeId = m_nextId++;
    m_storeIds[index(kind)] = storeId;
    m_stores[index(kind)] = std::make_unique<LogStore>(
        LogStore::Follow {}, m_files, mac6, kind, this,
        [this, storeId, kind](const LogStoreResult &r) { onStoreDone(storeId, kind, r); }, m_jobs);
    // Both live on this thread; a store stopped meanwhile is not told.
    connect(m_download.get(), &LogDownload::appended, this, [this, storeId, kind](qint64 entries) {
        if (m_storeIds[index(kind)] == storeId && m_stores[index(kind)])
            m_stores[index(kind)]->appended(entries);
    });
    m_download->start();
    return StartResult::Started;
}

bool DvrLogBackup::storeWillFollowDownload() const
{
    if (m_storeFollows)
        return *m_storeFollows;
    return m_jobs && m_jobs->activeThreadCount() == 0;
}

void DvrLogBackup::EndLogDownload(bool alsoStores, bool keepRequest, LogKind kind)
{
    if (m_download) {
        // Its outcome may still be on its way: it is ignored by id once the download is gone.
        m_download.reset();
        if (m_queue)
            m_queue->RequestFinished(keepRequest, m_key, kind);
    }
    if (alsoStores) {
        stopStore(LogKind::System);
        stopStore(LogKind::Event);
    }
}

void DvrLogBackup::endAll()
{
    EndLogDownload(true, false, m_kind);
}

bool DvrLogBackup::loginSucceeded()
{
    if (m_target.manualLogBackup() || !m_queue)
        return false;
    // Fetched only at a login, the logs of a DVR that stays connected for weeks would lose every
    // entry its rings overwrite meanwhile: they are queued again on a beat of their own, the
    // first one interval after this login's backups.
    m_repeat.start();
    const QString mac6 = m_target.mac6();
    if (mac6.isEmpty() || !m_jobs) {
        if (!mac6.isEmpty())
            m_files.prepareDvrLog(mac6);
        queueBackups();
        return true;
    }
    // One preparation at a time: a login while one still runs (a locked file) is served by its end.
    m_backupsWanted = true;
    if (!m_preparing)
        startPreparation(mac6);
    return true;
}

void DvrLogBackup::startPreparation(const QString &mac6)
{
    m_prepareRetry.stop();
    m_preparing = true;
    m_prepare.start(m_jobs, [this, files = &m_files, mac6] {
        const store::Status prepared = files->prepareDvrLog(mac6);
        const bool ready = prepared.ok();
        const bool mayPass = !ready && !prepared.isDamaged();
        QMetaObject::invokeMethod(
            this,
            [this, ready, mayPass, mac6] {
                m_preparing = false;
                if (!m_backupsWanted)
                    return;
                if (ready) {
                    m_backupsWanted = false;
                    queueBackups();
                } else if (mayPass && m_target.isLoggedIn() && m_target.mac6() == mac6) {
                    // Locked by another process longer than a busy time-out, or not readable for
                    // the moment: tried again while the DVR stays logged in, so that its logs are
                    // backed up once the file can be opened rather than at the next login.
                    m_prepareRetry.start();
                }
            },
            Qt::QueuedConnection);
    });
}

void DvrLogBackup::queueBackups()
{
    m_queue->AddRequest(m_key, LogKind::System);
    m_queue->AddRequest(m_key, LogKind::Event);
}

void DvrLogBackup::onRepeat()
{
    if (!m_target.isLoggedIn()) {
        m_repeat.stop(); // the DVR's next login queues both logs and starts the beat again
        return;
    }
    // "Manual" set meanwhile: the tree's commands only. A login's preparation still running
    // queues both logs at its end.
    if (m_target.manualLogBackup() || m_target.mac6().isEmpty() || m_preparing)
        return;
    // Still queued from the last beat (a long queue, a DVR that does not answer): once is enough.
    m_queue->AddRequestUnlessQueued(m_key, LogKind::System);
    m_queue->AddRequestUnlessQueued(m_key, LogKind::Event);
}

void DvrLogBackup::stopStore(LogKind kind)
{
    // Joins its thread; what it committed stays in the log database.
    m_stores[index(kind)].reset();
    m_storeIds[index(kind)] = 0;
}

void DvrLogBackup::onDownloadEnded(std::uint64_t id, LogKind kind, LogDownload::End end)
{
    if (!m_download || m_download->id() != id)
        return;
    const qint64 entries = m_download->entriesWritten();
    switch (end) {
    case LogDownload::End::Complete:
    case LogDownload::End::Failed:
        EndLogDownload(false, false, kind);
        break;
    case LogDownload::End::Interrupted:
        // The request stays at the head of the queue and is tried again next cycle.
        EndLogDownload(true, true, kind);
        break;
    case LogDownload::End::Refused:
        EndLogDownload(true, false, kind);
        break;
    }
    // The store that followed the download commits what it stored, or (any other end) goes
    // back to what the table held before.
    LogStore *store = m_stores[index(kind)].get();
    if (end == LogDownload::End::Complete && store && store->isFollowing()) {
        store->downloadComplete(entries);
    } else {
        stopStore(kind);
        if (end == LogDownload::End::Complete) {
            // No store followed this download: store its file afterwards.
            const std::uint64_t storeId = m_nextId++;
            m_storeIds[index(kind)] = storeId;
            m_stores[index(kind)] = std::make_unique<LogStore>(
                m_files, m_target.mac6(), kind, this,
                [this, storeId, kind](const LogStoreResult &r) { onStoreDone(storeId, kind, r); }, m_jobs);
        }
    }
    Q_EMIT downloadEnded(m_key, kind, end, entries);
}

void DvrLogBackup::onStoreDone(std::uint64_t id, LogKind kind, const LogStoreResult &result)
{
    // A store replaced or stopped meanwhile has already been taken care of.
    if (m_storeIds[index(kind)] != id)
        return;
    stopStore(kind);
    Q_EMIT storeEnded(m_key, kind, result);
}

} // namespace kestrel::logs
