/*
 * A Clock for tests that returns a set date-time and tick count until set, advance or setTick
 * change them. The time is kept under a mutex and the tick count is atomic, so other threads may
 * read both while a test moves them.
 */
#pragma once

#include "core/Clock.h"

#include <atomic>
#include <mutex>

namespace kestrel::test {

/// A clock that stands still until a test moves it. Thread-safe.
class FakeClock final : public core::Clock
{
public:
    // Defaults to 10:00 on a fixed date, with a tick count of 1000.
    explicit FakeClock(QDateTime now = QDateTime(QDate(2026, 12, 12), QTime(10, 0, 0)), std::uint32_t tick = 1000)
        : m_now(std::move(now))
        , m_tick(tick)
    {
    }
    QDateTime now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    std::uint32_t tickCount() const override { return m_tick.load(); }

    void set(QDateTime now)
    {
        std::lock_guard lock(m_mutex);
        m_now = std::move(now);
    }
    void advance(int seconds, std::uint32_t ticks = 0)
    {
        std::lock_guard lock(m_mutex);
        m_now = m_now.addSecs(seconds);
        // Without explicit ticks, the count moves 1000 per second: advance(5) adds 5 s and 5000
        // ticks.
        m_tick += ticks ? ticks : static_cast<std::uint32_t>(seconds) * 1000u;
    }
    void setTick(std::uint32_t tick) { m_tick = tick; }

private:
    mutable std::mutex m_mutex;
    QDateTime m_now;
    std::atomic<std::uint32_t> m_tick;
};

} // namespace kestrel::test
