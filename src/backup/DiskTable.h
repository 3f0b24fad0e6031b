#pragma once

#include "backup/DiskSpace.h"
#include "backup/DriveType.h"

#include <QByteArray>
#include <QChar>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kestrel::store {
class Database;
class DatabaseFiles;
} // namespace kestrel::store

namespace kestrel::backup {

/// One backup disk: a mounted volume or a folder the operator added, known by its letter.
struct BackupDisk
{
    QChar letter;
    QString root;       ///< path ending with '/'; copies go to root + "Backup/<MAC6>/"
    bool folder = false; ///< added by the operator (else a mounted volume)
    QString volumeRoot; ///< mount point holding the root
    DriveType type = DriveType::Fixed;
    bool present = false; ///< mounted (a folder: its volume is mounted and it is a directory)
    DiskSpace space;      ///< as last read
};

/// The backup disks: every usable mounted volume and every folder the operator added, each with
/// a letter C..Z. The letters are kept in the table BACKUP_DISK of the DVR database
/// (DISK_LETTER, DISK_PATH, DISK_KIND 1 volume / 2 folder, DISK_VOLUME), so that a letter
/// assigned to DVRs always means the same place, across restarts and while a disk is away.
///
/// Used on the engine thread. A new volume takes the lowest letter never given before; a removed
/// entry frees its letter.
class DiskTable
{
public:
    struct MountedVolume
    {
        QString root;
        QByteArray fileSystemType;
        QByteArray device;
    };
    using VolumeSource = std::function<std::vector<MountedVolume>()>;
    using SpaceReader = std::function<DiskSpace(const QString &root)>;

    static constexpr const char *TableName = "BACKUP_DISK";
    /// Which file holds the letter table: the DVR database, or the configuration dialog's working
    /// copy of it (whose changes become live only with the dialog's OK).
    enum class Target { Live, WorkingCopy };

    /// The system's mounted volumes, pseudo file systems left out.
    static std::vector<MountedVolume> systemVolumes();

    explicit DiskTable(const store::DatabaseFiles &files, VolumeSource volumes = &DiskTable::systemVolumes,
                       QString sysfsRoot = QStringLiteral("/sys"), SpaceReader space = &readDiskSpace,
                       Target target = Target::Live);

    /// Re-reads the mounted volumes and the letter table, gives new volumes letters, updates
    /// presence, types and space.
    void refresh();

    /// Every disk by letter, present or not.
    const std::vector<BackupDisk> &disks() const { return m_disks; }
    const BackupDisk *find(QChar letter) const;
    /// The disk whose root is the longest prefix of `path`, if any.
    const BackupDisk *diskOfPath(const QString &path) const;
    /// Reads the disk's space now and keeps it; invalid when absent.
    DiskSpace readSpace(QChar letter);

    /// Adds an existing directory as a backup disk (or returns the letter it already has).
    std::optional<QChar> addFolder(const QString &path, QString *error = nullptr);
    /// Forgets a disk and frees its letter (a mounted volume comes back with a new letter at
    /// the next refresh).
    bool remove(QChar letter);

private:
    store::Database open() const;
    bool saveNew(const BackupDisk &disk) const;
    std::optional<QChar> freeLetter() const;
    QString volumeRootOf(const QString &path, const std::vector<MountedVolume> &volumes) const;

    const store::DatabaseFiles &m_files;
    VolumeSource m_volumes;
    QString m_sysfsRoot;
    SpaceReader m_space;
    Target m_target;
    std::vector<BackupDisk> m_disks;
    std::vector<MountedVolume> m_mounted;
};

/// `path` with a trailing '/', cleaned ("/a//b/../c" → "/a/c/").
QString diskRootForm(const QString &path);

} // namespace kestrel::backup
