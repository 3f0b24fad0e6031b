#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace kestrel::backup {

/// A limit on how fast copies ask a DVR for bytes, shared by the copies it limits (one DVR's copy,
/// or every copy of the program). A copy books each request before it sends it and sends it no
/// earlier than the time it is given: the requests of all copies sharing the limit are spaced so
/// that the bytes asked for per second stay at the rate. A limit that is not used builds up no
/// credit: after a pause, requests are spaced from the moment they come again, never sent in a
/// burst. Thread-safe.
class RateLimit
{
public:
    using Clock = std::chrono::steady_clock;

    /// `kbitPerSecond` in kilobits (1,000 bits) per second; 0 means no limit.
    explicit RateLimit(std::int64_t kbitPerSecond = 0) { setRate(kbitPerSecond); }

    /// Changes the rate; requests booked from now on follow it. 0 lifts the limit.
    void setRate(std::int64_t kbitPerSecond);
    std::int64_t rate() const;

    /// Books a request for `bytes` and returns when it may be sent: `now` when the limit allows it
    /// at once (always, without a limit), else the time the bytes booked before it have taken.
    Clock::time_point book(std::int64_t bytes, Clock::time_point now = Clock::now());

    /// The smaller of two limits that are set (0 when neither is).
    static std::int64_t tighter(std::int64_t a, std::int64_t b);

private:
    mutable std::mutex m_mutex;
    std::int64_t m_kbit = 0;
    Clock::time_point m_next {};
};

} // namespace kestrel::backup
