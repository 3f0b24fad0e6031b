#pragma once

#include <cstdint>

namespace kestrel::backup {

/// Speed and time estimates of a running copy, sampled by the session's progress timer on the
/// engine thread from the worker's DVR offset.
class CopyProgress
{
public:
    /// A copy of `size` DVR bytes that started at `startSeconds` with `copiedAtStart` already done.
    void begin(std::int64_t startSeconds, std::int64_t size, std::int64_t copiedAtStart);
    /// One sample: the tick (ms), the wall-clock seconds and the worker's DVR offset.
    void sample(std::uint32_t tickMs, std::int64_t nowSeconds, std::int64_t dvrOffset);

    int speedKbps() const { return m_speed; }
    int averageKbps() const { return m_average; }
    std::int64_t elapsedSeconds() const { return m_elapsed; }
    std::int64_t estimatedTotalSeconds() const { return m_estimated; }
    std::int64_t remainingSeconds() const { return m_remaining; }

private:
    std::int64_t m_start = 0;
    std::int64_t m_size = 0;
    std::int64_t m_copiedAtStart = 0;
    bool m_sampled = false;
    bool m_computed = false;
    std::uint32_t m_lastTick = 0;
    std::int64_t m_lastBytes = 0;
    int m_speed = 0;
    int m_average = 0;
    std::int64_t m_elapsed = 0;
    std::int64_t m_estimated = 0;
    std::int64_t m_remaining = 0;
};

} // namespace kestrel::backup
