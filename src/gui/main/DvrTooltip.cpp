/*
 * Builds the text lines of a DVR node's tooltip from a DvrTooltipFacts bundle, and turns lines
 * into escaped tooltip markup. A DVR that is not logged in gets only its name, address and any
 * last error. A logged-in DVR gets its identity, counts and disks, and, when a record is present,
 * its backup settings decoded through the directory texts.
 */
#include "gui/main/DvrTooltip.h"

#include "directory/SettingTexts.h"
#include "directory/SettingWords.h"
#include "gui/main/TreeNode.h"
#include "lang/StringTable.h"

namespace kestrel::gui {

namespace {
constexpr int TextFiles = 20010, TextBackupCount = 20114, TextSystemId = 20117, TextDisk = 20080;

// Joins a title and a value as "title : value".
QString pair(const QString &title, const QString &value)
{
    return title + QStringLiteral(" : ") + value;
}
} // namespace

QStringList dvrTooltipLines(const DvrTooltipFacts &f, const lang::StringTable &texts)
{
    QStringList lines;
    const engine::DvrSnapshot &d = f.dvr;
    if (!dvrstate::loggedIn(dvrstate::of(d.state))) {
        lines << d.name << d.address;
        if (!d.lastError.isEmpty())
            lines << d.lastError;
        return lines;
    }
    const engine::DvrLoginSummary &l = d.login;
    // The DVR's own reported title replaces the directory name when it is not empty.
    lines << (l.title.isEmpty() ? d.name : l.title);
    lines << QStringLiteral("%1  %2.%3.%4")
                 .arg(texts.text(lang::modelNameId(l.modelIndex, l.modelVariant)))
                 .arg(l.firmwareMajor)
                 .arg(l.firmwareMinor)
                 .arg(l.patch);
    lines << d.address;
    lines << l.macText;
    if (l.ntsc)
        lines << QStringLiteral("NTSC");
    lines << pair(texts.text(TextSystemId), QString::number(l.systemId));
    // A negative count means the catalogue has not been listed yet, and it shows as an ellipsis.
    const auto known = [](int n) { return n >= 0 ? QString::number(n) : QStringLiteral("…"); };
    // Shows the DVR's file count and, in brackets, how many backed-up copies date from the file
    // list's first day on.
    lines << pair(texts.text(TextFiles),
        QStringLiteral("%1 (%2)").arg(QString::number(d.fileCount), known(f.catalogueFilesSinceFirst)));
    lines << pair(texts.text(TextBackupCount), known(f.catalogueFiles));
    lines << pair(texts.text(TextDisk), f.diskRoots.join(QStringLiteral(", ")));
    if (!f.record)
        return lines;
    const store::DvrRow &r = *f.record;
    const auto backup = static_cast<std::uint32_t>(r.backup);
    const directory::SettingTexts s = directory::decodeSettings(
        backup, static_cast<std::uint32_t>(r.config), r.time, texts, directory::WeekdayStyle::List);
    lines << directory::rowTitle(directory::EditorRow::Backup, texts) + QStringLiteral(": ") + s.backup;
    lines << directory::rowTitle(directory::EditorRow::FileType, texts) + QStringLiteral(": ") + s.fileType;
    // The range, weekday, file and delete lines appear only for automatic backup; other settings
    // show just the backup and file-type lines.
    if (directory::words::automaticBackup(backup)) {
        lines << pair(directory::rowTitle(directory::EditorRow::Range, texts), s.range);
        lines << pair(directory::rowTitle(directory::EditorRow::DayOfWeek, texts), s.dayOfWeek);
        lines << pair(directory::rowTitle(directory::EditorRow::File, texts), s.file);
        lines << pair(directory::rowTitle(directory::EditorRow::FileDelete, texts), s.fileDelete);
    }
    return lines;
}

QString tooltipMarkup(const QStringList &lines)
{
    // nobr keeps each line unbroken. Each line is escaped before it is wrapped, so a title
    // containing markup characters shows literally.
    QString html = QStringLiteral("<qt><nobr>");
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            html += QStringLiteral("<br/>");
        const QString line = lines[i].toHtmlEscaped();
        html += i == 0 ? QStringLiteral("<b>%1</b>").arg(line) : line;
    }
    return html + QStringLiteral("</nobr></qt>");
}

} // namespace kestrel::gui
