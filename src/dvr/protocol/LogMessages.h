#pragma once

#include "dvr/protocol/ByteOrder.h"
#include "dvr/protocol/DvrLogEntry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <cstdint>
#include <optional>

namespace kestrel::dvr::protocol {

/// Request of the system or event log: positions and counts in units of 8 entries. First 0 and
/// 0 units asks for the total only.
struct LogRequest
{
    std::uint32_t firstUnit = 0;
    std::uint32_t units = 0;
    QByteArray encode(ByteOrder order) const;
    static std::optional<LogRequest> decode(QByteArrayView payload, ByteOrder order);
};

/// Reply of a log request: echo of the position, the total number of entries in the DVR's ring,
/// then the entries.
struct LogPageReply
{
    /// Bit 7 of byte 16 of the first entry as sent: the DVR's mark that its ring has wrapped.
    static constexpr std::uint8_t WrappedMark = 0x80;

    std::uint32_t firstUnit = 0;
    std::uint32_t units = 0;
    std::uint32_t total = 0;
    bool wrappedMark = false; ///< read from the first entry present, before normalisation
    /// The whole entries present in the payload, normalised. In big-endian order the mark is
    /// removed from the first entry's milliseconds (it is their top bit there).
    QList<DvrLogEntry> entries;

    /// The DVR side. `wrappedMark` sets bit 7 of byte 16 of the first entry.
    QByteArray encode(ByteOrder order) const;
    static std::optional<LogPageReply> decode(QByteArrayView payload, ByteOrder order);
};

} // namespace kestrel::dvr::protocol
