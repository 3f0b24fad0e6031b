#pragma once

#include "dvr/protocol/ByteOrder.h"
#include "dvr/protocol/DvrFileRecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <cstdint>
#include <optional>

namespace kestrel::dvr::protocol {

/// Payloads of the file list and transfer commands, for both sides. Numbers follow the
/// connection's byte order except the size in the open reply, which is always big-endian.
/// Every decode returns none when the payload is too short for its fixed part, and trims
/// counts and lengths to what actually arrived.

/// Reply to the file count request.
struct FileCountReply
{
    std::uint32_t count = 0;
    QByteArray encode(ByteOrder order) const;
    static std::optional<FileCountReply> decode(QByteArrayView payload, ByteOrder order);
};

/// Request for one page of the list.
struct FilePageRequest
{
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    QByteArray encode(ByteOrder order) const;
    static std::optional<FilePageRequest> decode(QByteArrayView payload, ByteOrder order);
};

/// One page of the list.
struct FilePageReply
{
    std::uint32_t first = 0;
    std::uint32_t announced = 0; ///< the record count the DVR wrote into the reply
    QList<DvrFileRecord> records; ///< the records present (at most `announced`)
    QByteArray encode(ByteOrder order) const; ///< announces records.size()
    static std::optional<FilePageReply> decode(QByteArrayView payload, ByteOrder order);
};

/// Request to open a file: the 16 name bytes of its record, unchanged.
struct OpenFileRequest
{
    QByteArray name;
    QByteArray encode() const;
    static std::optional<OpenFileRequest> decode(QByteArrayView payload);
};

/// Reply to the open request: 4 unused bytes, then the size, always big-endian.
struct OpenFileReply
{
    std::uint32_t size = 0;
    QByteArray encode() const;
    static std::optional<OpenFileReply> decode(QByteArrayView payload);
};

/// Request for one block of the open file.
struct ReadRequest
{
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    QByteArray encode(ByteOrder order) const;
    static std::optional<ReadRequest> decode(QByteArrayView payload, ByteOrder order);
};

/// One block of the open file.
struct ReadReply
{
    std::uint32_t offset = 0;
    std::uint32_t announced = 0; ///< data length the DVR wrote into the reply
    QByteArray data; ///< the data present (at most `announced` bytes; shares the payload)
    static QByteArray encode(std::uint32_t offset, QByteArrayView data, ByteOrder order);
    static std::optional<ReadReply> decode(const QByteArray &payload, ByteOrder order);
    /// The same, sharing the payload's buffer instead of copying the data out of it.
    static std::optional<ReadReply> decode(QByteArray &&payload, ByteOrder order);
};

} // namespace kestrel::dvr::protocol
