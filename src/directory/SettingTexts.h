#pragma once

#include "directory/DvrEditorRows.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace kestrel::lang {
class StringTable;
}

namespace kestrel::directory {

/// The display texts of a DVR's two setting words.
struct SettingTexts
{
    QString backup;
    QString range;
    QString dayOfWeek;
    std::array<bool, 8> weekdays{}; ///< the check-list marks the mask stands for
    QString file;
    QString fileDelete;
    QString fileType;
    QString autoLogin;
    QString backupEventLog;
    QString bufferSize;
};

/// How several selected weekdays are shown: the first one (a DVR's own page) or all of them
/// joined by ", " (a group page and the tree's tooltip).
enum class WeekdayStyle { FirstDay, List };

/// Turns the setting words of a record into the texts of the current language. `time` is
/// DVR_TIME, shown (as a date in the user's locale) for the range "User Select".
SettingTexts decodeSettings(std::uint32_t backup, std::uint32_t config, const QDateTime &time,
                            const lang::StringTable &texts, WeekdayStyle style = WeekdayStyle::FirstDay);

/// The texts a new record starts with (the editor's defaults), in the current language.
DvrEditorRows defaultRows(const lang::StringTable &texts, const QString &group);

/// Builds DVR_BACKUP from the six backup rows. Texts are compared exactly with the current
/// language's. When the range text matches no entry (it shows a date), "User Select" is taken and
/// `*userTime` becomes the picked date at midnight.
std::uint32_t encodeBackup(const DvrEditorRows &rows, const lang::StringTable &texts, QDateTime *userTime);
/// Builds DVR_CONFIG from "Auto Login", "Backup Event Log" and "Buffer Size".
std::uint32_t encodeConfig(const DvrEditorRows &rows, const lang::StringTable &texts);

/// Row titles of the editor ("Name", "IP Address/Host Name", ...).
QString rowTitle(EditorRow row, const lang::StringTable &texts);

/// "LK3": the plain recording's type text (not a numbered text).
inline QString lk3Text() { return QStringLiteral("LK3"); }

} // namespace kestrel::directory
