#include "jet/JetDate.h"

#include <cmath>

namespace kestrel::jet {

namespace {

const QDate Epoch(1899, 12, 30);
constexpr double MsPerDay = 86400000.0;
// Years 100 and 9999, in Jet days; outside them Access has no dates either.
constexpr double FirstDay = -657434.0, LastDay = 2958465.0;

} // namespace

JetDate JetDate::fromDays(double days)
{
    if (!std::isfinite(days) || days < FirstDay || days >= LastDay + 1.0)
        return {};
    double whole = std::trunc(days);
    double ms = std::round(std::fabs(days - whole) * MsPerDay);
    if (ms >= MsPerDay) {
        // Rounded up to midnight: the next calendar day (the time of day always runs forward).
        ms = 0;
        whole += 1.0;
    }
    JetDate d;
    d.date = Epoch.addDays(static_cast<qint64>(whole));
    d.time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
    return d;
}

double JetDate::toDays(const QDate &date, const QTime &time)
{
    const double whole = static_cast<double>(Epoch.daysTo(date));
    const double fraction = (time.isValid() ? time.msecsSinceStartOfDay() : 0) / MsPerDay;
    return whole >= 0 ? whole + fraction : whole - fraction;
}

} // namespace kestrel::jet
