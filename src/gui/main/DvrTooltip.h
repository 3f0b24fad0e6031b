#pragma once

#include "engine/EngineTypes.h"
#include "store/Records.h"

#include <QStringList>

#include <optional>

namespace kestrel::lang {
class StringTable;
}

namespace kestrel::gui {

/// What a DVR node's tooltip is made of; every piece is a value the window already holds.
struct DvrTooltipFacts
{
    engine::DvrSnapshot dvr;
    std::optional<store::DvrRow> record; ///< the DVR's record (backup settings, disks); none: those lines are left out
    QDate firstFileDay; ///< the day of the first file of the DVR's list
    int catalogueFiles = -1; ///< backed-up copies in the catalogue (-1: not known yet)
    int catalogueFilesSinceFirst = -1; ///< of those, the ones from `firstFileDay` on
    QStringList diskRoots; ///< roots of the disks assigned to the DVR
};

/// The lines of a DVR node's tooltip: for a logged-in DVR its title, model and firmware, address,
/// MAC, video standard, System ID, files, backups, disks and backup settings; otherwise its name,
/// address and the last connection error.
QStringList dvrTooltipLines(const DvrTooltipFacts &facts, const lang::StringTable &texts);

/// The lines as tooltip markup: every line escaped (a DVR's title is the DVR's to choose), the first in bold.
QString tooltipMarkup(const QStringList &lines);

} // namespace kestrel::gui
