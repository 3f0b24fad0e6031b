#pragma once

#include "backup/DvrIdentity.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace kestrel::lang {
class StringTable;
}
namespace kestrel::logs {
class ProgramLog;
}

namespace kestrel::backup {

class DiskTable;
class FileCatalogue;

/// Where a new copy goes: the first assigned disk with room, else room made by deleting this
/// DVR's oldest copies when its rules allow. Runs inside the copy start on the engine thread.
class BackupSpace
{
public:
    BackupSpace(DiskTable &disks, const logs::ProgramLog &log, const lang::StringTable &texts);

    /// The DVR whose copy is being placed.
    struct Request
    {
        DvrIdentity dvr;
        QString letters;           ///< DVR_MANAGER: assigned letters, ascending
        std::uint32_t backupWord = 0; ///< DVR_BACKUP ("File Delete" rule)
        std::int64_t needed = 0;   ///< bytes the new local file takes
        QString runningPath;       ///< local file of a copy still running (never deleted)
    };

    /// Root of the disk the copy goes to, or nothing ("no assigned backup disk, or not enough
    /// space"). Reads each candidate's space afresh.
    std::optional<QString> ChooseBackupDisk(const Request &request, FileCatalogue &catalogue);
    /// Deletes this DVR's oldest copies on its assigned disks until one of them can take the
    /// file; that disk's root, or nothing. Deletes nothing with "File Delete" = "Manual".
    std::optional<QString> FreeDiskSpace(const Request &request, FileCatalogue &catalogue);

    /// Whether `path` is one of this DVR's copies: <disk root>Backup/<MAC6>/<MAC6>_...
    static bool isCopyOf(const QString &path, const QString &root, const QString &mac6);
    /// Whether `path` may be deleted as one of this DVR's copies: a file named <MAC6>_... directly
    /// in <root>Backup/<MAC6>/ of one of `roots`, judged on canonical paths (so a linked
    /// directory cannot lead elsewhere), with no "." or ".." in the path as written, and not
    /// itself a symbolic link. Reads the file system; any thread.
    static bool isDeletableCopy(const QString &path, const QStringList &roots, const QString &mac6);

private:
    DiskTable &m_disks;
    const logs::ProgramLog &m_log;
    const lang::StringTable &m_texts;
};

} // namespace kestrel::backup
