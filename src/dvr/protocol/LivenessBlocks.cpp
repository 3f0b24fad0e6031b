/*
 * Wraps the information, setup and status blocks of the liveness chain. On the DVR side, content
 * is padded or cut to the wire size, sealed with a check value (information and setup only) and
 * enciphered. On the client side, the wire bytes are deciphered, checked where sealed, and reduced
 * to the size the client keeps. The same dvrCipher call both enciphers and deciphers.
 */
#include "dvr/protocol/LivenessBlocks.h"

#include "dvr/protocol/CheckValue.h"
#include "dvr/protocol/Command.h"
#include "dvr/protocol/DvrLoginInfo.h"
#include "dvr/protocol/Rc4.h"

#include <algorithm>
#include <cstring>

namespace kestrel::dvr::protocol::liveness {

namespace {

QByteArray sized(QByteArrayView content, int size)
{
    // Zero-filled beyond the content; longer content is cut to size.
    QByteArray out(size, '\0');
    std::memcpy(out.data(), content.constData(), static_cast<size_t>(std::min<qsizetype>(content.size(), size)));
    return out;
}

std::optional<QByteArray> decodeChecked(
    QByteArrayView payload, int size, std::uint32_t start, ByteOrder order, int keep)
{
    // Too short a payload is refused; bytes past the block size are ignored.
    if (payload.size() < size)
        return std::nullopt;
    QByteArray plain = Rc4::dvrCipher(payload.first(size));
    // The check runs on the deciphered bytes, matching the encoders, which seal before
    // enciphering; the start value comes from the caller.
    if (!checkvalue::verify(plain, start, order))
        return std::nullopt;
    // The check covers the whole wire block before it is cut to the kept size, so a 2,048-byte
    // little-endian information block keeps its first 1,024 bytes.
    plain.truncate(keep);
    return plain;
}

} // namespace

int informationSize(ByteOrder order)
{
    return order == ByteOrder::Big ? sizes::InformationBig : sizes::InformationLittle;
}

int statusSize(ByteOrder order)
{
    return order == ByteOrder::Big ? sizes::StatusBig : sizes::StatusLittle;
}

std::optional<QByteArray> decodeInformation(QByteArrayView payload, const DvrLoginInfo &login)
{
    const auto order = login.byteOrder();
    return decodeChecked(
        payload, informationSize(order), checkvalue::informationStart(login), order, sizes::InformationBig);
}

std::optional<QByteArray> decodeSetup(QByteArrayView payload, const DvrLoginInfo &login)
{
    return decodeChecked(
        payload, sizes::SetupBlock, checkvalue::setupStart(login), login.byteOrder(), sizes::SetupBlock);
}

std::optional<QByteArray> decodeStatus(QByteArrayView payload, ByteOrder order)
{
    if (payload.isEmpty())
        return std::nullopt;
    // No check value here. A short payload is deciphered as far as it goes and then zero-filled,
    // so the padding is plain zeros; a 160-byte little-endian block keeps its first 132 bytes.
    QByteArray plain = Rc4::dvrCipher(payload.first(std::min<qsizetype>(payload.size(), statusSize(order))));
    return sized(plain, sizes::StatusBig);
}

QByteArray encodeInformation(QByteArrayView content, const DvrLoginInfo &login)
{
    const auto order = login.byteOrder();
    QByteArray block = sized(content, informationSize(order));
    // Sealed on the plain bytes before enciphering, the reverse of the order in which
    // decodeChecked undoes them.
    checkvalue::seal(block, checkvalue::informationStart(login), order);
    return Rc4::dvrCipher(block);
}

QByteArray encodeSetup(QByteArrayView content, const DvrLoginInfo &login)
{
    QByteArray block = sized(content, sizes::SetupBlock);
    checkvalue::seal(block, checkvalue::setupStart(login), login.byteOrder());
    return Rc4::dvrCipher(block);
}

QByteArray encodeStatus(QByteArrayView content, ByteOrder order)
{
    return Rc4::dvrCipher(sized(content, statusSize(order)));
}

QByteArray encodeSetupRequest(std::uint32_t value, ByteOrder order)
{
    QByteArray out;
    appendU32(out, value, order);
    return out;
}

} // namespace kestrel::dvr::protocol::liveness
