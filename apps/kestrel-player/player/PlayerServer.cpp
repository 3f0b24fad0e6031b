#include "player/PlayerServer.h"

#include "core/LocalPeer.h"

#include <QLocalSocket>
#include <QPointer>

namespace kestrel::player {

namespace {
constexpr qsizetype MaxPending = 64 * 1024; // a message is a path and a few bytes
}

PlayerServer::PlayerServer(QObject *parent)
    : QObject(parent)
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &PlayerServer::onConnection);
}

bool PlayerServer::listen(const QString &name, QString *error)
{
    {
        QLocalSocket probe;
        probe.connectToServer(name);
        // A server of another user there is no player of ours: it is not left to block this one.
        if (probe.waitForConnected(200) && core::localpeer::isOwnUser(probe.socketDescriptor())) {
            probe.disconnectFromServer();
            if (error)
                *error = QStringLiteral("another player listens on %1").arg(name);
            return false;
        }
    }
    QLocalServer::removeServer(name); // nobody answers: a file left by a player that ended
    if (!m_server.listen(name)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(name, m_server.errorString());
        return false;
    }
    return true;
}

bool PlayerServer::handOver(const QString &name, const files::PlayRequest &request, std::chrono::milliseconds timeout)
{
    if (request.path.contains(u'\n'))
        return false;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(int(timeout.count())) || !core::localpeer::isOwnUser(socket.socketDescriptor()))
        return false; // nobody, or a process of another user: not told the path
    socket.write(files::encodePlayRequest(request));
    const bool sent = socket.waitForBytesWritten(int(timeout.count())) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(int(timeout.count()));
    return sent;
}

void PlayerServer::onConnection()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        // Only the user who runs the player may hand it files, whatever the socket's mode.
        if (!core::localpeer::isOwnUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto buffer = std::make_shared<QByteArray>();
        const auto take = [this, socket, buffer] {
            buffer->append(socket->readAll());
            for (qsizetype before = -1; before != buffer->size();) {
                before = buffer->size();
                if (const auto request = files::decodePlayRequest(*buffer))
                    Q_EMIT requested(*request);
            }
            if (buffer->size() > MaxPending) { // no line ends: not one of ours
                buffer->clear();
                socket->abort();
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, take);
        connect(socket, &QLocalSocket::disconnected, this, [socket, take] {
            take();
            socket->deleteLater();
        });
        take();
    }
}

} // namespace kestrel::player
