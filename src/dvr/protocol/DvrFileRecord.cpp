/*
 * Reads and writes 40-byte file records of both DVR generations, keeping one form: year from 1900,
 * month from 0. decode() converts the big-endian layout into that form and encodeInto() reverses
 * it. The date accessors check the fields first and give an invalid or empty result for nonsense.
 * begin() and end() build local times through a per-thread cache of one day's UTC offset.
 */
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

/// Local time of a wall-clock date and time. A list holds many files of one day, and asking the
/// time-zone rules for each costs more than the whole rest of the conversion: the offset is looked
/// up once per day (per thread), and only a day whose offset changes takes the full conversion.
QDateTime localTime(QDate date, QTime time)
{
    // Per-thread cache, so no locking; the default day is null, so the first call always looks up
    // the offset.
    thread_local QDate cachedDay;
    thread_local int cachedOffset = 0;
    thread_local bool uniformDay = false;
    if (date != cachedDay) {
        cachedDay = date;
        // Offsets at the start and end of the day; when they match, the fixed-offset constructor
        // is used for every time of that day.
        const int first = QDateTime(date, QTime(0, 0)).offsetFromUtc();
        const int last = QDateTime(date, QTime(23, 59, 59)).offsetFromUtc();
        cachedOffset = first;
        uniformDay = first == last;
    }
    if (!uniformDay)
        return QDateTime(date, time);
    return QDateTime(date, time, Qt::OffsetFromUTC, cachedOffset);
}

bool validParts(int year, int month, int day, int hour, int minute, int second)
{
    return QDate::isValid(year, month, day) && QTime::isValid(hour, minute, second);
}

} // namespace

void DvrFileName::assign(QByteArrayView value)
{
    // Zeroing first pads short values with NULs; longer ones are cut to 16 bytes.
    bytes.fill('\0');
    std::memcpy(bytes.data(), value.data(), static_cast<size_t>(std::min<qsizetype>(value.size(), 16)));
}

QByteArrayView DvrFileName::text() const
{
    // Limit 15, so a name of 16 non-NUL bytes still shows only 15.
    return QByteArrayView(bytes.data(), static_cast<qsizetype>(qstrnlen(bytes.data(), 15)));
}

QString DvrFileRecord::nameText() const
{
    return QString::fromLatin1(name.text());
}

QDateTime DvrFileRecord::begin() const
{
    // monthByte 12 means month 13 and fails here, giving an invalid result.
    if (!validParts(1900 + yearByte, monthByte + 1, day, hour, beginMinute, beginSecond))
        return {};
    return localTime(QDate(1900 + yearByte, monthByte + 1, day), QTime(hour, beginMinute, beginSecond));
}

QDateTime DvrFileRecord::end() const
{
    if (!validParts(1900 + yearByte, monthByte + 1, day, hour, endMinute, endSecond))
        return {};
    return localTime(QDate(1900 + yearByte, monthByte + 1, day), QTime(hour, endMinute, endSecond));
}

QString DvrFileRecord::beginText() const
{
    if (!validParts(1900 + yearByte, monthByte + 1, day, hour, beginMinute, beginSecond))
        return {};
    return QString::asprintf(
        "%04d-%02d-%02d %02d:%02d:%02d", 1900 + yearByte, monthByte + 1, day, hour, beginMinute, beginSecond);
}

QString DvrFileRecord::endTimeText() const
{
    if (!validParts(1900 + yearByte, monthByte + 1, day, hour, endMinute, endSecond))
        return {};
    return QString::asprintf("%02d:%02d:%02d", hour, endMinute, endSecond);
}

DvrFileRecord DvrFileRecord::decode(const char *in, ByteOrder order)
{
    DvrFileRecord r;
    // All 16 name bytes are kept, including any after the first NUL.
    std::memcpy(r.name.bytes.data(), in, sizes::FileName);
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
        // Wire month 1..12 becomes 0..11; wire 0 wraps to 255 and later fails validation.
        r.monthByte = static_cast<std::uint8_t>(u8(in, 32) - 1);
        // Wire year 45 becomes 115, that is 2015.
        r.yearByte = static_cast<std::uint8_t>(u8(in, 34) + 70);
    } else {
        r.unused18 = readU16(in + 18, ByteOrder::Little);
        // The little-endian layout puts the date at bytes 20..23 and the masks at 28.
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
    // Zeroing first leaves every byte the chosen layout does not write as zero.
    std::memset(out, 0, sizes::FileRecord);
    std::memcpy(out, name.bytes.data(), sizes::FileName);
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
        // The reverse of decode's +70: 115 becomes 45.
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
    // Left uninitialised because encodeInto() clears all 40 bytes first.
    QByteArray out(sizes::FileRecord, Qt::Uninitialized);
    encodeInto(out.data(), order);
    return out;
}

} // namespace kestrel::dvr::protocol
