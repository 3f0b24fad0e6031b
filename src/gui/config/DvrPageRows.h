#pragma once

#include "directory/DvrEditorRows.h"
#include "gui/config/PropertyListModel.h"
#include "gui/config/WeekdayMarks.h"

#include <QStringList>

#include <iterator>
#include <vector>

namespace kestrel::lang {
class StringTable;
}

namespace kestrel::gui::config {

/// The rows a group shows, in order (after the first, "DVR Group", the group's shared settings).
inline constexpr directory::EditorRow GroupRowOrder[] = {
    directory::EditorRow::Group,
    directory::EditorRow::AutoLogin,
    directory::EditorRow::Backup,
    directory::EditorRow::Range,
    directory::EditorRow::DayOfWeek,
    directory::EditorRow::File,
    directory::EditorRow::FileDelete,
    directory::EditorRow::FileType,
    directory::EditorRow::BackupEventLog,
    directory::EditorRow::BufferSize,
};

/// The texts of the eight "Day of Week" entries ("All", "Sunday" ... "Saturday").
QStringList weekdayNames(const lang::StringTable &texts);

/// The choices of a drop-down or check-list row of the DVR page, in the current language.
QStringList choicesOf(directory::EditorRow row, const lang::StringTable &texts);

/// The editor's rows of one DVR as property rows, in EditorRow order: editable with their style
/// words, or read-only (only the secret and MAC styles kept) when `editing` is false.
std::vector<PropertyRow> dvrPropertyRows(
    const directory::DvrEditorRows &rows, const lang::StringTable &texts, bool editing);

/// A group's rows: its name, then each setting that all its DVRs share, or empty where they
/// differ. `*marks` receives the weekday marks the group starts from: those of its first DVR,
/// or none checked when the DVRs' weekday texts differ.
std::vector<PropertyRow> groupPropertyRows(const QString &group, const std::vector<directory::DvrEditorRows> &dvrs,
    const lang::StringTable &texts, bool editing, WeekdayMarks *marks);

/// The text of one row out of the editor's rows, and writing it back.
QString rowText(const directory::DvrEditorRows &rows, directory::EditorRow row, const lang::StringTable &texts);
void setRowText(directory::DvrEditorRows &rows, directory::EditorRow row, const QString &text);

} // namespace kestrel::gui::config
