#pragma once

#include "dvr/protocol/ByteOrder.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

namespace kestrel::dvr::protocol {

struct DvrLoginInfo;

/// The Adler-32 check value that closes the information and setup blocks: computed over the
/// deciphered block without its last four bytes, stored in those four bytes in the connection's
/// byte order. The sums start from values taken from the DVR's login information instead of the
/// usual 1.
namespace checkvalue {

/// Adler-32 of `data` with the start value `start` (s2 in the high half, s1 in the low half).
std::uint32_t adler32(std::uint32_t start, QByteArrayView data);

/// Start value of the information block: the firmware byte shifted into s2.
std::uint32_t informationStart(const DvrLoginInfo &login);
/// Start value of the setup block: the firmware byte in s2, the video-standard byte in s1.
std::uint32_t setupStart(const DvrLoginInfo &login);

/// True when the last four bytes of `block` hold the check value of the rest.
bool verify(QByteArrayView block, std::uint32_t start, ByteOrder order);
/// Writes the check value of `block` without its last four bytes into those bytes (the DVR side).
void seal(QByteArray &block, std::uint32_t start, ByteOrder order);

} // namespace checkvalue
} // namespace kestrel::dvr::protocol
