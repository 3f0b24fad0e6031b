#pragma once

#include "files/PlayRequest.h"

#include <QByteArray>
#include <QLocalServer>
#include <QObject>

#include <chrono>

namespace kestrel::player {

/// The player's end of the per-user local socket: a launcher (the main program's Play, or a second
/// start of the player) connects, writes one or more requests and disconnects. Only the user who
/// runs the player may connect: the socket is the user's alone, and a connection of another user's
/// process (SO_PEERCRED) is dropped unread. handOver() likewise tells only a player of this user.
class PlayerServer final : public QObject
{
    Q_OBJECT
public:
    explicit PlayerServer(QObject *parent = nullptr);

    /// Listens on `name` (a socket file left by a player that ended is removed first). False with
    /// a reason when another player answers there or the socket cannot be made.
    bool listen(const QString &name, QString *error);
    QString serverName() const { return m_server.fullServerName(); }

    /// Hands `request` to a player listening on `name`; false when none answers.
    static bool handOver(const QString &name, const files::PlayRequest &request,
        std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));

    Q_SIGNAL void requested(const kestrel::files::PlayRequest &request);

private:
    void onConnection();

    QLocalServer m_server;
};

} // namespace kestrel::player
