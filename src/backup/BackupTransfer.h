#pragma once

#include "backup/RateLimit.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kestrel::backup {

/// One running copy of a DVR recording into its local file: a worker thread
/// that asks for one block at a time, writes it, hashes it and asks for the next.
///
/// The worker never touches the DVR connection: it emits `blockWanted`, the session (engine
/// thread) sends the read request and hands the reply back with `deliver`. Exactly one request is
/// outstanding. Disk writes, the hash and the final flush happen on the worker thread. The
/// transfer owns the file descriptor it is given and closes it before `finished` is emitted.
///
/// The session owns the transfer; destroying it stops the worker (the copy ends as stopped) and
/// waits for it.
class BackupTransfer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackupTransfer)

public:
    enum EndCode : int {
        Completed = 0,
        SeekFailed = 1, ///< the local file does not reach the resume position, or cannot be read back
        NoData = 2,     ///< no block at all for the no-data interval
        Stopped = 3,    ///< stop, DVR error, more than 5 empty replies, failed write
        NoMemory = 4,
    };

    struct Setup
    {
        int fd = -1;                    ///< local file, opened read/write and pre-sized
        std::int64_t dvrOffset = 0;     ///< next DVR byte to request
        std::int64_t localPosition = 0; ///< next local byte to write
        std::int64_t total = 0;         ///< local size when complete
        std::int64_t headerSize = 0;    ///< player head at the start (not hashed)
        std::int32_t blockSize = 61440; ///< bytes per request
        std::chrono::milliseconds noData = std::chrono::seconds(60);
        int maxEmptyReplies = 5;        ///< one more in a row stops the copy
        /// How often the bytes written so far are flushed and reported through `checkpoint`
        /// (zero: never; only the end is flushed).
        std::chrono::milliseconds checkpoint{0};
        /// Limits the copy keeps to (null entries are ignored): each request is booked with every
        /// one of them and goes out when the last of them allows. Pacing never puts a second
        /// request on the wire: a paced request simply leaves later.
        std::vector<std::shared_ptr<RateLimit>> limits;
    };

    explicit BackupTransfer(Setup setup, QObject *parent = nullptr);
    ~BackupTransfer() override;

    /// Starts the worker (once).
    void start();
    /// Hands a DVR reply to the worker: `data` read at `offset` (empty for an empty reply).
    /// Called on the engine thread; a block nobody asked for is dropped.
    void deliver(std::int64_t offset, const QByteArray &data);
    /// Ends the copy after the block being written; `dvrError` is the DVR's error code when the
    /// DVR ended it (reported through `dvrError`), -1 otherwise. Does not wait.
    void stop(int dvrError = -1);
    /// stop() and wait for the worker.
    void stopAndWait(int dvrError = -1);

    bool isRunning() const { return m_running.load(); }
    std::int64_t dvrOffset() const { return m_dvrOffset.load(); }
    std::int64_t localPosition() const { return m_localPosition.load(); }
    int percent() const { return m_percent.load(); }
    /// DVR bytes known to be on the disk: the start, the last checkpoint, or the end.
    std::int64_t durableOffset() const { return m_durableOffset.load(); }

Q_SIGNALS:
    /// The worker wants the block at `offset` (emitted on the worker thread; connect queued).
    void blockWanted(qint64 offset, int length);
    /// The first `dvrBytes` of the recording are on the disk (flushed): the catalogue can say so.
    /// Emitted on the worker thread at the checkpoint interval.
    void checkpoint(qint64 dvrBytes);
    /// The copy was stopped because of a DVR error (before `finished`).
    void dvrError(int code);
    /// The copy ended: end code, DVR bytes copied and on the disk, and for a completed copy the
    /// SHA-256 (hex) of its recording bytes. Emitted once, on the worker thread. A copy whose last
    /// flush failed reports only the bytes of its last checkpoint.
    void finished(int code, qint64 dvrBytes, const QString &sha256);

private:
    void run();
    bool hashExisting(void *ctx);
    int writeAll(const char *data, std::int64_t size, std::int64_t at);
    /// Flushes the file; on success the DVR offset reached becomes durable.
    bool flush();
    /// Books the next request of `bytes` with every limit: when it may be sent.
    RateLimit::Clock::time_point bookRequest(std::int64_t bytes) const;

    Setup m_setup;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<std::int64_t> m_dvrOffset{0};
    std::atomic<std::int64_t> m_localPosition{0};
    std::atomic<int> m_percent{0};
    std::atomic<std::int64_t> m_durableOffset{0};

    std::mutex m_mutex;
    std::condition_variable m_wake;
    /// Set under m_mutex (so a waiting worker cannot miss it) and read by the worker both under
    /// it and, while it hashes the bytes already on disk, without it: hence atomic.
    std::atomic<bool> m_stop { false };
    int m_error = -1;
    std::optional<std::int64_t> m_wanted; ///< offset of the outstanding request
    bool m_hasBlock = false;
    std::int64_t m_blockOffset = 0;
    QByteArray m_block;
};

} // namespace kestrel::backup
