#pragma once

#include <QByteArray>
#include <QString>

namespace kestrel::backup {

/// What kind of volume a backup disk is, as the disk lists show it.
enum class DriveType { Fixed, Removable, Remote, CdRom, RamDisk };

/// String number of the type's text ("Fixed drive", "Removable", ...).
int driveTypeTextId(DriveType type);

/// The type of a mounted volume from its file system type and device: network file systems are
/// remote, iso9660/udf a CD-ROM, tmpfs/ramfs a RAM disk; a block device whose disk says
/// "removable" in sysfs is removable; anything else is fixed. `sysfsRoot` is "/sys" except in tests.
DriveType driveTypeOf(const QByteArray &fileSystemType, const QByteArray &device,
                      const QString &sysfsRoot = QStringLiteral("/sys"));

/// File systems that never hold backups (kernel and container plumbing).
bool isPseudoFileSystem(const QByteArray &fileSystemType);

} // namespace kestrel::backup
