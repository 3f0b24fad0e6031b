#pragma once

#include <QDateTime>

#include <cstdint>

namespace kestrel::core {

/// The engine's view of time: the wall clock for time stamps and the system's millisecond tick
/// that orders program-log entries within one second. Tests pass a fake to fix both.
class Clock
{
public:
    virtual ~Clock() = default;
    /// Local wall-clock time, whole milliseconds.
    virtual QDateTime now() const = 0;
    /// Milliseconds since the computer started, wrapping at 2^32 like the platform's tick counter.
    virtual std::uint32_t tickCount() const = 0;
};

/// The real clock: local time and CLOCK_BOOTTIME.
class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
    std::uint32_t tickCount() const override;

    /// One shared instance for code that has nothing else to be given; it has no state.
    static const SystemClock &instance();
};

} // namespace kestrel::core
