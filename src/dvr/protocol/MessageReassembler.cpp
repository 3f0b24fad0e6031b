/*
 * Reassembles protocol messages from pieces of a byte stream. feed() or readFrom() first fill a
 * fixed header buffer, decode it with the current byte order and check the announced length
 * against the command's limit. They then fill a payload buffer of exactly that length and stop
 * once the message is complete, until takeMessage() hands it out and clears the counters. Payloads
 * of PooledFrom bytes or more reuse buffers from m_pool.
 */
#include "dvr/protocol/MessageReassembler.h"

#include <algorithm>
#include <cstring>

namespace kestrel::dvr::protocol {

// Commands without a limit of their own start at the general limit.
MessageReassembler::MessageReassembler(std::uint32_t maxPayload)
    : m_maxPayload(maxPayload)
    , m_otherLimit(maxPayload)
{
}

void MessageReassembler::setCommandLimit(std::uint16_t command, std::uint32_t maxPayload)
{
    // Clamped so that no command can exceed the general limit; setting the same command again
    // replaces its entry instead of adding a second one.
    maxPayload = std::min(maxPayload, m_maxPayload);
    for (auto &limit : m_limits) {
        if (limit.first == command) {
            limit.second = maxPayload;
            return;
        }
    }
    m_limits.emplace_back(command, maxPayload);
}

std::uint32_t MessageReassembler::limitFor(std::uint16_t command) const
{
    for (const auto &limit : m_limits) {
        if (limit.first == command)
            return limit.second;
    }
    return m_otherLimit;
}

void MessageReassembler::startPayload()
{
    const auto length = static_cast<qsizetype>(m_current.length);
    m_poolSlot = -1;
    if (length < PooledFrom) {
        m_payload = QByteArray(length, Qt::Uninitialized);
        return;
    }
    // A buffer nobody holds any more, preferring one that is large enough already; else an empty
    // slot; else (every buffer still held) a buffer of its own.
    int slot = -1;
    for (int i = 0; i < static_cast<int>(m_pool.size()); ++i) {
        const QByteArray &b = m_pool[static_cast<size_t>(i)];
        // A null slot is empty; a buffer that is not detached is still shared with a message
        // someone holds, so it is passed over.
        if (b.isNull() || !b.isDetached())
            continue;
        // Example: a 20000-byte payload takes the first free buffer with a capacity of at least
        // 20000, else the first free one of any size, which resize() then grows.
        if (b.capacity() >= length) {
            slot = i;
            break;
        }
        if (slot < 0)
            slot = i;
    }
    if (slot < 0) {
        for (int i = 0; i < static_cast<int>(m_pool.size()); ++i) {
            if (m_pool[static_cast<size_t>(i)].isNull()) {
                slot = i;
                break;
            }
        }
    }
    if (slot < 0) {
        m_payload = QByteArray(length, Qt::Uninitialized);
        return;
    }
    // The slot is left null while the payload is built, so this buffer cannot be chosen twice;
    // takeMessage() or reset() puts it back.
    m_payload = std::exchange(m_pool[static_cast<size_t>(slot)], QByteArray());
    m_payload.resize(length); // keeps the allocation when it is large enough
    m_poolSlot = slot;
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
    // Stops at the end of the current message, so bytes of the next one stay with the caller, who
    // can change the byte order before feeding them.
    while (used < size && !m_failed && !m_complete) {
        if (m_headerHeld < sizes::Header) {
            const auto n = std::min<std::int64_t>(sizes::Header - m_headerHeld, size - used);
            std::memcpy(m_header + m_headerHeld, data + used, static_cast<size_t>(n));
            m_headerHeld += static_cast<int>(n);
            used += n;
            if (m_headerHeld < sizes::Header)
                break;
            m_current = MessageHeader::decode(m_header, m_order);
            // Checked before any payload buffer is made, so an oversized announcement allocates
            // nothing; the failure keeps bytesWanted() at 0 until reset().
            if (m_current.length > limitFor(m_current.command)) {
                m_failed = true;
                m_rejectedLength = m_current.length;
                break;
            }
            startPayload();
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
    // The payload is read straight into its buffer; want never exceeds the bytes still missing, so
    // the device keeps everything after this message.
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
    if (m_poolSlot >= 0) // shared with the message until its holders let go
        m_pool[static_cast<size_t>(m_poolSlot)] = m.payload;
    m_poolSlot = -1;
    m_headerHeld = 0;
    m_payloadHeld = 0;
    m_complete = false;
    return m;
}

void MessageReassembler::reset()
{
    m_headerHeld = 0;
    if (m_poolSlot >= 0)
        m_pool[static_cast<size_t>(m_poolSlot)] = std::move(m_payload);
    m_poolSlot = -1;
    m_payload = QByteArray();
    m_payloadHeld = 0;
    m_complete = false;
    m_failed = false;
    m_rejectedLength = 0;
}

} // namespace kestrel::dvr::protocol
