#pragma once

#include "core/EngineIntervals.h"
#include "dvr/LogPaging.h"
#include "logs/LogDownload.h"
#include "logs/LogStore.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace kestrel::store {
class DatabaseFiles;
}

namespace kestrel::logs {

class LogBackupQueue;
class LogBackupTarget;

/// The log jobs of one DVR session: at most one download (either kind) and one store per kind,
/// `StartLogBackup` and `EndLogDownload`, and the queueing after a login.
///
/// A backup session owns one and implements LogBackupTarget for it; the command line uses it
/// over ClientLogBackupTarget. Lives on the engine thread; its store jobs run on threads of their
/// own and come back through queued calls. With a queue it registers itself there under its DVR
/// key, so the queue can start its requests; a temporary session (connection test) passes none.
class DvrLogBackup final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DvrLogBackup)

public:
    enum class StartResult {
        Started,
        Busy, ///< a download runs, or a store of this kind still reads the download file
        NoMac, ///< the DVR has not logged in yet: no log database to fill
    };
    Q_ENUM(StartResult)

    /// `target` must outlive this object; its virtual functions are not called here, so a
    /// session may pass itself while it is being constructed.
    DvrLogBackup(int dvrKey, LogBackupTarget &target, const store::DatabaseFiles &files,
        const core::EngineIntervals &intervals, LogBackupQueue *queue = nullptr, QObject *parent = nullptr);
    /// Ends the download and both stores (the session's end).
    ~DvrLogBackup() override;

    /// Starts a download of `kind` ("Backup System Log" / "Backup Event Log", and the queue).
    StartResult StartLogBackup(dvr::LogKind kind);
    /// Ends the running download, telling the queue (`keepRequest`: retry it later); with
    /// `alsoStores` the store jobs of both kinds are stopped too (what they committed stays).
    void EndLogDownload(bool alsoStores, bool keepRequest, dvr::LogKind kind);
    /// Every job ends: before the log database is replaced, and at the session's end.
    void endAll();

    /// The engine's job pool: store jobs and the preparation of the log database at a login run
    /// there (without one, a store runs on a thread of its own and the preparation right here).
    void setJobPool(QThreadPool *pool) { m_jobs = pool; }
    /// Whether the store runs beside the download (LogStore::Follow) or starts after it, reading
    /// the finished download file. Unset (the default), it is chosen per download: beside it when
    /// the job pool runs nothing else, after it otherwise. Beside the download a full ring ends
    /// within 1.4 times the protocol's round trips on a quiet machine, but the store costs about
    /// twice the processor time per row (entries arrive newest first, so every insert lands at the
    /// left edge of the table and the time-order index); on a busy machine (a fleet's logins, other
    /// stores) that time is taken from the downloads and the store after the download ends sooner
    /// (docs/log-backup.md).
    void setStoreFollowsDownload(std::optional<bool> follows) { m_storeFollows = follows; }
    /// What the next download does: true when its store will follow it.
    bool storeWillFollowDownload() const;

    /// The session's hook after each successful login: unless "Backup Event Log" is "Manual",
    /// makes sure the log database exists and queues a system-log and then an event-log backup.
    /// True when they were (or, with a job pool, will be) queued. With a job pool the database is
    /// prepared there, so that opening it (which may derive a key, or wait for a lock another
    /// process holds) never holds up the engine thread and the other DVRs' logins; the backups
    /// are queued when it is ready. A file that cannot be opened for the moment (another process
    /// holds it locked) is tried again every `logDispatch` while the DVR stays logged in; a
    /// damaged one that cannot be moved aside is not, and its backups are not queued.
    ///
    /// It also starts the beat of the repeated backups: every `logBackupRepeat` while the DVR
    /// stays logged in, both logs are queued again (unless still queued), and each download
    /// fetches only what is newer than the stored entries. The beat ends at the first beat that
    /// finds the DVR logged out; its next login starts it anew.
    bool loginSucceeded();
    /// The beat of the repeated backups runs.
    bool isRepeating() const { return m_repeat.isActive(); }

    int dvrKey() const { return m_key; }
    /// The DVR is logged in now (its requests are not given up).
    bool isLoggedIn() const;
    bool isDownloading() const { return m_download != nullptr; }
    /// The kind of the running download.
    dvr::LogKind downloadKind() const { return m_kind; }
    bool isStoring(dvr::LogKind kind) const { return m_stores[index(kind)] != nullptr; }
    /// Any download or store exists (the tree offers its log commands only without).
    bool hasJobs() const;

Q_SIGNALS:
    /// A download ended; `entries` were written to the download file.
    void downloadEnded(int dvrKey, kestrel::dvr::LogKind kind, kestrel::logs::LogDownload::End end, qint64 entries);
    /// A store job ran to its end (a store stopped by EndLogDownload or endAll reports nothing).
    void storeEnded(int dvrKey, kestrel::dvr::LogKind kind, const kestrel::logs::LogStoreResult &result);

private:
    static int index(dvr::LogKind kind) { return kind == dvr::LogKind::System ? 0 : 1; }
    void onDownloadEnded(std::uint64_t id, dvr::LogKind kind, LogDownload::End end);
    void onStoreDone(std::uint64_t id, dvr::LogKind kind, const LogStoreResult &result);
    void stopStore(dvr::LogKind kind);
    void queueBackups();
    void startPreparation(const QString &mac6);
    void onRepeat();

    const int m_key;
    LogBackupTarget &m_target;
    const store::DatabaseFiles &m_files;
    const core::EngineIntervals m_intervals;
    LogBackupQueue *m_queue;
    dvr::LogKind m_kind = dvr::LogKind::System;
    std::unique_ptr<LogDownload> m_download;
    std::array<std::unique_ptr<LogStore>, 2> m_stores;
    std::array<std::uint64_t, 2> m_storeIds {};
    std::uint64_t m_nextId = 1;
    QThreadPool *m_jobs = nullptr;
    core::BackgroundTask m_prepare; ///< the log database's preparation after a login
    bool m_preparing = false; ///< it runs (engine thread's view: until its end is posted back)
    bool m_backupsWanted = false; ///< a login asked for the backups its end queues
    std::optional<bool> m_storeFollows;
    QTimer m_repeat; ///< the beat of the repeated backups while logged in
    QTimer m_prepareRetry; ///< the next try of a preparation that met a locked file
};

} // namespace kestrel::logs

Q_DECLARE_METATYPE(kestrel::logs::LogStoreResult)
