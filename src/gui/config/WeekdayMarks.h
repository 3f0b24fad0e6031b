#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace kestrel::gui::config {

/// The eight marks of a "Day of Week" check list: entry 0 "All", entries 1-7 Sunday to Saturday.
using WeekdayMarks = std::array<bool, 8>;

/// The marks after an action on `entry` (toggling or only selecting it), with the check list's
/// rules applied: any action on "All" checks every entry; a day left checked checks "All" when
/// all seven days are checked and unchecks it otherwise; a day left unchecked unchecks "All"
/// and, when no day is checked any more, checks every entry. An entry outside 0-7 changes nothing.
WeekdayMarks applyWeekdayRules(WeekdayMarks marks, int entry);

/// The marks a stored DVR starts with, from its backup settings word: none checked for a word
/// of 0; every entry checked when the word's weekday mask (bits 16-23) is 0 or has bit 16
/// ("All", as the directory decodes it); otherwise the days of bits 17-23 (Sunday to Saturday),
/// "All" unchecked.
WeekdayMarks marksFromBackupWord(std::uint32_t backup);

/// What the row shows: `names[0]` ("All") when "All" is checked, else the checked days' names
/// joined with ", ". `names` holds the eight entries' texts.
QString weekdayText(const WeekdayMarks &marks, const QStringList &names);

} // namespace kestrel::gui::config
