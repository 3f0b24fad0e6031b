/*
 * Converts between one page's check-list marks and its filter word, and from that word to the
 * DvrLogFilter a load runs with. Level-list entries map through levelEntries to their level's bit,
 * with bit 0 for "All"; type entry k sits at bit 5 + k. ofMarks packs marks into a word,
 * levelMarks and typeMarks unpack it, and filterOf reads the same bits to pick levels and system
 * or event types.
 */
#include "gui/logs/LogSearchWord.h"

namespace kestrel::gui::logs {

using kestrel::logs::DvrLogFilter;
using kestrel::logs::LogLevel;
using kestrel::logs::LogSource;
using kestrel::logs::SystemLogType;

const std::vector<LogLevel> &LogSearchWord::levelEntries()
{
    static const std::vector<LogLevel> entries { LogLevel::Normal, LogLevel::Warning, LogLevel::Critical,
        LogLevel::Error };
    return entries;
}

// Entry 0 ("All") is bit 0; entry k takes the bit of the k-th level in list order, so entry 3
// (Critical) gives 1 << 4 = 0x10. An entry past the list gives 0.
quint32 LogSearchWord::levelBit(int entry)
{
    if (entry <= 0)
        return 1u;
    if (entry > static_cast<int>(levelEntries().size()))
        return 0u;
    return 1u << static_cast<int>(levelEntries()[static_cast<std::size_t>(entry - 1)]);
}

quint32 LogSearchWord::typeBit(int entry)
{
    // Entry 26 reaches bit 31, the last bit of the word; anything outside 0-26 gives 0.
    return entry >= 0 && entry <= 26 ? 1u << (5 + entry) : 0u;
}

int LogSearchWord::typeEntries(LogSource source)
{
    return source == LogSource::DvrEvent ? static_cast<int>(DvrLogFilter::eventCodes().size()) : 3;
}

quint32 LogSearchWord::ofMarks(const std::vector<bool> &levels, const std::vector<bool> &types)
{
    quint32 word = 0;
    // A marked "All" sets the whole group, including bits past the list's entries, so marking both
    // "All" entries gives Everything.
    if (!levels.empty() && levels[0]) {
        word |= LevelBits;
    } else {
        for (std::size_t k = 1; k < levels.size(); ++k)
            word |= levels[k] ? levelBit(static_cast<int>(k)) : 0u;
    }
    if (!types.empty() && types[0]) {
        word |= TypeBits;
    } else {
        for (std::size_t k = 1; k < types.size(); ++k)
            word |= types[k] ? typeBit(static_cast<int>(k)) : 0u;
    }
    return word;
}

std::vector<bool> LogSearchWord::levelMarks(quint32 word)
{
    // "All" shows as marked only when all five level bits are set, while typeMarks below tests bit
    // 5 alone.
    std::vector<bool> marks { (word & LevelBits) == LevelBits };
    for (std::size_t k = 1; k <= levelEntries().size(); ++k)
        marks.push_back((word & levelBit(static_cast<int>(k))) != 0);
    return marks;
}

std::vector<bool> LogSearchWord::typeMarks(quint32 word, int entries)
{
    std::vector<bool> marks { (word & typeBit(0)) != 0 };
    for (int k = 1; k <= entries; ++k)
        marks.push_back((word & typeBit(k)) != 0);
    return marks;
}

DvrLogFilter LogSearchWord::filterOf(LogSource source, quint32 word, std::optional<kestrel::logs::DateRange> dates)
{
    DvrLogFilter f;
    f.dates = dates;
    if (source == LogSource::DvrSystem) {
        // Each level's own bit is tested, so the filter lists the marked levels in this order
        // whatever the list order.
        for (const LogLevel l : { LogLevel::Normal, LogLevel::Warning, LogLevel::Error, LogLevel::Critical }) {
            if (word & (1u << static_cast<int>(l)))
                f.levels.push_back(l);
        }
        for (int k = 1; k <= typeEntries(source); ++k) {
            if (word & typeBit(k))
                f.systemTypes.push_back(static_cast<SystemLogType>(k));
        }
    } else if (source == LogSource::DvrEvent) {
        const auto &codes = DvrLogFilter::eventCodes();
        for (int k = 1; k <= typeEntries(source); ++k) {
            if (word & typeBit(k))
                f.eventTypes.push_back(codes[static_cast<std::size_t>(k - 1)]);
        }
    }
    return f;
}

} // namespace kestrel::gui::logs
