#pragma once

#include <QString>

#include <vector>

namespace kestrel::lang {
class StringTable;
}

namespace kestrel::directory {

/// One choice of the retention and search ranges. `days` is 0 for "no limit" and -1 for a date
/// the operator picks ("User Select").
struct Period
{
    int index = 0;
    int days = 0;
    QString text;
};

/// One choice of the weekday list: index 0 "All", 1 Sunday to 7 Saturday.
struct Weekday
{
    int index = 0;
    QString text;
};

/// The 17 retention ranges in the current language, built once at start-up and read by index by
/// the backup sessions and the configuration pages.
std::vector<Period> periodList(const lang::StringTable &texts);
/// The eight weekday choices in the current language.
std::vector<Weekday> weekdayList(const lang::StringTable &texts);

/// Days of a range index, or 0 (no limit) for an index outside the table.
int periodDays(int index);
/// Number of entries of the period list; the last one is "User Select".
inline constexpr int PeriodCount = 17;
inline constexpr int UserSelectPeriod = 16;

} // namespace kestrel::directory
