/*
 * Pure functions behind the "Day of Week" check list: one applies the list's rules after an action
 * on an entry, one seeds marks from a stored backup word, and one builds the row's text. Each
 * works on a copied array and keeps no state.
 */
#include "gui/config/WeekdayMarks.h"

namespace kestrel::gui::config {

WeekdayMarks applyWeekdayRules(WeekdayMarks marks, int entry)
{
    if (entry < 0 || entry > 7)
        return marks;
    if (entry == 0) {
        marks.fill(true);
        return marks;
    }
    int days = 0;
    for (int i = 1; i <= 7; ++i)
        days += marks[static_cast<std::size_t>(i)] ? 1 : 0;
    // Example: Monday (entry 2) left checked while all seven days are checked sets "All"; with
    // only six checked, "All" is cleared.
    if (marks[static_cast<std::size_t>(entry)]) {
        marks[0] = days == 7;
    } else {
        marks[0] = false;
        // Unchecking the last day would leave nothing chosen, so every entry, "All" included, is
        // checked again.
        if (days == 0)
            marks.fill(true);
    }
    return marks;
}

WeekdayMarks marksFromBackupWord(std::uint32_t backup)
{
    WeekdayMarks marks {};
    if (backup == 0)
        return marks;
    const std::uint32_t mask = (backup >> 16) & 0xFF;
    // Bit 16 is "All" as the directory reads it (and shows it in the row); the marks agree.
    if (mask == 0 || (mask & 1)) {
        marks.fill(true);
        return marks;
    }
    for (int i = 1; i <= 7; ++i)
        marks[static_cast<std::size_t>(i)] = (mask >> i) & 1;
    return marks;
}

QString weekdayText(const WeekdayMarks &marks, const QStringList &names)
{
    if (marks[0])
        return names.value(0);
    QStringList shown;
    for (int i = 1; i <= 7; ++i) {
        if (marks[static_cast<std::size_t>(i)])
            shown << names.value(i);
    }
    return shown.join(QStringLiteral(", "));
}

} // namespace kestrel::gui::config
