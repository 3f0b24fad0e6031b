/*
 * Spaces requests to a set rate under a mutex. book returns the later of now and the end of the
 * previous booking, and moves that end forward by the new bytes' transfer time.
 */
#include "backup/RateLimit.h"

#include <algorithm>

namespace kestrel::backup {

void RateLimit::setRate(std::int64_t kbitPerSecond)
{
    std::lock_guard lock(m_mutex);
    m_kbit = std::max<std::int64_t>(0, kbitPerSecond);
}

std::int64_t RateLimit::rate() const
{
    std::lock_guard lock(m_mutex);
    return m_kbit;
}

RateLimit::Clock::time_point RateLimit::book(std::int64_t bytes, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    if (m_kbit <= 0)
        return now;
    const Clock::time_point at = std::max(now, m_next);
    // bytes * 8 bits / (kbit * 1,000 bits per second), in nanoseconds.
    const auto takes = std::chrono::nanoseconds(std::max<std::int64_t>(0, bytes) * 8'000'000 / m_kbit);
    // Example: at 8,000 kbit/s, 1,000 bytes add 1,000 × 8,000,000 / 8,000 = 1,000,000 ns, so the
    // next request waits 1 ms.
    m_next = at + takes;
    return at;
}

std::int64_t RateLimit::tighter(std::int64_t a, std::int64_t b)
{
    // Zero or negative means unset: tighter(0, 500) is 500, tighter(300, 500) is 300 and
    // tighter(0, -5) is 0.
    if (a <= 0)
        return std::max<std::int64_t>(0, b);
    if (b <= 0)
        return a;
    return std::min(a, b);
}

} // namespace kestrel::backup
