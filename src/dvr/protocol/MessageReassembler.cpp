#include "dvr/protocol/MessageReassembler.h"

#include <algorithm>
#include <cstring>

namespace kestrel::dvr::protocol {

MessageReassembler::MessageReassembler(std::uint32_t maxPayload)
    : m_maxPayload(maxPayload)
{
}

std::int64_t MessageReassembler::bytesWanted() const
{
    if (m_failed || m_complete)
        return 0;
    if (m_headerHeld < sizes::Header)
        return sizes::Header - m_headerHeld;
    return static_cast<std::int64_t>(m_current.length) - m_payloadHeld;
}

std::int64_t MessageReassembler::feed(const char *data, std::int64_t size)
{
    std::int64_t used = 0;
    while (used < size && !m_failed && !m_complete) {
        if (m_headerHeld < sizes::Header) {
            const auto n = std::min<std::int64_t>(sizes::Header - m_headerHeld, size - used);
            std::memcpy(m_header + m_headerHeld, data + used, static_cast<size_t>(n));
            m_headerHeld += static_cast<int>(n);
            used += n;
            if (m_headerHeld < sizes::Header)
                break;
            m_current = MessageHeader::decode(m_header, m_order);
            if (m_current.length > m_maxPayload) {
                m_failed = true;
                m_rejectedLength = m_current.length;
                break;
            }
            m_payload = QByteArray(static_cast<qsizetype>(m_current.length), Qt::Uninitialized);
            m_payloadHeld = 0;
            if (m_current.length == 0)
                m_complete = true;
            continue;
        }
        const auto n = std::min<std::int64_t>(static_cast<std::int64_t>(m_current.length) - m_payloadHeld, size - used);
        std::memcpy(m_payload.data() + m_payloadHeld, data + used, static_cast<size_t>(n));
        m_payloadHeld += n;
        used += n;
        if (m_payloadHeld == static_cast<std::int64_t>(m_current.length))
            m_complete = true;
    }
    // A zero-length message completes as soon as its header does, even with no bytes left over.
    if (!m_complete && !m_failed && m_headerHeld == sizes::Header && m_current.length == 0)
        m_complete = true;
    return used;
}

std::int64_t MessageReassembler::readFrom(QIODevice &device)
{
    const std::int64_t want = bytesWanted();
    if (want <= 0)
        return 0;
    if (m_headerHeld < sizes::Header) {
        char buf[sizes::Header];
        const auto n = device.read(buf, want);
        if (n > 0)
            feed(buf, n);
        return n;
    }
    const auto n = device.read(m_payload.data() + m_payloadHeld, want);
    if (n > 0) {
        m_payloadHeld += n;
        if (m_payloadHeld == static_cast<std::int64_t>(m_current.length))
            m_complete = true;
    }
    return n;
}

std::optional<Message> MessageReassembler::takeMessage()
{
    if (!m_complete)
        return std::nullopt;
    Message m { m_current, std::move(m_payload) };
    m_payload = QByteArray();
    m_headerHeld = 0;
    m_payloadHeld = 0;
    m_complete = false;
    return m;
}

void MessageReassembler::reset()
{
    m_headerHeld = 0;
    m_payload = QByteArray();
    m_payloadHeld = 0;
    m_complete = false;
    m_failed = false;
    m_rejectedLength = 0;
}

} // namespace kestrel::dvr::protocol
