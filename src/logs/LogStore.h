#pragma once

#include "core/WorkPools.h"
#include "dvr/LogPaging.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace kestrel::store {
class DatabaseFiles;
}

namespace kestrel::logs {

/// What a store job did.
struct LogStoreResult
{
    std::int64_t stored = 0; ///< rows inserted and committed
    std::int64_t skipped = 0; ///< entries with a date the log does not keep
    std::int64_t entries = 0; ///< whole entries in the download file
    bool stopped = false; ///< stopped by its owner before the end
    QString error; ///< why rows could not be inserted, if they could not
    double seconds = 0; ///< time the thread took
    double cpuSeconds = 0; ///< processor time the thread used (its share on a busy machine)
};

/// A store job: reads a finished download file backwards, so oldest first, inserts
/// every entry into SYSTEM_LOG or EVENT_LOG of the DVR's log database and deletes the file.
///
/// Runs off the engine thread (on the engine's job pool, or a thread of its own without one) with
/// its own database connection; never touches the DVR client
/// or its owner: it reports through `done`, invoked on the thread of `context` (dropped when
/// `context` is gone). Rows go in batches, one transaction each, oldest first, so a crash or a
/// stop leaves the oldest part stored and the table consistent; the next download then fetches
/// everything newer than what was committed. Destroying the job stops it and waits for its thread.
class LogStore
{
public:
    using Done = std::function<void(const LogStoreResult &result)>;

    /// Rows per transaction.
    static constexpr int BatchRows = 8192;

    LogStore(const store::DatabaseFiles &files, QString mac6, dvr::LogKind kind, QObject *context, Done done,
        QThreadPool *pool = nullptr);

    /// A store that runs beside its download, so the backup ends about when the last page
    /// arrives instead of a whole store later. The download file is read as it grows (newest
    /// first), a run of entries at a time, each entry numbered with a rowid counted down from
    /// above every stored row, so the new rows still go oldest first in rowid order. All of them
    /// go in one transaction, committed only when the download has completed: until then, and
    /// after a stop, a failed download or a crash, the table holds exactly what it held before
    /// (never newer rows without the older ones the next download would then skip).
    struct Follow
    {
    };
    LogStore(Follow, const store::DatabaseFiles &files, QString mac6, dvr::LogKind kind, QObject *context, Done done,
        QThreadPool *pool = nullptr);
    ~LogStore();
    LogStore(const LogStore &) = delete;
    LogStore &operator=(const LogStore &) = delete;

    dvr::LogKind kind() const { return m_kind; }
    /// Asks the thread to stop after the entry it is on (what is committed stays).
    void stop();

    /// Following store, any thread: the download file holds `entries` whole entries now (written
    /// and flushed).
    void appended(std::int64_t entries);
    /// Following store: the download completed with `entries` entries; store the rest, commit.
    void downloadComplete(std::int64_t entries);
    bool isFollowing() const { return m_following; }

private:
    void run();
    void runFollowing();
    /// Waits for a run of entries (or the download's end); false when stopped.
    /// `available`/`complete` are what is known.
    bool waitForEntries(std::int64_t consumed, std::int64_t &available, bool &complete);

    const store::DatabaseFiles &m_files;
    const QString m_mac6;
    const dvr::LogKind m_kind;
    QObject *m_context; ///< owns the job, so it outlives the thread
    Done m_done;
    std::atomic<bool> m_running { true };
    const bool m_following = false;
    std::mutex m_mutex; ///< guards the three below
    std::condition_variable m_more;
    std::int64_t m_available = 0;
    bool m_complete = false;
    core::BackgroundTask m_task;
};

} // namespace kestrel::logs
