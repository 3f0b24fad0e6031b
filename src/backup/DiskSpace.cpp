/*
 * Reads file-system space with statvfs and converts the block counts to bytes and whole megabytes.
 */
#include "backup/DiskSpace.h"

#include <QFile>

#include <sys/statvfs.h>

namespace kestrel::backup {

DiskSpace readDiskSpace(const QString &path)
{
    DiskSpace s;
    struct statvfs v{};
    const QByteArray native = QFile::encodeName(path);
    // A path that encodes to nothing or a failed statvfs leaves every field zero and valid false.
    if (native.isEmpty() || ::statvfs(native.constData(), &v) != 0)
        return s;
    // f_frsize is the unit of the block counts; f_bsize stands in when it is zero.
    const std::uint64_t unit = v.f_frsize ? v.f_frsize : v.f_bsize;
    s.blockSize = static_cast<std::uint32_t>(unit);
    s.freeBlocks = v.f_bfree;
    s.totalBlocks = v.f_blocks;
    s.availableBytes = static_cast<std::uint64_t>(v.f_bavail) * unit;
    s.totalBytes = static_cast<std::uint64_t>(v.f_blocks) * unit;
    s.totalFreeBytes = static_cast<std::uint64_t>(v.f_bfree) * unit;
    s.freeMegabytes = static_cast<std::uint32_t>(s.totalFreeBytes >> 20);
    s.totalMegabytes = static_cast<std::uint32_t>(s.totalBytes >> 20);
    s.valid = true;
    return s;
}

} // namespace kestrel::backup
