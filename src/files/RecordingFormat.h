#pragma once

#include <QDate>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kestrel::files {

/// Layout constants of a DVR recording (".lk3"), shared by the reader, the generator and the
/// self-playing container code. Positions are relative to the start of the recording unless a
/// name says otherwise.
namespace format {
inline constexpr std::size_t HeaderSize = 512;
inline constexpr std::size_t BlockHeadSize = 32;
inline constexpr std::size_t SlotSize = 4;
inline constexpr std::uint32_t FirstBlockPrevious = 512; ///< "previous block" of the first index block
inline constexpr std::uint16_t TrailerMarker = 0xFFFF;
inline constexpr std::uint32_t TrailerCountExtra = 8; ///< trailer count = n + 8 (block length in 4-byte units)
inline constexpr int ChannelSlots = 16;
inline constexpr int SecondsPerHour = 3600;
inline constexpr int BitmapColumns = 120; ///< one bit per 30 seconds
inline constexpr int BitmapBytesPerChannel = 15;
inline constexpr std::uint32_t MaxFrameLength = 0xFFFF * 4;

// Self-playing container ("MZ"/"ZM" executable in front of the recording).
inline constexpr std::size_t ContainerProbeSize = 64;
inline constexpr std::size_t ExeLengthOffset = 0x1C; ///< player length, or the marker below
inline constexpr std::uint32_t ExeExtendedMarker = 0x77ABBA77;
inline constexpr std::size_t ExeExtendedOffsetField = 0x2C;
inline constexpr std::size_t ExeExtendedTailField = 0x38;

// Header offsets.
inline constexpr std::size_t HSystemId = 0, HChannels = 1, HFirmware3 = 2, HFirmware12 = 3, HMac = 4, HName = 8,
                             HLabels = 24, HEvent = 280, HResolution = 296, HCompression = 312, HFrameRate = 328,
                             HAudio = 360, HYear = 376, HMonth = 377, HDay = 378, HHour = 379, HLanguage = 382,
                             HPreRecord = 384, HByteOrder = 400;
inline constexpr std::size_t TextFieldSize = 16;
inline constexpr std::uint8_t NtscBit = 0x10; ///< in the resolution byte of channel 1
inline constexpr std::uint8_t NoAudio = 0xFF;
} // namespace format

/// What a frame type byte says about its frame.
enum class FrameKind : std::uint8_t { Video, Audio, Auxiliary, Data };

/// Frame type bytes: low nibble the channel (or audio input), high nibble the kind.
namespace frametype {
constexpr FrameKind kindOf(std::uint8_t type)
{
    const std::uint8_t high = type >> 4;
    if (high == 0xB)
        return FrameKind::Auxiliary;
    if (high == 0xD)
        return FrameKind::Data;
    if (high & 0x8)
        return FrameKind::Audio;
    return FrameKind::Video;
}
/// A video frame recorded because of an event (high nibble 0x2 to 0x7).
constexpr bool isEventVideo(std::uint8_t type)
{
    return kindOf(type) == FrameKind::Video && (type & 0x60) != 0;
}
constexpr std::uint8_t video(int channel, bool event)
{
    return std::uint8_t((event ? 0x20 : 0x00) | (channel & 0xF));
}
constexpr std::uint8_t audio(int input)
{
    return std::uint8_t(0x80 | (input & 0xF));
}
constexpr std::uint8_t auxiliary(int channel)
{
    return std::uint8_t(0xB0 | (channel & 0xF));
}
constexpr std::uint8_t data()
{
    return 0xD0;
}
} // namespace frametype

/// Settings of one channel as the header stores them (codes of the value tables).
struct ChannelSettings
{
    std::uint8_t event = 0;
    std::uint8_t resolution = 1;
    std::uint8_t compression = 0;
    std::uint8_t frameRate = 120;
    std::uint8_t audioInput = format::NoAudio; ///< 0xFF none, otherwise input number - 1
    std::uint8_t preRecord = 0;
    QString label;

    bool operator==(const ChannelSettings &) const = default;
};

/// The 512-byte recording header in domain terms.
struct RecordingHeader
{
    int systemId = 5;
    int channels = 4; ///< 1 to 16 (16 is stored as nibble 0)
    std::array<int, 3> firmware { 1, 0, 0 }; ///< first, second, third number
    std::array<std::uint8_t, 3> mac {}; ///< last three bytes of the Ethernet address
    QString systemName;
    std::array<ChannelSettings, format::ChannelSlots> channel {};
    bool ntsc = false;
    int year = 2007, month = 3, day = 1, hour = 0; ///< month 1-12
    int language = 0;
    bool littleEndian = false; ///< byte-order flag (non-zero header byte 400)

    bool operator==(const RecordingHeader &) const = default;
};

/// The 512 header bytes for `header`.
std::array<std::byte, format::HeaderSize> encodeHeader(const RecordingHeader &header);

/// One frame entry of an index block as written.
struct IndexSlot
{
    std::uint8_t type = 0;
    std::uint8_t offset = 0; ///< seconds added to the block's time base
    std::uint32_t length = 0; ///< bytes, a multiple of 4, at most MaxFrameLength
};

/// The bytes of one index block: head, the frame slots, and the trailer.
/// `running` counts every slot up to and including this block's trailer.
std::vector<std::byte> encodeIndexBlock(bool littleEndian, std::uint32_t previous, std::uint32_t running,
    std::uint32_t timeBase, std::span<const IndexSlot> slots);

/// Length of an index block with `frames` frame slots.
constexpr std::uint64_t indexBlockSize(std::uint64_t frames)
{
    return format::BlockHeadSize + (frames + 1) * format::SlotSize;
}

/// Byte order helpers for the file's numbers.
std::uint32_t load32(const std::byte *p, bool littleEndian);
std::uint16_t load16(const std::byte *p, bool littleEndian);
void store32(std::byte *p, std::uint32_t v, bool littleEndian);
void store16(std::byte *p, std::uint16_t v, bool littleEndian);

} // namespace kestrel::files
