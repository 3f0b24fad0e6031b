/*
 * Plays the device end of a TCP connection in client tests. A localhost server accepts
 * connections, and the newest socket replaces any earlier one. Each read is fed through a message
 * reassembler, and every complete request is appended to `requests` and handed to `onRequest`.
 * Replies go out through `write` and `reply`, framed in the current `order`. `replyLogin` sends
 * its reply in the old order and only then switches `order` for the requests that follow.
 * `EventLog` separately collects a client's `dvrEvent` signals, and counts them or polls until a
 * matching one arrives.
 */
#include "ScriptedPeer.h"

#include "support/WaitFor.h"

namespace kestrel::dvr::test {

using namespace protocol;

ScriptedPeer::ScriptedPeer()
{
    // Port 0 lets the system pick a free port, which `port()` reads back from the server.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            // The earlier socket is deleted on a later event loop pass rather than at once,
            // because this handler may run while that socket is still signalling; `m_socket` is a
            // QPointer, so it clears itself once the old socket is destroyed.
            if (m_socket)
                m_socket->deleteLater();
            m_socket = s;
            s->setParent(this);
            ++connections;
            // Per-connection state starts afresh: a reconnecting client logs in again in
            // big-endian, and a new reassembler drops any half-read message from the old
            // connection.
            peerClosed = false;
            order = ByteOrder::Big;
            m_in = MessageReassembler();
            connect(s, &QTcpSocket::readyRead, this, &ScriptedPeer::onData);
            connect(s, &QTcpSocket::disconnected, this, [this] { peerClosed = true; });
        }
    });
}

void ScriptedPeer::onData()
{
    if (!m_socket)
        return;
    const QByteArray data = m_socket->readAll();
    rawReceived += data;
    qsizetype used = 0;
    while (used < data.size()) {
        // The order is set before every feed, not once per read, so an `onRequest` handler that
        // calls `replyLogin` already changes how the next message in the same read is parsed.
        m_in.setByteOrder(order);
        used += m_in.feed(data.constData() + used, data.size() - used);
        if (auto m = m_in.takeMessage()) {
            requests.append(*m);
            if (onRequest)
                onRequest(*m);
        } else if (m_in.failed()) {
            // After a failure the reassembler takes no more bytes, so the rest of this read is
            // dropped instead of being fed again.
            return;
        }
    }
}

int ScriptedPeer::count(Command c) const
{
    return static_cast<int>(std::count_if(requests.cbegin(), requests.cend(),
        [c](const Message &m) { return m.header.command == static_cast<std::uint16_t>(c); }));
}

void ScriptedPeer::write(const QByteArray &bytes)
{
    if (m_socket) {
        m_socket->write(bytes);
        m_socket->flush();
    }
}

void ScriptedPeer::reply(Command c, std::uint16_t status, const QByteArray &payload)
{
    write(encodeMessage(c, status, payload, order));
}

DvrLoginInfo ScriptedPeer::loginInfo(std::uint8_t generation, std::uint16_t capabilities)
{
    DvrLoginInfo info;
    info.modelCode = 0x0504;
    info.firmware = 0x21;
    info.systemId = 3;
    info.mac = { 0x0A, 0x1B, 0x2C };
    info.title = "PEER";
    info.capabilities = capabilities;
    info.generation = generation;
    return info;
}

void ScriptedPeer::replyLogin(std::uint8_t generation, std::uint16_t capabilities)
{
    reply(Command::Login, 0, loginInfo(generation, capabilities).encode());
    // The reply above was encoded with the order in force before this line, so the login reply
    // itself travels in big-endian unless the order was already changed; a nonzero generation
    // makes every later request little-endian.
    order = generation ? ByteOrder::Little : ByteOrder::Big;
}

void ScriptedPeer::closeConnection()
{
    if (m_socket)
        m_socket->disconnectFromHost();
}

EventLog::EventLog(DvrClient &client)
{
    connect(&client, &DvrClient::dvrEvent, this, [this](const DvrEvent &e) { events.append(e); });
}

int EventLog::count(EventClass c, std::uint16_t code, std::int64_t detail) const
{
    return static_cast<int>(
        std::count_if(events.cbegin(), events.cend(), [&](const DvrEvent &e) { return e.is(c, code, detail); }));
}

bool EventLog::waitFor(EventClass c, std::uint16_t code, std::int64_t detail, int ms)
{
    // Polls `has`, so events recorded before the call count at once and the wait ends early.
    return kestrel::test::waitFor([&] { return has(c, code, detail); }, std::chrono::milliseconds(ms));
}

} // namespace kestrel::dvr::test
