#pragma once

#include <QString>

#include <cstdint>

namespace kestrel::backup {

/// The space of a backup disk, read afresh whenever a copy needs to know it.
struct DiskSpace
{
    std::uint32_t freeMegabytes = 0;  ///< total free bytes >> 20
    std::uint32_t totalMegabytes = 0; ///< total bytes >> 20
    std::uint32_t blockSize = 0;
    std::uint64_t freeBlocks = 0;
    std::uint64_t totalBlocks = 0;
    std::uint64_t availableBytes = 0; ///< free bytes this program may write (what a copy can use)
    std::uint64_t totalBytes = 0;
    std::uint64_t totalFreeBytes = 0; ///< including the blocks reserved for the superuser
    bool valid = false;
};

/// Reads the space of the file system holding `path`; `valid` is false when it cannot be read.
DiskSpace readDiskSpace(const QString &path);

} // namespace kestrel::backup
