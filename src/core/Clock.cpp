#include "core/Clock.h"

#include <time.h>

namespace kestrel::core {

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

std::uint32_t SystemClock::tickCount() const
{
    timespec ts{};
    // CLOCK_BOOTTIME counts from boot and keeps counting through suspend, as the tick counter the
    // log's LOG_MSEC column was defined on does.
    clock_gettime(CLOCK_BOOTTIME, &ts);
    const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

const SystemClock &SystemClock::instance()
{
    static const SystemClock clock;
    return clock;
}

} // namespace kestrel::core
