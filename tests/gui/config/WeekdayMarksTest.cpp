// The "Day of Week" check list's rules and the text its row shows.
#include "gui/config/WeekdayMarks.h"

#include <gtest/gtest.h>

namespace kestrel::gui::config {
namespace {

// Builds marks from an eight-character string: index 0 is the "All" entry and indexes 1 to 7 are
// Sunday to Saturday, as in the names list below. Any character but '1' leaves an entry unchecked,
// and the string must hold at least m.size() characters.
WeekdayMarks marks(const char *bits) // "A1234567": '1' checked
{
    WeekdayMarks m {};
    for (std::size_t i = 0; i < m.size(); ++i)
        m[i] = bits[i] == '1';
    return m;
}

struct RuleCase
{
    const char *what;
    const char *before; ///< after the toggle or selection, before the rules
    // The entry the operator just toggled or selected; -1 and 8 lie outside the list.
    int entry;
    const char *after;
};

TEST(WeekdayMarksTest, TheAllRules)
{
    // Example: "the seventh day checked" starts from 01111111 with entry 7 just checked, so all
    // seven days are on and All is checked as well, giving 11111111.
    const RuleCase cases[] = {
        { "checking All checks every day", "10000000", 0, "11111111" },
        { "unchecking All checks every entry again", "01111111", 0, "11111111" },
        { "only selecting All checks every entry", "00100000", 0, "11111111" },
        { "a day checked with others missing", "00110000", 3, "00110000" },
        { "the seventh day checked checks All", "01111111", 7, "11111111" },
        { "a day unchecked unchecks All", "10111111", 1, "00111111" },
        { "the last day unchecked checks everything", "10000000", 4, "11111111" },
        { "unchecking every day leaves All checked", "00000000", 2, "11111111" },
        { "selecting a checked day keeps the marks", "01000000", 1, "01000000" },
        { "an entry outside the list changes nothing", "00100000", 8, "00100000" },
        { "the opening marker changes nothing", "00100000", -1, "00100000" },
    };
    for (const RuleCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The rules take the marks as they stand after the click, plus the entry clicked, and
        // return the corrected marks.
        EXPECT_EQ(applyWeekdayRules(marks(c.before), c.entry), marks(c.after));
    }
}

TEST(WeekdayMarksTest, AStoredWordGivesTheStartingMarks)
{
    EXPECT_EQ(marksFromBackupWord(0), marks("00000000")); // nothing stored
    EXPECT_EQ(marksFromBackupWord(0x01000001), marks("11111111")); // no weekday mask: every day
    // The day bits start at bit 17 for Sunday, so an entry's bit is 16 plus its index, and bit 16
    // itself is the "All" bit.
    EXPECT_EQ(marksFromBackupWord(0x01000001 | (1u << 17)), marks("01000000")); // Sunday only
    // Bits 19 and 23 are indexes 3 and 7, so Tuesday and Saturday are checked and All is not.
    EXPECT_EQ(marksFromBackupWord((1u << 19) | (1u << 23)), marks("00010001")); // Tuesday and Saturday
    EXPECT_EQ(marksFromBackupWord(1u << 16), marks("11111111")); // the old "All" bit alone: every day
}

TEST(WeekdayMarksTest, TheRowShowsAllOrTheCheckedDays)
{
    const QStringList names = { QStringLiteral("All"), QStringLiteral("Sunday"), QStringLiteral("Monday"),
        QStringLiteral("Tuesday"), QStringLiteral("Wednesday"), QStringLiteral("Thursday"), QStringLiteral("Friday"),
        QStringLiteral("Saturday") };
    EXPECT_EQ(weekdayText(marks("11111111"), names), QStringLiteral("All"));
    // A checked All shows "All" whatever the day marks say; here Monday alone is also set.
    EXPECT_EQ(weekdayText(marks("10100000"), names), QStringLiteral("All"));
    // Without All, the checked days are joined with ", " in list order.
    EXPECT_EQ(weekdayText(marks("01000001"), names), QStringLiteral("Sunday, Saturday"));
    EXPECT_EQ(weekdayText(marks("00010000"), names), QStringLiteral("Tuesday"));
}

} // namespace
} // namespace kestrel::gui::config
