#pragma once

#include "sim/Faults.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <deque>

class QTcpSocket;

namespace kestrel::sim {

/// Puts one connection's replies on the wire. Without transport faults it hands them straight to
/// the kernel, sparing a copy into Qt's socket buffer while that is empty; with a reply delay, a
/// bandwidth cap, tiny pieces or several replies per segment it queues them and a timer drains the
/// queue. Owned by its DvrConnection; simulator thread only.
class ReplyWriter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReplyWriter)

public:
    /// `faults` are the DVR's, read at every write, so changes apply to the next reply.
    ReplyWriter(QTcpSocket &socket, const Faults &faults, QObject *parent);
    ~ReplyWriter() override;

    /// Sends `size` bytes (copied if they must wait). `closeAfter`: closeRequested() follows once
    /// they are out of the queue.
    void write(const char *data, qint64 size, bool closeAfter);
    /// Bytes waiting here and in Qt's socket buffer.
    qint64 queued() const;
    /// Forgets everything not yet sent.
    void clear();

Q_SIGNALS:
    /// A reply written with closeAfter has been handed to the socket.
    void closeRequested();
    /// The queue has been drained; the owner may read requests again.
    void drained();

private:
    struct Pending
    {
        QByteArray bytes;
        qint64 sent = 0;
        qint64 releaseAt = 0; ///< ms on m_clock
        bool closeAfter = false;
    };

    bool pacing() const;
    void writeNow(const char *data, qint64 size);
    void pump();
    void flushCoalesced();

    QTcpSocket &m_socket;
    const Faults &m_faults;
    int m_fd = -1;
    std::deque<Pending> m_pending;
    QByteArray m_coalesced;
    int m_coalescedCount = 0;
    QTimer m_pacer;
    QTimer m_coalesceTimer;
    QElapsedTimer m_clock;
    qint64 m_tokens = 0;
    qint64 m_tokensAt = 0;
};

} // namespace kestrel::sim
