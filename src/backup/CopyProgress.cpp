#include "backup/CopyProgress.h"

namespace kestrel::backup {

void CopyProgress::begin(std::int64_t startSeconds, std::int64_t size, std::int64_t copiedAtStart)
{
    *this = CopyProgress();
    m_start = startSeconds;
    m_size = size;
    m_copiedAtStart = copiedAtStart;
}

void CopyProgress::sample(std::uint32_t tickMs, std::int64_t nowSeconds, std::int64_t dvrOffset)
{
    m_elapsed = nowSeconds - m_start;
    if (!m_sampled) {
        // The first tick only sets the base: after a resume, speed counts this run's bytes only.
        m_sampled = true;
        m_lastTick = tickMs;
        m_lastBytes = dvrOffset;
        return;
    }
    const std::uint32_t ms = tickMs - m_lastTick; // wraps like the tick counter
    const int speed = ms == 0 ? 0 : static_cast<int>((dvrOffset - m_lastBytes) * 8 / static_cast<std::int64_t>(ms));
    const int previous = m_computed ? m_speed : speed;
    m_speed = speed;
    m_average = (speed + previous) / 2;
    m_computed = true;
    m_lastTick = tickMs;
    m_lastBytes = dvrOffset;
    const std::int64_t done = dvrOffset - m_copiedAtStart;
    if (done > 0) {
        m_estimated = (m_size - m_copiedAtStart) * m_elapsed / done;
        m_remaining = m_estimated - m_elapsed;
    }
}

} // namespace kestrel::backup
