#pragma once

#include <QHostAddress>
#include <QObject>

class QTcpServer;

namespace kestrel::sim {

class ControlInterpreter;

/// The line-based control port of the simulator program: each connected client sends command
/// lines and gets one answer per line (see ControlInterpreter). It has no authentication: the
/// program listens on the loopback address only.
class ControlServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ControlServer)

public:
    ControlServer(ControlInterpreter &interpreter, QObject *parent = nullptr);
    ~ControlServer() override;

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const;
    QString errorString() const;

Q_SIGNALS:
    void quitRequested();

private:
    ControlInterpreter &m_interpreter;
    QTcpServer *m_server;
};

} // namespace kestrel::sim
