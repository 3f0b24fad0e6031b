#pragma once

#include <chrono>

namespace kestrel::core {

using namespace std::chrono_literals;

/// Every interval that drives the engine's behaviour over time, in one place, so that tests can
/// run a 60-second reconnect or a 20-minute refresh in milliseconds. The defaults are the
/// product's values; nothing else in the engine hard-codes a period.
struct EngineIntervals
{
    // DVR connection
    std::chrono::milliseconds keepAlive = 10s;         ///< liveness request while logged in
    std::chrono::milliseconds connectTimeout = 30s;    ///< TCP connect and login reply
    std::chrono::milliseconds replyTimeout = 60s;      ///< any other request without its reply: the connection counts as lost
    std::chrono::milliseconds dnsRetry = 1s;           ///< dynamic-DNS query retry spacing

    // Backup session
    std::chrono::milliseconds statusPoll = 20s;        ///< DVR status request
    std::chrono::milliseconds loginRefresh = 10min;    ///< login information refresh
    std::chrono::milliseconds listRefresh = 20min;     ///< file list refresh
    std::chrono::milliseconds ageDeletion = 1h; ///< first age deletion of old copies after a login
    std::chrono::milliseconds ageDeletionRepeat = 24h; ///< the age deletion again, for as long as the program runs
    std::chrono::milliseconds reconnect = 60s;         ///< retry after a lost connection
    std::chrono::milliseconds copyNoData = 60s;        ///< copy worker: no data at all for this long stops it
    std::chrono::milliseconds copyProgress = 2s;       ///< progress sample of a running copy
    std::chrono::milliseconds copyCheckpoint = 5s;     ///< running copy flushed and its catalogue row written
    std::chrono::milliseconds messageLifetime = 5min;  ///< an operator message closes itself (and a halt ends)

    // What the engine's callers see
    std::chrono::milliseconds publish = 100ms;          ///< running copies and changed files published at most this often
    std::chrono::milliseconds diskSpace = 10s;          ///< one backup disk's free space read again
    std::chrono::milliseconds directorySettle = 500ms;  ///< a changed DVR database is read again this long after the last change

    // Log backup
    std::chrono::milliseconds logDispatch = 10s;       ///< log backup queue dispatcher
    std::chrono::milliseconds logWatchdog = 3s;        ///< one wait of the download watchdog
    std::chrono::milliseconds logBackupRepeat = 1h;    ///< both logs of a logged-in DVR backed up again

    /// Every interval divided by `factor` (at least 1 ms), for tests.
    EngineIntervals scaledDown(int factor) const
    {
        EngineIntervals s = *this;
        for (auto *p : { &s.keepAlive, &s.connectTimeout, &s.replyTimeout, &s.dnsRetry, &s.statusPoll, &s.loginRefresh,
                 &s.listRefresh, &s.ageDeletion, &s.ageDeletionRepeat, &s.reconnect, &s.copyNoData, &s.copyProgress,
                 &s.copyCheckpoint, &s.messageLifetime, &s.publish, &s.diskSpace, &s.directorySettle, &s.logDispatch,
                 &s.logWatchdog, &s.logBackupRepeat }) {
            *p = std::max(std::chrono::milliseconds(1), *p / factor);
        }
        return s;
    }
};

} // namespace kestrel::core
