#include "dvr/protocol/LogMessages.h"

#include "dvr/protocol/Command.h"

namespace kestrel::dvr::protocol {

QByteArray LogRequest::encode(ByteOrder order) const
{
    QByteArray out;
    appendU32(out, firstUnit, order);
    appendU32(out, units, order);
    return out;
}

std::optional<LogRequest> LogRequest::decode(QByteArrayView payload, ByteOrder order)
{
    if (payload.size() < 8)
        return std::nullopt;
    return LogRequest { readU32(payload.constData(), order), readU32(payload.constData() + 4, order) };
}

QByteArray LogPageReply::encode(ByteOrder order) const
{
    QByteArray out;
    out.reserve(12 + entries.size() * sizes::LogEntry);
    appendU32(out, firstUnit, order);
    appendU32(out, units, order);
    appendU32(out, total, order);
    const auto head = out.size();
    out.resize(head + entries.size() * sizes::LogEntry);
    for (qsizetype i = 0; i < entries.size(); ++i)
        entries[i].toWire(out.data() + head + i * sizes::LogEntry, order);
    if (wrappedMark && !entries.isEmpty())
        out[head + 16] = static_cast<char>(static_cast<std::uint8_t>(out[head + 16]) | WrappedMark);
    return out;
}

std::optional<LogPageReply> LogPageReply::decode(QByteArrayView payload, ByteOrder order)
{
    if (payload.size() < 12)
        return std::nullopt;
    LogPageReply r;
    r.firstUnit = readU32(payload.constData(), order);
    r.units = readU32(payload.constData() + 4, order);
    r.total = readU32(payload.constData() + 8, order);
    const auto present = (payload.size() - 12) / sizes::LogEntry;
    r.entries.reserve(present);
    for (qsizetype i = 0; i < present; ++i)
        r.entries.append(DvrLogEntry::fromWire(payload.constData() + 12 + i * sizes::LogEntry, order));
    if (present > 0) {
        r.wrappedMark = (static_cast<std::uint8_t>(payload[12 + 16]) & WrappedMark) != 0;
        // In big-endian order the mark is the top bit of the milliseconds, which no real value
        // (0..999) uses: take it out so that the entry keeps its true time. In little-endian
        // order it is a bit of the value itself and stays.
        if (r.wrappedMark && order == ByteOrder::Big)
            r.entries[0].msec = static_cast<std::uint16_t>(r.entries[0].msec & 0x7FFF);
    }
    return r;
}

} // namespace kestrel::dvr::protocol
