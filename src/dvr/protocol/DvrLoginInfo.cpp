/*
 * Decodes and encodes the 512-byte login reply. decode keeps a zero-filled copy in raw and reads
 * the generation byte first, because it sets the byte order of every 16-bit field except the model
 * code. encode starts from raw when it has the full size, so bytes that no field covers go back
 * out unchanged, and then writes each field over them.
 */
#include "dvr/protocol/DvrLoginInfo.h"

#include "dvr/protocol/Command.h"

#include <algorithm>
#include <cstring>

namespace kestrel::dvr::protocol {

namespace {
constexpr int TitleOffset = 8;
constexpr int TitleSize = 16;
} // namespace

QString DvrLoginInfo::mac6() const
{
    return QString::asprintf("%02X%02X%02X", mac[0], mac[1], mac[2]);
}

QString DvrLoginInfo::macText() const
{
    // The first three bytes are fixed text; only the last three come from the reply.
    return QString::asprintf("02-7E-91-%02X-%02X-%02X", mac[0], mac[1], mac[2]);
}

QString DvrLoginInfo::titleText() const
{
    return QString::fromLatin1(title);
}

DvrLoginInfo DvrLoginInfo::decode(QByteArrayView payload)
{
    DvrLoginInfo info;
    // A short payload leaves the tail zero, so fields past its end decode as 0; bytes beyond 512
    // are dropped.
    info.raw = QByteArray(sizes::LoginInfo, '\0');
    std::memcpy(info.raw.data(), payload.constData(),
        static_cast<size_t>(std::min<qsizetype>(payload.size(), sizes::LoginInfo)));
    const char *p = info.raw.constData();
    // Must be read before byteOrder() below, which depends on this member.
    info.generation = static_cast<std::uint8_t>(p[sizes::LoginGenerationOffset]);
    const ByteOrder order = info.byteOrder();
    info.modelCode = readU16(p, ByteOrder::Big);
    info.firmware = static_cast<std::uint8_t>(p[2]);
    info.systemId = static_cast<std::uint8_t>(p[3]);
    for (int i = 0; i < 3; ++i)
        info.mac[static_cast<size_t>(i)] = static_cast<std::uint8_t>(p[4 + i]);
    // Ends at the first NUL within the 16 bytes, or takes all 16 when there is none.
    info.title = QByteArray(p + TitleOffset, qstrnlen(p + TitleOffset, TitleSize));
    info.videoStandard = static_cast<std::uint8_t>(p[281]);
    info.capabilities = readU16(p + 282, order);
    info.channelMask284 = readU16(p + 284, order);
    info.channelMask286 = readU16(p + 286, order);
    info.patch = static_cast<std::uint8_t>(p[289]);
    info.channelMask290 = readU16(p + 290, order);
    return info;
}

QByteArray DvrLoginInfo::encode() const
{
    // A raw of any other size, such as an empty one in an info filled in field by field, starts
    // from 512 zeros.
    QByteArray out = raw.size() == sizes::LoginInfo ? raw : QByteArray(sizes::LoginInfo, '\0');
    char *p = out.data();
    const ByteOrder order = byteOrder();
    writeU16(p, modelCode, ByteOrder::Big);
    p[2] = static_cast<char>(firmware);
    p[3] = static_cast<char>(systemId);
    for (int i = 0; i < 3; ++i)
        p[4 + i] = static_cast<char>(mac[static_cast<size_t>(i)]);
    // Cleared, then filled with at most 15 bytes, so the title always keeps a NUL: a 20-byte title
    // goes out as its first 15.
    std::memset(p + TitleOffset, 0, TitleSize);
    std::memcpy(
        p + TitleOffset, title.constData(), static_cast<size_t>(std::min<qsizetype>(title.size(), TitleSize - 1)));
    p[281] = static_cast<char>(videoStandard);
    writeU16(p + 282, capabilities, order);
    writeU16(p + 284, channelMask284, order);
    writeU16(p + 286, channelMask286, order);
    writeU16(p + 290, channelMask290, order);
    p[289] = static_cast<char>(patch);
    // The value 1 at offset 292 is written on every encode, in the connection's order; decode
    // reads nothing there.
    writeU16(p + 292, 1, order);
    // Written from the member, so it replaces whatever raw held at this offset.
    p[sizes::LoginGenerationOffset] = static_cast<char>(generation);
    return out;
}

} // namespace kestrel::dvr::protocol
