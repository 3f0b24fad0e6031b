/*
 * Writes and parses the 16-byte picture head that FramePictures.h lays out, with every number
 * little-endian.
 */
#include "files/FramePictures.h"

#include <cstring>

namespace kestrel::files::picturepayload {

namespace {
constexpr char Tag[4] = { 'K', 'P', 'I', 'C' };

std::uint32_t loadLe(const std::byte *p, int bytes)
{
    std::uint32_t v = 0;
    // Runs from the last byte down, so p[0] ends least significant: bytes 0x10 0x02 give 0x0210.
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | std::uint32_t(p[i]);
    return v;
}
} // namespace

void writeHead(std::span<std::byte, HeadSize> head, std::uint32_t length, int channel, int time)
{
    // Zeroing first leaves the reserved bytes 9 and 12 to 15 at zero; the channel keeps its low 4
    // bits and the time its low 16.
    std::memset(head.data(), 0, HeadSize);
    std::memcpy(head.data(), Tag, 4);
    for (int i = 0; i < 4; ++i)
        head[std::size_t(4 + i)] = std::byte(length >> (8 * i) & 0xFF);
    head[8] = std::byte(channel & 0xF);
    head[10] = std::byte(time & 0xFF);
    head[11] = std::byte(time >> 8 & 0xFF);
}

std::optional<Picture> find(std::span<const std::byte> payload)
{
    if (payload.size() < HeadSize || std::memcmp(payload.data(), Tag, 4) != 0)
        return std::nullopt;
    const std::uint32_t length = loadLe(payload.data() + 4, 4);
    // A zero length counts as no picture; the size was checked above, so the subtraction cannot
    // wrap.
    if (length == 0 || length > payload.size() - HeadSize)
        return std::nullopt;
    return Picture { payload.subspan(HeadSize, length), int(payload[8]) & 0xF, int(loadLe(payload.data() + 10, 2)) };
}

} // namespace kestrel::files::picturepayload
