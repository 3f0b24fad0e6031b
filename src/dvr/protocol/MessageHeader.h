#pragma once

#include "dvr/protocol/ByteOrder.h"
#include "dvr/protocol/Command.h"

#include <QByteArray>

#include <cstdint>

namespace kestrel::dvr::protocol {

/// The 8 bytes in front of every message in both directions: command and status are always
/// little-endian; only the payload length follows the connection's byte order.
struct MessageHeader
{
    std::uint16_t command = 0;
    std::uint16_t status = 0;
    std::uint32_t length = 0;

    /// The 8 header bytes.
    QByteArray encode(ByteOrder order) const;
    void encodeInto(char *out, ByteOrder order) const;
    /// Reads 8 bytes at `in`.
    static MessageHeader decode(const char *in, ByteOrder order);
};

/// Header and payload of a whole message, ready to send.
QByteArray encodeMessage(Command command, std::uint16_t status, const QByteArray &payload, ByteOrder order);
inline QByteArray encodeMessage(Command command, const QByteArray &payload, ByteOrder order)
{
    return encodeMessage(command, 0, payload, order);
}

} // namespace kestrel::dvr::protocol
