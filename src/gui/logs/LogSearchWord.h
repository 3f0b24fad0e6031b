#pragma once

#include "logs/LogFilter.h"

#include <QtGlobal>

#include <optional>
#include <vector>

namespace kestrel::gui::logs {

/// The Log Search dialog's filter word of one page: what its "Level :" and "Type :" lists have
/// marked, kept while the other page is shown. Bits 0-4 belong to the level list (bit 0 its
/// "All"), bits 5 upwards to the type list (bit 5 its "All", entry k bit 5 + k). A new dialog and
/// "Reset" set every bit.
///
/// The level list shows Normal, Warning, Critical, Error; each entry is bound to its level by
/// name (bit k = level k, so "Critical" is bit 4 and "Error" bit 3), as the export and the colours
/// name the levels.
class LogSearchWord
{
public:
    static constexpr quint32 Everything = 0xFFFFFFFFu;
    static constexpr quint32 LevelBits = 0x1Fu; ///< bits 0-4
    static constexpr quint32 TypeBits = ~LevelBits; ///< bits 5-31

    /// Entries of the level list after "All", in list order, as levels.
    static const std::vector<kestrel::logs::LogLevel> &levelEntries();
    /// The bit of level-list entry `entry` (0: "All").
    static quint32 levelBit(int entry);
    /// The bit of type-list entry `entry` (0: "All").
    static quint32 typeBit(int entry);

    /// The word of two lists' marks (index 0 of each is "All").
    static quint32 ofMarks(const std::vector<bool> &levels, const std::vector<bool> &types);
    /// The marks a word gives a list of `entries` entries after "All" (index 0 is "All").
    static std::vector<bool> levelMarks(quint32 word);
    static std::vector<bool> typeMarks(quint32 word, int entries);

    /// What the word selects on the system or event log within `dates` (none: every day). Levels
    /// count on the system log only; no level or no type marked adds no condition for it, every
    /// type marked adds none either.
    static kestrel::logs::DvrLogFilter filterOf(
        kestrel::logs::LogSource source, quint32 word, std::optional<kestrel::logs::DateRange> dates);

    /// Entries of the type list after "All": 3 on the system page, 8 on the event page.
    static int typeEntries(kestrel::logs::LogSource source);
};

} // namespace kestrel::gui::logs
