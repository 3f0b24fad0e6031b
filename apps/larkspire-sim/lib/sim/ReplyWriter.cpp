/*
 * Sends one connection's replies while showing the transport faults. Faults are read on every
 * call, so changes take effect at once. With no fault active and nothing held, bytes go straight
 * out. Otherwise replies become Pending entries with release times, optionally bundled by
 * coalescing, and pump sends them in order under delay, piece-size and bandwidth limits,
 * rescheduling itself through m_pacer. After a closeAfter reply goes out, the rest is dropped and
 * closeRequested is emitted; drained is emitted when pump empties the queue.
 */
#include "sim/ReplyWriter.h"

#include <QTcpSocket>

#include <algorithm>

#include <sys/socket.h>

namespace kestrel::sim {

namespace {
/// Replies held for "several per segment" are sent after this long even if fewer arrived.
constexpr int CoalesceFlushMs = 20;
} // namespace

ReplyWriter::ReplyWriter(QTcpSocket &socket, const Faults &faults, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_faults(faults)
    , m_fd(int(socket.socketDescriptor()))
{
    m_clock.start();
    m_pacer.setSingleShot(true);
    m_coalesceTimer.setSingleShot(true);
    connect(&m_pacer, &QTimer::timeout, this, &ReplyWriter::pump);
    connect(&m_coalesceTimer, &QTimer::timeout, this, &ReplyWriter::flushCoalesced);
}

ReplyWriter::~ReplyWriter() = default;

qint64 ReplyWriter::queued() const
{
    // Covers Qt's buffer, the coalescing buffer and the unsent remainder of every pending entry.
    qint64 n = m_socket.bytesToWrite() + m_coalesced.size();
    for (const Pending &p : m_pending)
        n += p.bytes.size() - p.sent;
    return n;
}

void ReplyWriter::clear()
{
    m_pending.clear();
    m_coalesced.clear();
    m_coalescedCount = 0;
    m_pacer.stop();
    m_coalesceTimer.stop();
}

bool ReplyWriter::pacing() const
{
    // Still true while anything is held, so a reply sent just after faults are cleared queues
    // behind earlier ones and byte order is kept.
    return m_faults.replyDelay.count() > 0 || m_faults.bandwidth > 0 || m_faults.pieceSize > 0 ||
           m_faults.coalesce > 1 || !m_pending.empty() || m_coalescedCount > 0;
}

void ReplyWriter::write(const char *data, qint64 size, bool closeAfter)
{
    if (!pacing()) {
        writeNow(data, size);
        if (closeAfter)
            Q_EMIT closeRequested();
        return;
    }
    if (m_faults.coalesce > 1 && !closeAfter) {
        m_coalesced.append(data, size);
        // With coalesce 3 the third reply flushes the bundle; one or two are flushed by the timer
        // after 20 ms.
        if (++m_coalescedCount >= m_faults.coalesce)
            flushCoalesced();
        else if (!m_coalesceTimer.isActive())
            m_coalesceTimer.start(CoalesceFlushMs);
        return;
    }
    flushCoalesced();
    Pending p;
    p.bytes = QByteArray(data, size);
    p.releaseAt = m_clock.elapsed() + m_faults.replyDelay.count();
    p.closeAfter = closeAfter;
    m_pending.push_back(std::move(p));
    pump();
}

void ReplyWriter::flushCoalesced()
{
    m_coalesceTimer.stop();
    if (m_coalescedCount == 0)
        return;
    Pending p;
    p.bytes = std::exchange(m_coalesced, {});
    p.releaseAt = m_clock.elapsed() + m_faults.replyDelay.count();
    m_coalescedCount = 0;
    m_pending.push_back(std::move(p));
    pump();
}

void ReplyWriter::pump()
{
    while (!m_pending.empty()) {
        Pending &p = m_pending.front();
        const qint64 now = m_clock.elapsed();
        // Only the front entry is checked, so later entries wait behind it even if their own time
        // has passed.
        if (p.releaseAt > now) {
            m_pacer.start(int(p.releaseAt - now));
            return;
        }
        qint64 n = p.bytes.size() - p.sent;
        if (m_faults.pieceSize > 0)
            n = std::min<qint64>(n, m_faults.pieceSize);
        if (m_faults.bandwidth > 0) {
            // Token bucket refilled from the clock, holding at most a tenth of a second's worth.
            m_tokens = std::min(m_faults.bandwidth / 10 + 1, m_tokens + (now - m_tokensAt) * m_faults.bandwidth / 1000);
            m_tokensAt = now;
            if (m_tokens <= 0) {
                m_pacer.start(10);
                return;
            }
            n = std::min(n, m_tokens);
            m_tokens -= n;
        }
        writeNow(p.bytes.constData() + p.sent, n);
        p.sent += n;
        // If the close fires, drained is not emitted.
        if (p.sent == p.bytes.size()) {
            const bool close = p.closeAfter;
            m_pending.pop_front();
            if (close) {
                clear();
                Q_EMIT closeRequested();
                return;
            }
        }
        if (m_faults.pieceSize > 0) {
            // One piece per timer turn; flush hands Qt's buffered bytes to the socket now.
            m_socket.flush();
            m_pacer.start(1);
            return;
        }
    }
    Q_EMIT drained();
}

void ReplyWriter::writeNow(const char *data, qint64 size)
{
    // Straight to the kernel while Qt holds nothing; what the kernel does not take goes to Qt's
    // buffer, so the order of bytes on the wire stays as written.
    if (m_fd >= 0 && m_socket.bytesToWrite() == 0) {
        // Non-blocking, and no SIGPIPE if the peer has gone; on a partial send or an error, the
        // rest goes to Qt's buffer.
        const ssize_t sent = ::send(m_fd, data, size_t(size), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            data += sent;
            size -= sent;
        }
    }
    if (size > 0)
        m_socket.write(data, size);
}

} // namespace kestrel::sim
