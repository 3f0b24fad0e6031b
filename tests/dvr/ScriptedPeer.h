#pragma once

#include "dvr/DvrClient.h"
#include "dvr/DvrEvent.h"
#include "dvr/protocol/MessageHeader.h"
#include "dvr/protocol/MessageReassembler.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace kestrel::dvr::test {

/// A tiny DVR stand-in for tests: accepts one connection at a time, collects the requests (with
/// their raw bytes) and lets the test answer them with any bytes at all, well-formed or not.
class ScriptedPeer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptedPeer)

public:
    ScriptedPeer();
    std::uint16_t port() const { return m_server.serverPort(); }

    /// Called for each request, after it was recorded.
    std::function<void(const protocol::Message &)> onRequest;
    /// Order in which requests are read (switch after answering the login).
    protocol::ByteOrder order = protocol::ByteOrder::Big;

    QList<protocol::Message> requests;
    QByteArray rawReceived;
    int connections = 0;
    bool peerClosed = false;

    /// Requests with this command so far.
    int count(protocol::Command c) const;
    void write(const QByteArray &bytes);
    void reply(protocol::Command c, std::uint16_t status, const QByteArray &payload = {});
    /// A login reply of 512 bytes; `generation` 1 = little-endian DVR.
    void replyLogin(std::uint8_t generation = 0, std::uint16_t capabilities = 0x0044);
    void closeConnection();
    bool isConnected() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

    static protocol::DvrLoginInfo loginInfo(std::uint8_t generation, std::uint16_t capabilities);

private:
    void onData();

    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    protocol::MessageReassembler m_in;
};

/// Records the events of a client.
class EventLog final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EventLog)

public:
    explicit EventLog(DvrClient &client);
    QList<DvrEvent> events;
    int count(EventClass c, std::uint16_t code, std::int64_t detail) const;
    bool has(EventClass c, std::uint16_t code, std::int64_t detail) const { return count(c, code, detail) > 0; }
    /// Waits until such an event arrived.
    bool waitFor(EventClass c, std::uint16_t code, std::int64_t detail, int ms = 60000);
};

} // namespace kestrel::dvr::test
