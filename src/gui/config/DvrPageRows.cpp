/*
 * Turns one DVR's editor rows into property-list rows and back. Each EditorRow maps to a field of
 * DvrEditorRows (rowText reads it, setRowText writes it), to a style word that sets how the list
 * edits it, and, for drop-down and check-list rows, to its choices in the current language.
 * dvrPropertyRows lists every row from Name to RateLimit. groupPropertyRows lists GroupRowOrder
 * and shows a value only where every DVR of the group has the same text. When a row is only shown,
 * its style keeps just the secret and MAC bits.
 */
#include "gui/config/DvrPageRows.h"

#include "directory/PeriodList.h"
#include "directory/SettingTexts.h"
#include "directory/SettingWords.h"
#include "lang/StringTable.h"

namespace kestrel::gui::config {

using directory::EditorRow;

namespace {

constexpr int TextNo = 20028, TextYes = 20029, TextManual = 20031, TextAutomatic = 20032, TextAll = 20062,
              TextEvent = 20063, TextManualRecord = 20064, TextDiskFull = 20066, TextExecutable = 20067;

// Free-text rows get limitedEdit with their maximum length, and optional Digits or Secret bits.
// Group and None get an empty style word. Every row not named here, such as AutoLogin, Backup,
// Range or BufferSize, falls to a drop-down.
std::uint32_t editStyle(EditorRow row)
{
    switch (row) {
    case EditorRow::Name:
    case EditorRow::Address:
        return style::limitedEdit(32);
    case EditorRow::Group:
        return 0;
    case EditorRow::Mac:
        return style::Mac;
    case EditorRow::LoginId:
        return style::limitedEdit(8);
    case EditorRow::Password:
        return style::limitedEdit(8, style::Secret);
    case EditorRow::Port:
        return style::limitedEdit(4, style::Digits);
    case EditorRow::Description:
        return style::limitedEdit(255);
    case EditorRow::DayOfWeek:
        return style::CheckList;
    case EditorRow::RateLimit:
        return style::limitedEdit(9, style::Digits);
    case EditorRow::None:
        return 0;
    default:
        return style::DropDown;
    }
}

/// While only shown, a row keeps the secret and MAC styles and nothing else.
std::uint32_t shownStyle(EditorRow row, bool editing)
{
    const std::uint32_t word = editStyle(row);
    // Example: Password while editing is limitedEdit(8, Secret); while only shown it is just
    // Secret, so the value stays masked but cannot be edited.
    return editing ? word : word & (style::Secret | style::Mac);
}

} // namespace

// The names keep the order of weekdayList, so entry k of the check list is weekday entry k.
QStringList weekdayNames(const lang::StringTable &texts)
{
    QStringList names;
    for (const directory::Weekday &d : directory::weekdayList(texts))
        names << d.text;
    return names;
}

QStringList choicesOf(EditorRow row, const lang::StringTable &texts)
{
    const auto t = [&texts](int id) { return texts.text(id); };
    switch (row) {
    case EditorRow::AutoLogin:
        return { t(TextYes), t(TextNo) };
    case EditorRow::Backup:
    case EditorRow::BackupEventLog:
        return { t(TextAutomatic), t(TextManual) };
    // The choices follow periodList's order, so a choice's index is its period's index.
    case EditorRow::Range: {
        QStringList list;
        for (const directory::Period &p : directory::periodList(texts))
            list << p.text;
        return list;
    }
    case EditorRow::DayOfWeek:
        // The check list's entries match the names weekdayText uses for the shown value.
        return weekdayNames(texts);
    case EditorRow::File:
        return { t(TextAll), t(TextEvent), t(TextManualRecord) };
    case EditorRow::FileDelete:
        return { t(TextAutomatic), t(TextManual), t(TextDiskFull) };
    case EditorRow::FileType:
        // The first choice comes from lk3Text, not from the string table.
        return { directory::lk3Text(), t(TextExecutable) };
    case EditorRow::BufferSize: {
        QStringList list;
        // One choice per BlockSizes entry, so choice k stands for block size k.
        for (int i = 0; i < static_cast<int>(directory::words::BlockSizes.size()); ++i)
            list << t(directory::words::blockSizeTextId(i));
        return list;
    }
    default:
        return {};
    }
}

QString rowText(const directory::DvrEditorRows &r, EditorRow row, const lang::StringTable &texts)
{
    switch (row) {
    case EditorRow::Name:
        return r.name;
    case EditorRow::Group:
        return r.group;
    case EditorRow::Address:
        return r.address;
    case EditorRow::Mac:
        return r.mac;
    case EditorRow::LoginId:
        return r.loginId;
    case EditorRow::Password:
        return r.password;
    case EditorRow::Port:
        return r.port;
    case EditorRow::Description:
        return r.description;
    case EditorRow::AutoLogin:
        return r.autoLogin;
    case EditorRow::Backup:
        return r.backup;
    case EditorRow::Range:
        return r.range;
    case EditorRow::DayOfWeek:
        // The shown text is built from the weekday marks, not from a stored string.
        return weekdayText(r.weekdays, weekdayNames(texts));
    case EditorRow::File:
        return r.file;
    case EditorRow::FileDelete:
        return r.fileDelete;
    case EditorRow::FileType:
        return r.fileType;
    case EditorRow::BackupEventLog:
        return r.backupEventLog;
    case EditorRow::BufferSize:
        return r.bufferSize;
    case EditorRow::RateLimit:
        return r.rateLimit;
    case EditorRow::None:
        break;
    }
    // None, and any value the switch does not name, gives an empty text.
    return {};
}

void setRowText(directory::DvrEditorRows &r, EditorRow row, const QString &text)
{
    switch (row) {
    case EditorRow::Name:
        r.name = text;
        break;
    case EditorRow::Group:
        r.group = text;
        break;
    case EditorRow::Address:
        r.address = text;
        break;
    case EditorRow::Mac:
        r.mac = text;
        break;
    case EditorRow::LoginId:
        r.loginId = text;
        break;
    case EditorRow::Password:
        r.password = text;
        break;
    case EditorRow::Port:
        r.port = text;
        break;
    case EditorRow::Description:
        r.description = text;
        break;
    case EditorRow::AutoLogin:
        r.autoLogin = text;
        break;
    case EditorRow::Backup:
        r.backup = text;
        break;
    case EditorRow::Range:
        r.range = text;
        break;
    case EditorRow::DayOfWeek:
        break; // the marks, not the text, hold the choice
    case EditorRow::File:
        r.file = text;
        break;
    case EditorRow::FileDelete:
        r.fileDelete = text;
        break;
    case EditorRow::FileType:
        r.fileType = text;
        break;
    case EditorRow::BackupEventLog:
        r.backupEventLog = text;
        break;
    case EditorRow::BufferSize:
        r.bufferSize = text;
        break;
    case EditorRow::RateLimit:
        r.rateLimit = text;
        break;
    case EditorRow::None:
        break;
    }
}

std::vector<PropertyRow> dvrPropertyRows(
    const directory::DvrEditorRows &rows, const lang::StringTable &texts, bool editing)
{
    std::vector<PropertyRow> out;
    // Relies on Name to RateLimit being contiguous in the enum, so a row's place in the list is
    // its offset from Name.
    for (int i = static_cast<int>(EditorRow::Name); i <= static_cast<int>(EditorRow::RateLimit); ++i) {
        const auto row = static_cast<EditorRow>(i);
        out.push_back({ directory::rowTitle(row, texts), rowText(rows, row, texts), shownStyle(row, editing) });
    }
    return out;
}

std::vector<PropertyRow> groupPropertyRows(const QString &group, const std::vector<directory::DvrEditorRows> &dvrs,
    const lang::StringTable &texts, bool editing, WeekdayMarks *marks)
{
    std::vector<PropertyRow> out;
    for (const EditorRow row : GroupRowOrder) {
        QString shared;
        // The "DVR Group" row always shows the group's name, even when the group has no DVRs.
        if (row == EditorRow::Group) {
            shared = group;
        } else if (!dvrs.empty()) {
            shared = rowText(dvrs.front(), row, texts);
            // Texts are compared, not fields. Example: two DVRs with Backup "Automatic" and
            // "Manual" leave the Backup row empty.
            for (const directory::DvrEditorRows &d : dvrs) {
                if (rowText(d, row, texts) != shared) {
                    shared.clear();
                    break;
                }
            }
        }
        out.push_back({ directory::rowTitle(row, texts), shared, shownStyle(row, editing) });
    }
    if (marks) {
        marks->fill(false);
        // out[4] is the DayOfWeek row, the fifth entry of GroupRowOrder. When all DVRs show the
        // same weekday text, the marks are the first DVR's; otherwise they stay all unchecked.
        if (!dvrs.empty() && !out[4].value.isEmpty())
            *marks = dvrs.front().weekdays;
    }
    return out;
}

} // namespace kestrel::gui::config
