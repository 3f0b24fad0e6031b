/*
 * Builds and parses the payloads of the file list and file transfer commands. Each request and
 * reply is a few 32-bit numbers, most of them written by the pair helper, followed for the page
 * and read replies by records or data. The decoders check only the fixed part and then trim the
 * trailing count to what actually arrived. The rvalue ReadReply::decode returns its data as a
 * slice of the received buffer, through sharedSlice, instead of a copy.
 */
#include "dvr/protocol/FileMessages.h"

#include "dvr/protocol/Command.h"

#include <algorithm>

namespace kestrel::dvr::protocol {

namespace {

/// `n` bytes of `whole` from `from` on, sharing its buffer instead of copying: the data block of
/// a read reply goes on to the writer without a copy, and the reply's buffer can be used again
/// for the next block once the writer lets go. Readers of the slice see exactly its bytes; any
/// change to it detaches it first (it is shared), so `whole` never changes under anyone.
QByteArray sharedSlice(QByteArray &whole, qsizetype from, qsizetype n)
{
    QByteArray::DataPointer &d = whole.data_ptr(); // no detach: only the header is taken
    auto *header = d.d_ptr();
    // With no allocated header, or for an empty slice, there is nothing to share, so an ordinary
    // mid is returned.
    if (!header || n == 0)
        return whole.mid(from, n);
    // The added reference belongs to the new array, which points into the same buffer at `from`
    // for `n` bytes; the buffer is freed only when every holder has let go.
    header->ref();
    return QByteArray(QByteArray::DataPointer(header, d.data() + from, n));
}

QByteArray pair(std::uint32_t a, std::uint32_t b, ByteOrder order)
{
    // Two 32-bit numbers, 8 bytes: the whole of the page request, read request and open reply, and
    // the fixed part of the page reply.
    QByteArray out;
    out.reserve(8);
    appendU32(out, a, order);
    appendU32(out, b, order);
    return out;
}

} // namespace

QByteArray FileCountReply::encode(ByteOrder order) const
{
    QByteArray out;
    appendU32(out, count, order);
    return out;
}

std::optional<FileCountReply> FileCountReply::decode(QByteArrayView payload, ByteOrder order)
{
    if (payload.size() < 4)
        return std::nullopt;
    return FileCountReply { readU32(payload.constData(), order) };
}

QByteArray FilePageRequest::encode(ByteOrder order) const
{
    return pair(first, count, order);
}

std::optional<FilePageRequest> FilePageRequest::decode(QByteArrayView payload, ByteOrder order)
{
    if (payload.size() < 8)
        return std::nullopt;
    return FilePageRequest { readU32(payload.constData(), order), readU32(payload.constData() + 4, order) };
}

QByteArray FilePageReply::encode(ByteOrder order) const
{
    // The count written is the number of records actually encoded, so after a round trip announced
    // equals records.size().
    QByteArray out = pair(first, static_cast<std::uint32_t>(records.size()), order);
    const auto head = out.size();
    // Resized once, then each record encodes into its own slot: record i starts at 8 + i ×
    // FileRecord.
    out.resize(head + records.size() * sizes::FileRecord);
    for (qsizetype i = 0; i < records.size(); ++i)
        records[i].encodeInto(out.data() + head + i * sizes::FileRecord, order);
    return out;
}

std::optional<FilePageReply> FilePageReply::decode(QByteArrayView payload, ByteOrder order)
{
    if (payload.size() < 8)
        return std::nullopt;
    FilePageReply r;
    r.first = readU32(payload.constData(), order);
    r.announced = readU32(payload.constData() + 4, order);
    // Only whole records count. With announced 10 and room for 3.5 records, 3 are decoded and
    // announced stays 10, so the caller can see the shortfall.
    const auto present = static_cast<std::uint32_t>((payload.size() - 8) / sizes::FileRecord);
    const auto n = std::min(r.announced, present);
    r.records.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i)
        r.records.append(DvrFileRecord::decode(payload.constData() + 8 + i * sizes::FileRecord, order));
    return r;
}

QByteArray OpenFileRequest::encode() const
{
    // The name is cut or NUL-padded to exactly FileName bytes.
    QByteArray out = name.left(sizes::FileName);
    out.append(QByteArray(sizes::FileName - out.size(), '\0'));
    return out;
}

std::optional<OpenFileRequest> OpenFileRequest::decode(QByteArrayView payload)
{
    if (payload.size() < sizes::FileName)
        return std::nullopt;
    // Bytes past the name are ignored; the name keeps any padding it has.
    return OpenFileRequest { payload.first(sizes::FileName).toByteArray() };
}

QByteArray OpenFileReply::encode() const
{
    // The first 4 bytes go out as zero, and the size is big-endian whatever the connection's
    // order.
    return pair(0, size, ByteOrder::Big);
}

std::optional<OpenFileReply> OpenFileReply::decode(QByteArrayView payload)
{
    if (payload.size() < 8)
        return std::nullopt;
    // The first 4 bytes are not read.
    return OpenFileReply { readU32(payload.constData() + 4, ByteOrder::Big) };
}

QByteArray ReadRequest::encode(ByteOrder order) const
{
    return pair(offset, length, order);
}

std::optional<ReadRequest> ReadRequest::decode(QByteArrayView payload, ByteOrder order)
{
    if (payload.size() < 8)
        return std::nullopt;
    return ReadRequest { readU32(payload.constData(), order), readU32(payload.constData() + 4, order) };
}

QByteArray ReadReply::encode(std::uint32_t offset, QByteArrayView data, ByteOrder order)
{
    QByteArray out;
    out.reserve(8 + data.size());
    appendU32(out, offset, order);
    // The announced length is the data's size, so an encoded reply decodes back to all of its
    // data.
    appendU32(out, static_cast<std::uint32_t>(data.size()), order);
    out.append(data);
    return out;
}

std::optional<ReadReply> ReadReply::decode(const QByteArray &payload, ByteOrder order)
{
    if (payload.size() < 8)
        return std::nullopt;
    const QByteArrayView view(payload);
    ReadReply r;
    r.offset = readU32(view.constData(), order);
    r.announced = readU32(view.constData() + 4, order);
    const auto present = static_cast<std::uint64_t>(payload.size() - 8);
    // Compared in 64 bits, which holds both the 32-bit announced length and the payload size.
    // Announced 4,096 with 1,000 data bytes present gives 1,000.
    const auto n = static_cast<qsizetype>(std::min<std::uint64_t>(r.announced, present));
    r.data = payload.mid(8, n);
    return r;
}

std::optional<ReadReply> ReadReply::decode(QByteArray &&payload, ByteOrder order)
{
    if (payload.size() < 8)
        return std::nullopt;
    const QByteArrayView view(payload);
    ReadReply r;
    r.offset = readU32(view.constData(), order);
    r.announced = readU32(view.constData() + 4, order);
    const auto n
        = static_cast<qsizetype>(std::min<std::uint64_t>(r.announced, static_cast<std::uint64_t>(payload.size() - 8)));
    // The slice holds its own reference to the buffer.
    r.data = sharedSlice(payload, 8, n);
    // Releasing the moved-in payload leaves the slice as the only holder of the buffer here.
    payload = QByteArray();
    return r;
}

} // namespace kestrel::dvr::protocol
