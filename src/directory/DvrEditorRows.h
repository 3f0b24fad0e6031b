#pragma once

#include <QDate>
#include <QString>

#include <array>

namespace kestrel::directory {

/// The rows of a DVR's page in the editor, in their display order. A validation failure names
/// one of them so that the editor can select it.
enum class EditorRow {
    None = -1,
    Name = 0,
    Group,
    Address,
    Mac,
    LoginId,
    Password,
    Port,
    Description,
    AutoLogin,
    Backup,
    Range,
    DayOfWeek,
    File,
    FileDelete,
    FileType,
    BackupEventLog,
    BufferSize,
    RateLimit,
};

/// What the editor (or the command line) holds for one DVR: the text of every row, as the
/// operator sees it in the current language, the weekday marks of the "Day of Week" check list
/// (index 0 "All", 1 Sunday ... 7 Saturday) and the date picked for the range "User Select".
struct DvrEditorRows
{
    QString name;
    QString group;
    QString address;
    QString mac = QStringLiteral("000000");
    QString loginId;
    QString password;
    QString port;
    QString description;
    QString autoLogin;
    QString backup;
    QString range;
    std::array<bool, 8> weekdays{};
    QString file;
    QString fileDelete;
    QString fileType;
    QString backupEventLog;
    QString bufferSize;
    /// The copy rate limit in kbit/s as typed; empty or 0: none.
    QString rateLimit;
    QDate userDate;
};

} // namespace kestrel::directory
