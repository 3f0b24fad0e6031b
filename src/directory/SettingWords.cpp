/*
 * Looks up a block size in bytes by index; any index outside the eight entries gets
 * DefaultBlockSize.
 */
#include "directory/SettingWords.h"

namespace kestrel::directory::words {

std::int32_t blockSizeBytes(int index)
{
    if (index < 0 || index >= static_cast<int>(BlockSizes.size()))
        return DefaultBlockSize;
    return BlockSizes[static_cast<std::size_t>(index)];
}

} // namespace kestrel::directory::words
