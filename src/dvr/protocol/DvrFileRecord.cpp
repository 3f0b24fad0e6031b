#include "dvr/protocol/DvrFileRecord.h"

#include "dvr/protocol/Command.h"

#include <algorithm>
#include <cstring>

namespace kestrel::dvr::protocol {

namespace {
std::uint8_t u8(const char *p, int offset)
{
    return static_cast<std::uint8_t>(p[offset]);
}
} // namespace

QString DvrFileRecord::nameText() const
{
    return QString::fromLatin1(name.constData(), qstrnlen(name.constData(), std::min<qsizetype>(name.size(), 15)));
}

QDateTime DvrFileRecord::begin() const
{
    const QDate date(1900 + yearByte, monthByte + 1, day);
    const QTime time(hour, beginMinute, beginSecond);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

QDateTime DvrFileRecord::end() const
{
    const QDate date(1900 + yearByte, monthByte + 1, day);
    const QTime time(hour, endMinute, endSecond);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

DvrFileRecord DvrFileRecord::decode(const char *in, ByteOrder order)
{
    DvrFileRecord r;
    r.name = QByteArray(in, sizes::FileName);
    r.unused16 = u8(in, 16);
    r.kind = u8(in, 17);
    r.beginSecond = u8(in, 24);
    r.endSecond = u8(in, 25);
    r.beginMinute = u8(in, 26);
    r.endMinute = u8(in, 27);
    r.size = readU32(in + 36, order);
    if (order == ByteOrder::Big) {
        r.unused18 = readU16(in + 18, ByteOrder::Big);
        r.masks = readU32(in + 20, ByteOrder::Big);
        r.hour = u8(in, 28);
        r.day = u8(in, 30);
        r.monthByte = static_cast<std::uint8_t>(u8(in, 32) - 1);
        r.yearByte = static_cast<std::uint8_t>(u8(in, 34) + 70);
    } else {
        r.unused18 = readU16(in + 18, ByteOrder::Little);
        r.yearByte = u8(in, 20);
        r.monthByte = u8(in, 21);
        r.day = u8(in, 22);
        r.hour = u8(in, 23);
        r.masks = readU32(in + 28, ByteOrder::Little);
    }
    return r;
}

void DvrFileRecord::encodeInto(char *out, ByteOrder order) const
{
    std::memset(out, 0, sizes::FileRecord);
    std::memcpy(out, name.constData(), static_cast<size_t>(std::min<qsizetype>(name.size(), sizes::FileName)));
    out[16] = static_cast<char>(unused16);
    out[17] = static_cast<char>(kind);
    writeU16(out + 18, unused18, order);
    out[24] = static_cast<char>(beginSecond);
    out[25] = static_cast<char>(endSecond);
    out[26] = static_cast<char>(beginMinute);
    out[27] = static_cast<char>(endMinute);
    writeU32(out + 36, size, order);
    if (order == ByteOrder::Big) {
        writeU32(out + 20, masks, ByteOrder::Big);
        out[28] = static_cast<char>(hour);
        out[30] = static_cast<char>(day);
        out[32] = static_cast<char>(monthByte + 1);
        out[34] = static_cast<char>(static_cast<std::uint8_t>(yearByte - 70));
    } else {
        out[20] = static_cast<char>(yearByte);
        out[21] = static_cast<char>(monthByte);
        out[22] = static_cast<char>(day);
        out[23] = static_cast<char>(hour);
        writeU32(out + 28, masks, ByteOrder::Little);
    }
}

QByteArray DvrFileRecord::encode(ByteOrder order) const
{
    QByteArray out(sizes::FileRecord, Qt::Uninitialized);
    encodeInto(out.data(), order);
    return out;
}

} // namespace kestrel::dvr::protocol
