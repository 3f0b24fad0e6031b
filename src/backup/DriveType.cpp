/*
 * Classifies a mounted volume in a fixed order: network file system names first, then optical and
 * RAM file systems, then a block device's removable flag in sysfs, read from the partition's own
 * entry or its parent disk's; anything else is fixed. It also maps each type to its text number
 * and recognises pseudo file systems by exact name.
 */
#include "backup/DriveType.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kestrel::backup {

int driveTypeTextId(DriveType type)
{
    switch (type) {
    case DriveType::CdRom: return 20081;
    case DriveType::Removable: return 20082;
    case DriveType::Fixed: return 20083;
    case DriveType::Remote: return 20084;
    case DriveType::RamDisk: return 20085;
    }
    // Reached only for a value outside the named enumerators; it falls back to the Fixed text
    // number.
    return 20083;
}

namespace {

bool readsOne(const QString &path)
{
    QFile f(path);
    // True only if the file opens and its first bytes, trimmed of whitespace, are exactly "1"; a
    // missing file counts as not removable.
    return f.open(QIODevice::ReadOnly) && f.read(8).trimmed() == "1";
}

} // namespace

DriveType driveTypeOf(const QByteArray &fs, const QByteArray &device, const QString &sysfsRoot)
{
    static const QByteArray remote[] = {"nfs",  "nfs4",  "cifs",       "smb3",       "smbfs", "fuse.sshfs",
                                        "sshfs", "9p",   "afs",        "ceph",       "glusterfs", "fuse.glusterfs",
                                        "davfs", "fuse.davfs2", "fuse.rclone", "fuse.s3fs", "lustre"};
    for (const QByteArray &r : remote) {
        if (fs == r)
            return DriveType::Remote;
    }
    if (fs == "iso9660" || fs == "udf")
        return DriveType::CdRom;
    if (fs == "tmpfs" || fs == "ramfs")
        return DriveType::RamDisk;
    // A source outside /dev, such as a bind mount's directory, cannot be looked up in sysfs and
    // counts as fixed.
    if (!device.startsWith("/dev/"))
        return DriveType::Fixed;
    // /dev/sdb1 → /sys/class/block/sdb1; a partition's "removable" lives on its parent disk.
    const QString name = QFileInfo(QString::fromLocal8Bit(device)).canonicalFilePath().section(u'/', -1);
    // canonicalFilePath resolves links such as /dev/disk/by-label entries and is empty when the
    // path does not exist, so the given device's last segment is used instead.
    const QString base = name.isEmpty() ? QString::fromLocal8Bit(device).section(u'/', -1) : name;
    if (base.startsWith(QLatin1String("sr")))
        return DriveType::CdRom;
    const QString entry = sysfsRoot + QStringLiteral("/class/block/") + base;
    if (readsOne(entry + QStringLiteral("/removable")))
        return DriveType::Removable;
    if (QFileInfo::exists(entry + QStringLiteral("/partition"))) {
        // The partition's sysfs entry resolves into its disk's directory, so dropping the last
        // segment gives the disk, e.g. .../sdb/sdb1 becomes .../sdb.
        const QString parent = QFileInfo(entry).canonicalFilePath().section(u'/', 0, -2);
        if (readsOne(parent + QStringLiteral("/removable")))
            return DriveType::Removable;
    }
    return DriveType::Fixed;
}

bool isPseudoFileSystem(const QByteArray &fs)
{
    static const QByteArray pseudo[] = {"proc",     "sysfs",     "devtmpfs",  "devpts",   "cgroup",     "cgroup2",
                                        "securityfs", "pstore",  "debugfs",   "tracefs",  "bpf",        "mqueue",
                                        "hugetlbfs", "fusectl",  "configfs",  "binfmt_misc", "autofs",  "efivarfs",
                                        "nsfs",     "rpc_pipefs", "squashfs", "selinuxfs", "fuse.portal",
                                        "fuse.gvfsd-fuse"};
    for (const QByteArray &p : pseudo) {
        if (fs == p)
            return true;
    }
    return false;
}

} // namespace kestrel::backup
