/*
 * Accepts TCP clients on a QTcpServer and feeds each complete line they send to the shared
 * ControlInterpreter. The non-empty answer is written back followed by a newline. Sockets become
 * children of this object and delete themselves on disconnect. Once the interpreter reports quit,
 * the socket's output is flushed and quitRequested is emitted.
 */
#include "sim/ControlServer.h"

#include "sim/ControlInterpreter.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace kestrel::sim {

namespace {
// The bound in bytes for one command line, used both as the readLine limit and for the check that
// drops a client.
constexpr qint64 MaxLine = 4096;
}

ControlServer::ControlServer(ControlInterpreter &interpreter, QObject *parent)
    : QObject(parent)
    , m_interpreter(interpreter)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        // The loop empties every pending connection, because one newConnection signal may stand
        // for several clients.
        while (QTcpSocket *s = m_server->nextPendingConnection()) {
            s->setParent(this);
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QTcpSocket::readyRead, s, [this, s] {
                // Only complete lines are executed. A partial line stays in the socket buffer
                // until its newline arrives.
                while (s->canReadLine()) {
                    const QString line = QString::fromUtf8(s->readLine(MaxLine));
                    const QString answer = m_interpreter.execute(line);
                    if (!answer.isEmpty())
                        s->write((answer + QLatin1Char('\n')).toUtf8());
                    // The handler returns without reading further lines from this client. The
                    // flush pushes the "ok" out before the owner reacts to the signal.
                    if (m_interpreter.quitRequested()) {
                        s->flush();
                        Q_EMIT quitRequested();
                        return;
                    }
                }
                // Reaching this point means no newline is buffered. If more than MaxLine bytes are
                // waiting anyway, the client is told and disconnected instead of being buffered
                // without limit.
                if (s->bytesAvailable() > MaxLine) {
                    s->write("error line too long\n");
                    s->disconnectFromHost();
                }
            });
        }
    });
}

ControlServer::~ControlServer() = default;

bool ControlServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server->listen(address, port);
}

quint16 ControlServer::port() const
{
    return m_server->serverPort();
}

QString ControlServer::errorString() const
{
    return m_server->errorString();
}

} // namespace kestrel::sim
