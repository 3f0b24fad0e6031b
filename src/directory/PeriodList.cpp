/*
 * Builds the retention-range and weekday choice lists in the current language from fixed tables of
 * string numbers, and maps a range index to its day count. A row's position in Periods is its
 * index, so the table's order defines the stored range values.
 */
#include "directory/PeriodList.h"

#include "lang/StringTable.h"

#include <array>

namespace kestrel::directory {

namespace {

struct PeriodDef
{
    int days;
    int count; ///< number shown before the unit; 0: the unit text alone
    int unitId;
    bool literalOne; ///< "1 %s" rather than "%d %s"
};

// String numbers of the units.
constexpr int Day = 20046, Days = 20047, Week = 20048, Weeks = 20049, Infinite = 20050, UserSelect = 20051,
              Month = 20052, Months = 20053, Year = 20054;

// Order matters: the row position is the index kept in DVR_BACKUP's low 16 bits, and the -1 days
// of the last row marks "User Select".
constexpr std::array<PeriodDef, PeriodCount> Periods = {{
    {0, 0, Infinite, false},
    {1, 1, Day, false},
    {2, 2, Days, false},
    {3, 3, Days, false},
    {4, 4, Days, false},
    {5, 5, Days, false},
    {6, 6, Days, false},
    {7, 1, Week, false},
    {14, 2, Weeks, false},
    {21, 3, Weeks, false},
    {28, 4, Weeks, false},
    {31, 1, Month, false},
    {62, 2, Months, false},
    {93, 3, Months, false},
    {124, 4, Months, false},
    {365, 1, Year, true},
    {-1, 0, UserSelect, false},
}};

} // namespace

std::vector<Period> periodList(const lang::StringTable &texts)
{
    std::vector<Period> list;
    list.reserve(Periods.size());
    for (std::size_t i = 0; i < Periods.size(); ++i) {
        const PeriodDef &p = Periods[i];
        QString text = texts.text(p.unitId);
        // Only the year row gets a literal "1 " prefix; a row with count 0 shows the unit text
        // alone, and count 2 with Weeks gives "2 " followed by the Weeks text.
        if (p.literalOne)
            text = QStringLiteral("1 ") + text;
        else if (p.count > 0)
            text = QStringLiteral("%1 %2").arg(p.count).arg(text);
        list.push_back({static_cast<int>(i), p.days, text});
    }
    return list;
}

std::vector<Weekday> weekdayList(const lang::StringTable &texts)
{
    std::vector<Weekday> list;
    list.push_back({0, texts.text(20062)});
    for (int i = 1; i <= 7; ++i)
        list.push_back({i, texts.text(20054 + i)});
    return list;
}

int periodDays(int index)
{
    if (index < 0 || index >= PeriodCount)
        return 0;
    return Periods[static_cast<std::size_t>(index)].days;
}

} // namespace kestrel::directory
