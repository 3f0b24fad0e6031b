#pragma once

#include "dvr/protocol/ByteOrder.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>

namespace kestrel::dvr::protocol {

struct DvrLoginInfo;

/// The three blocks of the liveness chain (information → setup → status). All three travel
/// enciphered; information and setup end with a check value. Their content is the DVR's own
/// business: the client checks, stores and hands them on, and reads no field of them.
///
/// Layouts: information 1,024 bytes (big-endian generation) or 2,048 (little-endian); setup
/// 4,096 in both; status 132 or 160. The client keeps every block in the big-endian generation's
/// size. Since no field of them is known to the client, a little-endian block is kept as its
/// leading bytes of that size, with its bytes unchanged.
namespace liveness {

/// Size of the information block on the wire in this byte order.
int informationSize(ByteOrder order);
/// Size of the status block on the wire in this byte order.
int statusSize(ByteOrder order);

/// Client side: deciphers and checks an information reply; none when too short or the check
/// value is wrong. The result is the kept (big-endian generation sized) block.
std::optional<QByteArray> decodeInformation(QByteArrayView payload, const DvrLoginInfo &login);
/// Client side: deciphers and checks a setup reply.
std::optional<QByteArray> decodeSetup(QByteArrayView payload, const DvrLoginInfo &login);
/// Client side: deciphers a status reply (zero-filled when short); none when empty.
std::optional<QByteArray> decodeStatus(QByteArrayView payload, ByteOrder order);

/// DVR side: `content` padded or cut to the wire size, sealed with its check value, enciphered.
QByteArray encodeInformation(QByteArrayView content, const DvrLoginInfo &login);
QByteArray encodeSetup(QByteArrayView content, const DvrLoginInfo &login);
/// DVR side: `content` padded or cut to the wire size, enciphered.
QByteArray encodeStatus(QByteArrayView content, ByteOrder order);

/// The 4-byte payload of the setup request (the value given to the information request).
QByteArray encodeSetupRequest(std::uint32_t value, ByteOrder order);

} // namespace liveness
} // namespace kestrel::dvr::protocol
