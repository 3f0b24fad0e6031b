#pragma once

#include "core/EngineIntervals.h"
#include "dvr/LogPaging.h"

#include <QObject>
#include <QTimer>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrel::logs {

class DvrLogBackup;

/// The log backup queue: requests (DVR key, log kind) in arrival order,
/// duplicates allowed, served one at a time for the whole program so that at most one log
/// download uses a DVR connection at any moment.
///
/// Lives on the engine thread and must outlive every DvrLogBackup attached to it (the owner of
/// the sessions destroys them first). Every `logDispatch` the dispatcher looks at the head request
/// while no request is being served, and starts it on the DvrLogBackup registered under its DVR
/// key. AddRequest takes the queue's lock and may be called from any thread; RequestFinished
/// also asks the DVR's DvrLogBackup whether it is logged in, so it runs on the engine thread.
///
/// A head request must not hold up the other DVRs for ever:
/// - a DVR key with no registered DvrLogBackup (its session is gone) is dropped at once, and the
///   next request is looked at in the same cycle;
/// - a DVR whose download is busy (another download of its own, or a store of the same kind still
///   reading the download file) keeps its place and is tried again next cycle: that wait ends by
///   itself;
/// - a request that could not start (no MAC6 yet) or was interrupted (not logged in, no answer)
///   keeps its place and is retried every cycle, the requests behind it waiting, but only
///   `retryLimit` times in a row. Then, if its DVR is logged in, it goes to the end of the queue
///   (a logged-in DVR's request is never lost); otherwise it is dropped, and the DVR's next login
///   queues it again. Only that one request goes: an equal one queued by a later login stays.
class LogBackupQueue final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogBackupQueue)

public:
    struct Request
    {
        int dvrKey = -1;
        dvr::LogKind kind = dvr::LogKind::System;
        friend bool operator==(const Request &, const Request &) = default;
    };

    static constexpr int DefaultRetryLimit = 6;

    /// The dispatcher starts at once; its first cycle runs after one `logDispatch`.
    explicit LogBackupQueue(const core::EngineIntervals &intervals = {}, int retryLimit = DefaultRetryLimit,
                            QObject *parent = nullptr);
    ~LogBackupQueue() override;

    /// Appends a request at the end.
    void AddRequest(int dvrKey, dvr::LogKind kind);
    /// Appends a request at the end unless an equal one is queued already (served or waiting):
    /// the repeated backups of a logged-in DVR never pile up behind a slow queue. True when added.
    bool AddRequestUnlessQueued(int dvrKey, dvr::LogKind kind);
    /// A download of (key, kind) ended. Clears the busy state when it was the request being
    /// served; removes every equal request unless `keep` (an interruption, retried later).
    void RequestFinished(bool keep, int dvrKey, dvr::LogKind kind);

    /// The requests in order (a copy).
    std::vector<Request> requests() const;
    bool isBusy() const;
    /// The request being served, if any.
    std::optional<Request> current() const;

    /// Called by DvrLogBackup for its DVR key (engine thread).
    void attach(int dvrKey, DvrLogBackup *backup);
    void detach(int dvrKey, DvrLogBackup *backup);

    /// One dispatcher cycle now (the timer calls it).
    void dispatch();

Q_SIGNALS:
    /// A request was dropped without being served (no session, or too many failed attempts of a
    /// DVR that is not logged in).
    void requestDropped(int dvrKey, kestrel::dvr::LogKind kind);

private:
    void removeAll(const Request &r);
    void failedAttempt(const Request &r);
    /// The head request failed `m_retryLimit` times: to the end of the queue when its DVR is
    /// logged in, else dropped (true). Caller holds the lock.
    bool giveUpLocked(const Request &r);

    mutable std::mutex m_mutex; ///< guards the list, the busy state and the attempt counter
    std::vector<Request> m_requests;
    std::optional<Request> m_current;
    int m_attempts = 0; ///< failed attempts of the head request in a row
    const int m_retryLimit;
    std::map<int, DvrLogBackup *> m_backups; ///< engine thread only
    QTimer m_timer;
};

} // namespace kestrel::logs
