#pragma once

#include <QByteArray>
#include <QtEndian>

#include <cstdint>

namespace kestrel::dvr::protocol {

/// Byte order of the numbers of one connection. A DVR of the older generation speaks big-endian
/// (calendar years from 1970), the newer one little-endian (years from 1900). Every connection
/// starts big-endian and keeps it for the login exchange; the login reply decides the rest.
enum class ByteOrder : std::uint8_t { Big, Little };

/// The year that a DVR record's year byte counts from in this byte order.
constexpr int baseYear(ByteOrder order)
{
    return order == ByteOrder::Big ? 1970 : 1900;
}

inline std::uint16_t readU16(const char *p, ByteOrder order)
{
    return order == ByteOrder::Big ? qFromBigEndian<std::uint16_t>(p) : qFromLittleEndian<std::uint16_t>(p);
}

inline std::uint32_t readU32(const char *p, ByteOrder order)
{
    return order == ByteOrder::Big ? qFromBigEndian<std::uint32_t>(p) : qFromLittleEndian<std::uint32_t>(p);
}

inline void writeU16(char *p, std::uint16_t v, ByteOrder order)
{
    if (order == ByteOrder::Big)
        qToBigEndian(v, p);
    else
        qToLittleEndian(v, p);
}

inline void writeU32(char *p, std::uint32_t v, ByteOrder order)
{
    if (order == ByteOrder::Big)
        qToBigEndian(v, p);
    else
        qToLittleEndian(v, p);
}

inline void appendU32(QByteArray &out, std::uint32_t v, ByteOrder order)
{
    char b[4];
    writeU32(b, v, order);
    out.append(b, 4);
}

} // namespace kestrel::dvr::protocol
