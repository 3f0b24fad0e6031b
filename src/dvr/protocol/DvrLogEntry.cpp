/*
 * Converts log entries between the wire form of either byte order and the normalised 64-byte
 * image. fromWire reads the fixed slots and passes the 46-byte text to readText, which undoes the
 * 0x10 escapes of one code. toWire writes the same slots back in the connection's order.
 * normalisedImage and fromNormalisedImage always use little-endian numbers with each calendar
 * value in the odd byte of its slot, so an entry read from either generation gives the same image.
 */
#include "dvr/protocol/DvrLogEntry.h"

#include "dvr/protocol/Command.h"

#include <algorithm>
#include <cstring>

namespace kestrel::dvr::protocol {

namespace {

// The text follows nine 16-bit slots (9 × 2 = 18 bytes) and runs to the end of the entry: 18 + 46
// = 64.
constexpr int TextOffset = 18;

QByteArray readText(const char *in, bool escapes)
{
    // A local copy, so the escapes can be rewritten without touching the caller's buffer.
    char t[DvrLogEntry::TextSize];
    std::memcpy(t, in + TextOffset, sizeof t);
    if (escapes) {
        // The length is taken again on each pass, so a substitution that brings a NUL forward ends
        // the loop there. For example, 'A', 0x10, 'X', 'Y' becomes 'A', 'Y', blank, blank.
        for (int j = 0; j < static_cast<int>(qstrnlen(t, sizeof t)); ++j) {
            if (t[j] != 0x10)
                continue;
            // Bytes past the field count as NUL, so an escape in either of the last two bytes ends
            // the text at that point.
            t[j] = j + 2 < DvrLogEntry::TextSize ? t[j + 2] : '\0';
            if (j + 1 < DvrLogEntry::TextSize)
                t[j + 1] = ' ';
            if (j + 2 < DvrLogEntry::TextSize)
                t[j + 2] = ' ';
        }
    }
    // Ends at the first NUL; a text filling all 46 bytes has none and is taken whole.
    return QByteArray(t, qstrnlen(t, sizeof t));
}

} // namespace

DvrLogEntry DvrLogEntry::fromWire(const char *in, ByteOrder order)
{
    DvrLogEntry e;
    e.code = readU16(in, order);
    e.value = readU16(in + 2, order);
    e.year = readU16(in + 4, order);
    // Big-endian slots hold the value in their odd byte, little-endian ones in their even byte.
    const int at = order == ByteOrder::Big ? 1 : 0;
    // Only one byte of each calendar slot is read; the other byte is ignored.
    e.month = static_cast<std::uint8_t>(in[6 + at]);
    e.day = static_cast<std::uint8_t>(in[8 + at]);
    e.hour = static_cast<std::uint8_t>(in[10 + at]);
    e.minute = static_cast<std::uint8_t>(in[12 + at]);
    e.second = static_cast<std::uint8_t>(in[14 + at]);
    e.msec = readU16(in + 16, order);
    e.text = readText(in, e.code == CodeWithEscapes);
    return e;
}

void DvrLogEntry::toWire(char *out, ByteOrder order) const
{
    // Zeroing first keeps a text shorter than 46 bytes NUL-terminated. The calendar values go out
    // as whole 16-bit slots, which puts them in the odd byte in big-endian order and the even byte
    // in little-endian order, where fromWire looks for them.
    std::memset(out, 0, sizes::LogEntry);
    writeU16(out, code, order);
    writeU16(out + 2, value, order);
    writeU16(out + 4, year, order);
    writeU16(out + 6, month, order);
    writeU16(out + 8, day, order);
    writeU16(out + 10, hour, order);
    writeU16(out + 12, minute, order);
    writeU16(out + 14, second, order);
    writeU16(out + 16, msec, order);
    // A text of 46 bytes or more is cut and fills the field with no terminator.
    std::memcpy(out + TextOffset, text.constData(), static_cast<size_t>(std::min<qsizetype>(text.size(), TextSize)));
}

QByteArray DvrLogEntry::normalisedImage() const
{
    // Zero-filled, so the even byte of every calendar slot stays 0 and a short text stays
    // terminated.
    QByteArray out(sizes::LogEntry, '\0');
    char *p = out.data();
    writeU16(p, code, ByteOrder::Little);
    writeU16(p + 2, value, ByteOrder::Little);
    writeU16(p + 4, year, ByteOrder::Little);
    p[7] = static_cast<char>(month);
    p[9] = static_cast<char>(day);
    p[11] = static_cast<char>(hour);
    p[13] = static_cast<char>(minute);
    p[15] = static_cast<char>(second);
    writeU16(p + 16, msec, ByteOrder::Little);
    std::memcpy(p + TextOffset, text.constData(), static_cast<size_t>(std::min<qsizetype>(text.size(), TextSize)));
    return out;
}

DvrLogEntry DvrLogEntry::fromNormalisedImage(QByteArrayView image)
{
    DvrLogEntry e;
    // Any other size yields the default entry: every number zero and an empty text.
    if (image.size() != sizes::LogEntry)
        return e;
    const char *p = image.constData();
    e.code = readU16(p, ByteOrder::Little);
    e.value = readU16(p + 2, ByteOrder::Little);
    e.year = readU16(p + 4, ByteOrder::Little);
    e.month = static_cast<std::uint8_t>(p[7]);
    e.day = static_cast<std::uint8_t>(p[9]);
    e.hour = static_cast<std::uint8_t>(p[11]);
    e.minute = static_cast<std::uint8_t>(p[13]);
    e.second = static_cast<std::uint8_t>(p[15]);
    e.msec = readU16(p + 16, ByteOrder::Little);
    e.text = QByteArray(p + TextOffset, qstrnlen(p + TextOffset, TextSize));
    return e;
}

} // namespace kestrel::dvr::protocol
