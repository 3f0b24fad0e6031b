/*
 * Writes and reads the 8-byte message header and frames whole messages; encodeMessage puts the
 * header and the payload into one buffer through encodeInto.
 */
#include "dvr/protocol/MessageHeader.h"

#include <cstring>

namespace kestrel::dvr::protocol {

void MessageHeader::encodeInto(char *out, ByteOrder order) const
{
    // Command and status stay little-endian in both byte orders; only the length at offset 4
    // follows `order`.
    writeU16(out, command, ByteOrder::Little);
    writeU16(out + 2, status, ByteOrder::Little);
    writeU32(out + 4, length, order);
}

QByteArray MessageHeader::encode(ByteOrder order) const
{
    // Left uninitialised because encodeInto writes all 8 bytes.
    QByteArray out(sizes::Header, Qt::Uninitialized);
    encodeInto(out.data(), order);
    return out;
}

MessageHeader MessageHeader::decode(const char *in, ByteOrder order)
{
    // The caller must supply at least 8 readable bytes at `in`.
    MessageHeader h;
    h.command = readU16(in, ByteOrder::Little);
    h.status = readU16(in + 2, ByteOrder::Little);
    h.length = readU32(in + 4, order);
    return h;
}

QByteArray encodeMessage(Command command, std::uint16_t status, const QByteArray &payload, ByteOrder order)
{
    // Uninitialised is enough: the header fills bytes 0 to 7 and the payload copy fills the rest,
    // so every byte is written.
    QByteArray out(sizes::Header + payload.size(), Qt::Uninitialized);
    MessageHeader { static_cast<std::uint16_t>(command), status, static_cast<std::uint32_t>(payload.size()) }
        .encodeInto(out.data(), order);
    // Skipped for an empty payload, which leaves a header-only message with length 0.
    if (!payload.isEmpty())
        std::memcpy(out.data() + sizes::Header, payload.constData(), static_cast<size_t>(payload.size()));
    return out;
}

} // namespace kestrel::dvr::protocol
