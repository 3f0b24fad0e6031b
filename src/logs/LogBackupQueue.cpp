/*
 * Serves log backup requests one at a time: a timer calls dispatch every logDispatch, which claims
 * the head request as current under the mutex and starts it on the DvrLogBackup attached under its
 * DVR key. The request stays at the front and current until RequestFinished clears it, or dispatch
 * clears it itself when the start is busy or fails. m_attempts counts the head's failures in a
 * row; giveUpLocked resets it and either moves the request to the back or drops it. The mutex
 * guards the list, the current request and the counter, not the attach map.
 */
#include "logs/LogBackupQueue.h"

#include "logs/DvrLogBackup.h"

#include <algorithm>

namespace kestrel::logs {

LogBackupQueue::LogBackupQueue(const core::EngineIntervals &intervals, int retryLimit, QObject *parent)
    : QObject(parent)
    , m_retryLimit(std::max(1, retryLimit))
{
    m_timer.setInterval(intervals.logDispatch);
    connect(&m_timer, &QTimer::timeout, this, &LogBackupQueue::dispatch);
    m_timer.start();
}

LogBackupQueue::~LogBackupQueue() = default;

void LogBackupQueue::AddRequest(int dvrKey, dvr::LogKind kind)
{
    std::lock_guard lock(m_mutex);
    m_requests.push_back({dvrKey, kind});
}

bool LogBackupQueue::AddRequestUnlessQueued(int dvrKey, dvr::LogKind kind)
{
    const Request r { dvrKey, kind };
    std::lock_guard lock(m_mutex);
    // The current request is still at the front of the list, so an equal one being served also
    // blocks the addition.
    if (std::find(m_requests.begin(), m_requests.end(), r) != m_requests.end())
        return false;
    m_requests.push_back(r);
    return true;
}

void LogBackupQueue::RequestFinished(bool keep, int dvrKey, dvr::LogKind kind)
{
    const Request r{dvrKey, kind};
    bool dropped = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_current == r) {
            m_current.reset();
            // With the default limit of 6, the sixth interrupted finish in a row gives up on it; a
            // finish without keep resets the count.
            if (keep && ++m_attempts >= m_retryLimit)
                dropped = giveUpLocked(r);
            else if (!keep)
                m_attempts = 0;
        }
        // Runs even when r was not current, so a finish without keep also removes equal requests
        // that were never served.
        if (!keep)
            removeAll(r);
    }
    if (dropped)
        Q_EMIT requestDropped(dvrKey, kind);
}

std::vector<LogBackupQueue::Request> LogBackupQueue::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool LogBackupQueue::isBusy() const
{
    std::lock_guard lock(m_mutex);
    return m_current.has_value();
}

std::optional<LogBackupQueue::Request> LogBackupQueue::current() const
{
    std::lock_guard lock(m_mutex);
    return m_current;
}

void LogBackupQueue::attach(int dvrKey, DvrLogBackup *backup)
{
    // A later attach under the same key replaces the earlier session.
    m_backups[dvrKey] = backup;
}

void LogBackupQueue::detach(int dvrKey, DvrLogBackup *backup)
{
    const auto it = m_backups.find(dvrKey);
    // Only the session registered now is removed, so a replaced session's destructor leaves its
    // successor attached.
    if (it != m_backups.end() && it->second == backup)
        m_backups.erase(it);
}

void LogBackupQueue::removeAll(const Request &r)
{
    if (!m_requests.empty() && m_requests.front() == r)
        m_attempts = 0; // the attempts counted were the head's
    m_requests.erase(std::remove(m_requests.begin(), m_requests.end(), r), m_requests.end());
}

bool LogBackupQueue::giveUpLocked(const Request &r)
{
    m_attempts = 0;
    // Only the request that failed goes: an equal one further back was queued by a later login.
    const auto it = std::find(m_requests.begin(), m_requests.end(), r);
    if (it != m_requests.end())
        m_requests.erase(it);
    const auto backup = m_backups.find(r.dvrKey);
    // A DVR with no attached session counts as logged out, so its request is dropped.
    if (backup != m_backups.end() && backup->second->isLoggedIn()) {
        // A logged-in DVR's log is never given up: it waits behind the others and comes again.
        m_requests.push_back(r);
        return false;
    }
    return true; // the DVR's next login queues it again
}

void LogBackupQueue::failedAttempt(const Request &r)
{
    bool dropped = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_current == r)
            m_current.reset();
        // A NoMac start counts toward the same limit as an interruption.
        if (++m_attempts >= m_retryLimit)
            dropped = giveUpLocked(r);
    }
    if (dropped)
        Q_EMIT requestDropped(r.dvrKey, r.kind);
}

void LogBackupQueue::dispatch()
{
    for (;;) {
        Request head;
        {
            std::lock_guard lock(m_mutex);
            // A request being served blocks every other start; at most one request is started per
            // cycle.
            if (m_current || m_requests.empty())
                return;
            head = m_requests.front();
            // Claimed before StartLogBackup runs, so isBusy reports it and RequestFinished for
            // this download finds it equal to the current one.
            m_current = head;
        }
        const auto it = m_backups.find(head.dvrKey);
        if (it == m_backups.end()) {
            // No session for this DVR any more: nobody could ever serve it.
            {
                std::lock_guard lock(m_mutex);
                m_current.reset();
                m_attempts = 0;
                removeAll(head);
            }
            Q_EMIT requestDropped(head.dvrKey, head.kind);
            // Goes on to the next head in the same cycle; each pass removes at least the head, so
            // the loop ends.
            continue;
        }
        switch (it->second->StartLogBackup(head.kind)) {
        case DvrLogBackup::StartResult::Started:
            return; // served until RequestFinished
        case DvrLogBackup::StartResult::Busy: {
            std::lock_guard lock(m_mutex);
            // Clears the claim without counting an attempt: the request keeps its place for the
            // next cycle.
            if (m_current == head)
                m_current.reset();
            return;
        }
        case DvrLogBackup::StartResult::NoMac:
            failedAttempt(head);
            return;
        }
        return;
    }
}

} // namespace kestrel::logs
