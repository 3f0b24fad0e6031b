#pragma once

#include "dvr/protocol/ByteOrder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>

#include <array>
#include <cstdint>

namespace kestrel::dvr::protocol {

/// The 16 name bytes of a file record, held in place: a list of a million records then costs
/// about its size on the wire instead of a heap block per name. Converts to and from QByteArray
/// (longer values are cut to 16 bytes, shorter ones padded with NULs).
struct DvrFileName
{
    std::array<char, 16> bytes {};

    DvrFileName() = default;
    DvrFileName(const QByteArray &value) { assign(value); } // NOLINT: implicit on purpose
    DvrFileName(const char *value) { assign(QByteArrayView(value)); } // NOLINT
    operator QByteArray() const { return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())); } // NOLINT
    /// The bytes up to the first NUL, at most 15.
    QByteArrayView text() const;
    friend bool operator==(const DvrFileName &, const DvrFileName &) = default;

private:
    void assign(QByteArrayView value);
};

/// One recorded file of a DVR's list (40 bytes on the wire). A file lies within one hour: begin
/// and end share date and hour and differ in minute and second.
///
/// The client keeps records in the little-endian generation's layout (`encode(Little)`); a
/// big-endian DVR sends another layout, converted by `decode(…, Big)`.
struct DvrFileRecord
{
    static constexpr std::uint8_t KindRecording = 2; ///< still being recorded

    DvrFileName name; ///< the 16 name bytes exactly as the DVR sent them (its file identifier)
    std::uint8_t unused16 = 0; ///< byte 16, kept as received
    std::uint8_t kind = 0; ///< byte 17
    std::uint16_t unused18 = 0; ///< bytes 18..19, kept as received
    std::uint8_t yearByte = 0; ///< year − 1900 (after conversion in both generations)
    std::uint8_t monthByte = 0; ///< month − 1 (0..11)
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t beginSecond = 0;
    std::uint8_t endSecond = 0;
    std::uint8_t beginMinute = 0;
    std::uint8_t endMinute = 0;
    std::uint32_t masks = 0; ///< low 16 bits cameras recorded, high 16 bits cameras with events
    std::uint32_t size = 0; ///< bytes

    /// The name up to its first NUL (at most 15 characters).
    QString nameText() const;
    std::uint16_t cameraMask() const { return static_cast<std::uint16_t>(masks & 0xFFFF); }
    std::uint16_t eventCameraMask() const { return static_cast<std::uint16_t>(masks >> 16); }
    bool isRecording() const { return kind == KindRecording; }
    /// Local date and time of the first and the last frame; invalid when the DVR sent nonsense.
    /// The time-zone rules are consulted once per calendar day, not per record: on a day without
    /// a change of UTC offset the result carries that day's offset.
    QDateTime begin() const;
    QDateTime end() const;
    /// "yyyy-MM-dd HH:mm:ss" of the first frame and "HH:mm:ss" of the last, straight from the
    /// fields (no time-zone rules at all); empty when the date or time is nonsense.
    QString beginText() const;
    QString endTimeText() const;

    /// Reads 40 bytes. In big-endian order the big-endian generation's layout is converted: the
    /// year byte counts from 1970 on the wire and becomes (byte + 70) modulo 256, the month 1..12
    /// becomes 0..11.
    static DvrFileRecord decode(const char *in, ByteOrder order);
    /// Writes 40 bytes in the layout of that generation (the DVR side; `Little` is also the kept
    /// layout). Inverse of decode.
    void encodeInto(char *out, ByteOrder order) const;
    QByteArray encode(ByteOrder order) const;
};

} // namespace kestrel::dvr::protocol
