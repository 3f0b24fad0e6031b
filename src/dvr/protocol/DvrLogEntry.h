#pragma once

#include "dvr/protocol/ByteOrder.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

namespace kestrel::dvr::protocol {

/// One entry of a DVR's system or event log (64 bytes on the wire): code, value, date and time
/// with milliseconds, and a text of up to 46 single-byte characters.
///
/// Three forms exist: the wire form of each generation (`fromWire`/`toWire`), and the normalised
/// 64-byte image that the log backup keeps in its download files (`normalisedImage`): 16-bit
/// numbers little-endian, each calendar value in the odd byte of its 16-bit slot (7, 9, 11, 13, 15).
struct DvrLogEntry
{
    static constexpr int TextSize = 46;
    static constexpr std::uint16_t CodeWithEscapes = 0x2113; ///< its text carries 0x10 escapes

    std::uint16_t code = 0;
    std::uint16_t value = 0;
    std::uint16_t year = 0; ///< four digits
    std::uint8_t month = 0; ///< 1..12
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint16_t msec = 0;
    QByteArray text; ///< up to its first NUL, at most 46 bytes

    /// Reads and normalises one wire entry: in the big-endian generation the 16-bit fields are
    /// big-endian (calendar values therefore already in the odd byte); in the little-endian one
    /// they are little-endian (calendar values in the even byte). For code 0x2113 every 0x10
    /// byte of the text is replaced by the byte two places on, followed by two blanks.
    static DvrLogEntry fromWire(const char *in, ByteOrder order);
    /// Writes the wire form of this generation (the DVR side).
    void toWire(char *out, ByteOrder order) const;

    QByteArray normalisedImage() const;
    /// Reads a normalised image; an all-zero entry when `image` is not 64 bytes.
    static DvrLogEntry fromNormalisedImage(QByteArrayView image);

    friend bool operator==(const DvrLogEntry &, const DvrLogEntry &) = default;
};

} // namespace kestrel::dvr::protocol
