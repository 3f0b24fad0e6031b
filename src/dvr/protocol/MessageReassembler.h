#pragma once

#include "dvr/protocol/ByteOrder.h"
#include "dvr/protocol/Command.h"
#include "dvr/protocol/MessageHeader.h"

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kestrel::dvr::protocol {

/// One whole message taken from the stream.
struct Message
{
    MessageHeader header;
    QByteArray payload; ///< exactly header.length bytes
};

/// Splits a TCP byte stream into messages: headers and payloads that arrive in pieces, several
/// messages in one segment. It never consumes bytes past the end of the message it is building,
/// so that the owner can switch the byte order between two messages (the login reply decides the
/// order of everything after it). Memory is bounded: a header announcing more than the limit (the
/// general one, or a tighter one set for its command) puts it into the failed state, where it
/// accepts nothing until reset().
///
/// Large payloads are built in a few buffers that are used again once every holder of an earlier
/// message has let go of it, so a stream of equal blocks costs no allocation per block.
///
/// Used by both sides of the protocol: the client on its replies, the DVR side on its requests.
class MessageReassembler
{
public:
    explicit MessageReassembler(std::uint32_t maxPayload = sizes::MaxPayload);

    /// Payloads of `command` may be at most `maxPayload` bytes (never more than the general limit).
    void setCommandLimit(std::uint16_t command, std::uint32_t maxPayload);
    /// The limit of every command without a limit of its own (never more than the general limit).
    void setOtherLimit(std::uint32_t maxPayload) { m_otherLimit = std::min(maxPayload, m_maxPayload); }
    /// The limit that applies to `command`.
    std::uint32_t limitFor(std::uint16_t command) const;

    void setByteOrder(ByteOrder order) { m_order = order; }
    ByteOrder byteOrder() const { return m_order; }

    /// Bytes still missing from the current part (header or payload); 0 while a whole message
    /// waits to be taken or after failure. Reading exactly this many keeps the buffer bounded.
    std::int64_t bytesWanted() const;

    /// Consumes at most up to the end of the current message and returns the count consumed;
    /// call again with the rest after takeMessage().
    std::int64_t feed(const char *data, std::int64_t size);
    std::int64_t feed(const QByteArray &data) { return feed(data.constData(), data.size()); }
    /// Reads from `device` straight into the message being built, at most up to its end; returns
    /// the count read (0 when nothing is available, -1 on a read error). Saves the copy through
    /// an intermediate buffer for large payloads.
    std::int64_t readFrom(QIODevice &device);

    /// A whole message is waiting.
    bool hasMessage() const { return m_complete; }
    /// The waiting message, or none; the reassembler then starts on the next header.
    std::optional<Message> takeMessage();

    /// An announced payload length above the limit was seen; the stream cannot be trusted any more.
    bool failed() const { return m_failed; }
    /// The length announced by the header that failed.
    std::uint32_t rejectedLength() const { return m_rejectedLength; }

    /// Forgets everything held, including a failure; the byte order is kept.
    void reset();

    /// Payloads from this size on are built in the reused buffers.
    static constexpr qsizetype PooledFrom = 16 * 1024;

private:
    void startPayload();

    std::uint32_t m_maxPayload;
    std::uint32_t m_otherLimit;
    std::vector<std::pair<std::uint16_t, std::uint32_t>> m_limits;
    /// Buffers of earlier large payloads; each is shared with the message it went out in until
    /// its holder lets go (then it is detached and free for the next payload).
    std::array<QByteArray, 3> m_pool;
    int m_poolSlot = -1; ///< slot that m_payload goes back to when taken, or -1
    ByteOrder m_order = ByteOrder::Big;
    char m_header[sizes::Header] = {};
    int m_headerHeld = 0;
    MessageHeader m_current;
    QByteArray m_payload;
    std::int64_t m_payloadHeld = 0;
    bool m_complete = false;
    bool m_failed = false;
    std::uint32_t m_rejectedLength = 0;
};

} // namespace kestrel::dvr::protocol
