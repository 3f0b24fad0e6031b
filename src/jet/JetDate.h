#pragma once

#include <QDate>
#include <QTime>

namespace kestrel::jet {

/// A Jet date/time: a wall-clock date and time with no time zone, exactly as the file holds it.
/// Never converted through local time, so a time that a daylight-saving change skips or repeats
/// (02:30 on a spring-forward night) is kept as written.
struct JetDate
{
    QDate date;
    QTime time; ///< to the millisecond

    /// From Jet's double: days since 1899-12-30, the fraction giving the time of day. Before
    /// 1899-12-30 the whole days count back while the fraction still counts forward (-1.25 is
    /// 1899-12-29 06:00). The time is rounded to the nearest millisecond; a value that rounds up
    /// to midnight becomes 00:00 of the next day. Invalid (a null date) for NaN, infinities and
    /// values outside years 100..9999.
    static JetDate fromDays(double days);
    /// The Jet double of a wall-clock date and time (the inverse of fromDays).
    static double toDays(const QDate &date, const QTime &time);

    bool isValid() const { return date.isValid() && time.isValid(); }
    friend bool operator==(const JetDate &, const JetDate &) = default;
};

} // namespace kestrel::jet
