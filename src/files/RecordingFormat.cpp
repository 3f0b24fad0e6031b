// Encoding of recording headers and index blocks, used by every producer of recordings (the test
// and simulator generator, the hand-made fixtures of the reader tests).
#include "files/RecordingFormat.h"

#include <algorithm>
#include <cstring>

namespace kestrel::files {

// Assembles four bytes into a 32-bit number in either order. For example, bytes 01 02 03 04 give
// 0x04030201 little-endian and 0x01020304 big-endian.
std::uint32_t load32(const std::byte *p, bool littleEndian)
{
    const auto b = [p](int i) { return std::uint32_t(std::to_integer<std::uint8_t>(p[i])); };
    return littleEndian ? b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24 : b(3) | b(2) << 8 | b(1) << 16 | b(0) << 24;
}

// The two-byte counterpart of load32. For example, bytes 12 34 give 0x3412 little-endian and
// 0x1234 big-endian.
std::uint16_t load16(const std::byte *p, bool littleEndian)
{
    const auto b = [p](int i) { return std::uint16_t(std::to_integer<std::uint8_t>(p[i])); };
    return std::uint16_t(littleEndian ? b(0) | b(1) << 8 : b(1) | b(0) << 8);
}

// The inverse of load32: byte i takes bits from shift 8*i in little-endian order, or 8*(3-i) in
// big-endian order.
void store32(std::byte *p, std::uint32_t v, bool littleEndian)
{
    for (int i = 0; i < 4; ++i) {
        const int shift = littleEndian ? 8 * i : 8 * (3 - i);
        p[i] = std::byte((v >> shift) & 0xFF);
    }
}

void store16(std::byte *p, std::uint16_t v, bool littleEndian)
{
    p[littleEndian ? 0 : 1] = std::byte(v & 0xFF);
    p[littleEndian ? 1 : 0] = std::byte(v >> 8);
}

namespace {

// Copies at most TextFieldSize Latin-1 bytes and writes no terminator. A 16-character text fills
// the field completely; a shorter one leaves the rest of the zero-initialised field as zeros.
void putText(std::byte *p, const QString &text)
{
    const QByteArray bytes = text.toLatin1().left(int(format::TextFieldSize));
    std::memcpy(p, bytes.constData(), std::size_t(bytes.size()));
}

// Keeps only the low eight bits of v, so 300 becomes 44 and -1 becomes 0xFF.
std::byte u8(int v)
{
    return std::byte(std::uint8_t(v));
}

} // namespace

std::array<std::byte, format::HeaderSize> encodeHeader(const RecordingHeader &h)
{
    using namespace format;
    std::array<std::byte, HeaderSize> out {};
    out[HSystemId] = u8(h.systemId);
    // Only the low nibble is kept, so 16 channels are stored as 0; the reader maps 0 back to 16.
    out[HChannels] = u8(h.channels & 0xF);
    out[HFirmware3] = u8(h.firmware[2]);
    // Packs the first and second firmware numbers into one byte as high and low nibbles. Firmware
    // {1, 2, 3} gives 0x12 here and 3 in HFirmware3.
    out[HFirmware12] = u8((h.firmware[0] & 0xF) << 4 | (h.firmware[1] & 0xF));
    for (std::size_t i = 0; i < 3; ++i)
        out[HMac + i] = std::byte(h.mac[i]);
    putText(&out[HName], h.systemName);
    for (std::size_t c = 0; c < ChannelSlots; ++c) {
        const ChannelSettings &s = h.channel[c];
        putText(&out[HLabels + c * TextFieldSize], s.label);
        out[HEvent + c] = std::byte(s.event);
        out[HResolution + c] = std::byte(s.resolution);
        out[HCompression + c] = std::byte(s.compression);
        out[HFrameRate + c] = std::byte(s.frameRate);
        out[HAudio + c] = std::byte(s.audioInput);
        out[HPreRecord + c] = std::byte(s.preRecord);
    }
    // This must come after the channel loop. Channel 1's resolution is stored in the same byte as
    // the NTSC bit, so the loop would otherwise overwrite the flag.
    if (h.ntsc)
        out[HResolution] |= std::byte(NtscBit);
    else
        out[HResolution] &= ~std::byte(NtscBit);
    // Little-endian files count years from 1900 and months from 0; the DVR's own big-endian form
    // counts from 1970 and 1.
    out[HYear] = u8(h.littleEndian ? h.year - 1900 : h.year - 1970);
    // March is stored as 2 in little-endian files and 3 in big-endian ones. The year 2007 is
    // stored as 107 and 37 respectively.
    out[HMonth] = u8(h.littleEndian ? h.month - 1 : h.month);
    out[HDay] = u8(h.day);
    out[HHour] = u8(h.hour);
    out[HLanguage] = u8(h.language);
    out[HByteOrder] = u8(h.littleEndian ? 1 : 0);
    return out;
}

std::vector<std::byte> encodeIndexBlock(bool littleEndian, std::uint32_t previous, std::uint32_t running,
    std::uint32_t timeBase, std::span<const IndexSlot> slots)
{
    // n counts the frame slots plus the trailer slot. Three slots give n = 4, a 32 + 16 = 48-byte
    // block and a trailer count of 12, which is 48 / 4.
    const std::uint32_t n = std::uint32_t(slots.size() + 1);
    std::vector<std::byte> out(indexBlockSize(slots.size()));
    std::byte *p = out.data();
    store32(p + 0, previous, littleEndian);
    store32(p + 4, n, littleEndian);
    store32(p + 8, running, littleEndian);
    store32(p + 12, timeBase, littleEndian);
    p += format::BlockHeadSize;
    for (const IndexSlot &s : slots) {
        p[0] = std::byte(s.type);
        p[1] = std::byte(s.offset);
        // The length is stored in 4-byte units and capped at 0xFFFF units. A 1000-byte frame is
        // stored as 250.
        store16(p + 2, std::uint16_t(std::min<std::uint32_t>(s.length / 4, 0xFFFF)), littleEndian);
        p += format::SlotSize;
    }
    // The trailer occupies the slot after the last frame. Its marker's type byte, 0xFF, is what
    // the reader checks to recognise the last slot.
    store16(p, format::TrailerMarker, littleEndian);
    store16(p + 2, std::uint16_t(n + format::TrailerCountExtra), littleEndian);
    return out;
}

} // namespace kestrel::files
