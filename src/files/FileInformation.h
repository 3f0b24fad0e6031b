#pragma once

#include "files/RecordingFormat.h"

#include <QString>

#include <array>
#include <cstdint>

namespace kestrel::files {

/// What the file information shows of an opened recording: the header in domain terms and what
/// the index says about the recorded times. Filled by RecordingReader.
struct FileInformation
{
    int systemId = 0;
    int channelCount = 0; ///< 1 to 16 (a header nibble of 0 means 16)
    int modelVariant = 0; ///< (channels / 4) mod 4: 4 channels 1, 8 channels 2, 16 channels 0
    std::array<int, 3> version {}; ///< firmware first, second, third number
    std::array<std::uint8_t, 6> mac {}; ///< vendor prefix 02-7E-91 then header bytes 4 to 6
    int languageCode = 0;
    bool ntsc = false;
    QString systemName;
    int year = 0, month = 0, day = 0, hour = 0; ///< month 1-12 when the header is sound
    int firstTime = 0; ///< seconds within the hour of the first index record
    int lastTime = 0; ///< seconds within the hour of the last index record
    std::uint16_t videoChannelMask = 0; ///< channels with at least one video frame
    std::uint16_t audioMask = 0; ///< audio inputs with at least one audio frame
    std::array<ChannelSettings, format::ChannelSlots> channel {}; ///< settings and camera label per channel
    /// One bit per 30 seconds of the hour, 15 bytes per channel, least significant bit first.
    std::array<std::uint8_t, format::ChannelSlots * format::BitmapBytesPerChannel> recorded {};
    std::array<std::uint8_t, format::ChannelSlots * format::BitmapBytesPerChannel> event {};

    // Counts from the index (not shown by the dialog; for the command line and the tests).
    std::array<std::uint64_t, format::ChannelSlots> videoFrames {};
    std::array<std::uint64_t, format::ChannelSlots> audioFrames {}; ///< per audio input
    std::array<std::uint64_t, format::ChannelSlots> auxiliaryFrames {};
    std::uint64_t dataFrames = 0;
    std::uint64_t indexBlocks = 0;
    bool littleEndian = false;
    std::uint64_t recordingOffset = 0; ///< where the recording starts in the file (self-playing files)
    std::uint64_t extraDataSize = 0;

    int firstMinute() const { return firstTime / 60; }
    int firstSecond() const { return firstTime % 60; }
    int lastMinute() const { return lastTime / 60; }
    int lastSecond() const { return lastTime % 60; }
    /// Whether 30-second column `column` (0-119) of `channel` holds a video frame / an event frame.
    bool isRecorded(int channel, int column) const { return bit(recorded, channel, column); }
    bool isEvent(int channel, int column) const { return bit(event, channel, column); }

private:
    template<typename Bitmap> static bool bit(const Bitmap &map, int channel, int column)
    {
        if (channel < 0 || channel >= format::ChannelSlots || column < 0 || column >= format::BitmapColumns)
            return false;
        return map[std::size_t(channel * format::BitmapBytesPerChannel + column / 8)] >> (column % 8) & 1;
    }
};

} // namespace kestrel::files
