#pragma once

#include "dvr/protocol/ByteOrder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>

namespace kestrel::dvr::protocol {

/// The login reply of a DVR (and the reply of a login refresh): who the DVR is and how it speaks.
/// The client keeps the first 512 bytes, zero-filled beyond what arrived; `raw` holds them as
/// received, the fields below are decoded from them.
struct DvrLoginInfo
{
    static constexpr std::uint16_t CapabilityLogs = 0x0004; ///< log download supported
    static constexpr std::uint16_t CapabilityLiveness = 0x0040; ///< information and status requests

    std::uint16_t modelCode = 0; ///< offset 0, always big-endian: model index << 8 | variant << 2
    std::uint8_t firmware = 0; ///< offset 2: major << 4 | minor
    std::uint8_t systemId = 0; ///< offset 3
    std::array<std::uint8_t, 3> mac {}; ///< offsets 4..6: last three bytes of the Ethernet address
    QByteArray title; ///< offset 8, NUL-terminated within 16 bytes
    std::uint8_t videoStandard = 0; ///< offset 281: non-zero NTSC
    std::uint16_t capabilities = 0; ///< offset 282
    std::uint16_t channelMask284 = 0;
    std::uint16_t channelMask286 = 0;
    std::uint8_t patch = 0; ///< offset 289: firmware patch number
    std::uint16_t channelMask290 = 0;
    std::uint8_t generation = 0; ///< offset 294: non-zero = little-endian generation
    QByteArray raw; ///< the 512 bytes as received (zero-filled)

    int modelIndex() const { return modelCode >> 8; }
    int modelVariant() const { return (modelCode >> 2) & 0x3; }
    int firmwareMajor() const { return firmware >> 4; }
    int firmwareMinor() const { return firmware & 0x0F; }
    bool hasCapability(std::uint16_t flag) const { return (capabilities & flag) != 0; }
    /// The byte order of the rest of the connection.
    ByteOrder byteOrder() const { return generation != 0 ? ByteOrder::Little : ByteOrder::Big; }

    /// "0A1B2C": the three MAC bytes in upper-case hexadecimal; names the DVR's tables and files.
    QString mac6() const;
    /// "02-7E-91-0A-1B-2C": the full Ethernet address.
    QString macText() const;
    /// The title as text (single-byte characters).
    QString titleText() const;

    /// Decodes a reply payload: the generation byte decides how the 16-bit fields are read (the
    /// model code is big-endian in both generations). A short payload leaves the rest zero, so a
    /// reply shorter than 295 bytes means the big-endian generation.
    static DvrLoginInfo decode(QByteArrayView payload);
    /// The 512-byte reply payload for these fields, in the byte order of `generation` (DVR side).
    QByteArray encode() const;
};

} // namespace kestrel::dvr::protocol
