/*
 * Computes Adler-32 through zlib from a start value chosen by the caller. It checks or writes the
 * four-byte check value that ends a block, in the connection's byte order; the start values come
 * from the firmware and video-standard bytes of the login information.
 */
#include "dvr/protocol/CheckValue.h"

#include "dvr/protocol/DvrLoginInfo.h"

#include <zlib.h>

namespace kestrel::dvr::protocol::checkvalue {

std::uint32_t adler32(std::uint32_t start, QByteArrayView data)
{
    uLong value = start;
    const auto *p = reinterpret_cast<const Bytef *>(data.constData());
    qsizetype left = data.size();
    // zlib takes a uInt length; feed very large blocks in slices.
    while (left > 0) {
        // Slices of at most 1 GiB each fit zlib's length type; chaining the running value gives
        // the same sum as one call.
        const auto n = static_cast<uInt>(std::min<qsizetype>(left, 1 << 30));
        value = ::adler32(value, p, n);
        p += n;
        left -= n;
    }
    return static_cast<std::uint32_t>(value);
}

std::uint32_t informationStart(const DvrLoginInfo &login)
{
    // s1 stays zero.
    return static_cast<std::uint32_t>(login.firmware) << 16;
}

std::uint32_t setupStart(const DvrLoginInfo &login)
{
    return (static_cast<std::uint32_t>(login.firmware) << 16) | login.videoStandard;
}

bool verify(QByteArrayView block, std::uint32_t start, ByteOrder order)
{
    // A block shorter than the check value fails; seal() leaves such a block untouched.
    if (block.size() < 4)
        return false;
    const auto body = block.first(block.size() - 4);
    return adler32(start, body) == readU32(block.constData() + block.size() - 4, order);
}

void seal(QByteArray &block, std::uint32_t start, ByteOrder order)
{
    if (block.size() < 4)
        return;
    const auto value = adler32(start, QByteArrayView(block).first(block.size() - 4));
    writeU32(block.data() + block.size() - 4, value, order);
}

} // namespace kestrel::dvr::protocol::checkvalue
