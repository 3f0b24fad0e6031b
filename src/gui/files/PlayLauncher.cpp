/*
 * Gets a recording to the player. It first tries to hand the path and start code to a running
 * player over a local socket, and only when the peer process belongs to the same user. If no
 * hand-over happens, it starts a detached player with the path and start parameter as one
 * argument, or calls an injected start function instead. The constructor fills an empty socket
 * name and program with defaults.
 */
#include "gui/files/PlayLauncher.h"

#include "core/LocalPeer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>

namespace kestrel::gui::filelist {

PlayLauncher::PlayLauncher()
    : PlayLauncher(Options {})
{
}

PlayLauncher::PlayLauncher(Options options)
    : m_options(std::move(options))
{
    // An empty socket name is derived from the program directory, and an empty program becomes the
    // player next to this application.
    if (m_options.socketName.isEmpty())
        m_options.socketName = defaultSocketName(m_options.programDirectory);
    if (m_options.program.isEmpty())
        m_options.program = defaultProgram();
}

QString PlayLauncher::defaultSocketName(const QString &programDirectory)
{
    return files::playSocketName(programDirectory);
}

QString PlayLauncher::defaultProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("kestrel-player"));
}

PlayLauncher::Result PlayLauncher::play(const QString &path, std::uint32_t code, QString *error) const
{
    const int timeout = static_cast<int>(m_options.timeout.count());
    // A path containing a line break, or an empty socket name, skips the hand-over and goes
    // straight to starting a player.
    if (!path.contains(u'\n') && !m_options.socketName.isEmpty()) {
        // A player that runs takes the file itself: no second player is started. Only a process
        // of this user is told the path.
        QLocalSocket socket;
        socket.connectToServer(m_options.socketName);
        // The same timeout bounds connecting, writing and disconnecting, so a hand-over can wait
        // at most about three times the timeout.
        if (socket.waitForConnected(timeout) && core::localpeer::isOwnUser(socket.socketDescriptor())) {
            socket.write(encode({ path, code }));
            // The write counts as sent when the wait succeeds or when nothing is left queued.
            const bool sent = socket.waitForBytesWritten(timeout) || socket.bytesToWrite() == 0;
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(timeout);
            // A write that was not sent falls through to starting a new player.
            if (sent)
                return Result::HandedOver;
        }
    }
    // Path and start parameter form a single argument, so the path needs no quoting.
    const QStringList arguments { path + playParameterText(code) };
    QString why;
    bool started = false;
    // An injected start function replaces both the executable check and QProcess.
    if (m_options.start) {
        started = m_options.start(m_options.program, arguments, &why);
    } else if (!QFileInfo(m_options.program).isExecutable()) {
        why = QStringLiteral("%1: no such program").arg(m_options.program);
    } else {
        QProcess process;
        process.setProgram(m_options.program);
        process.setArguments(arguments);
        if (!m_options.programDirectory.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // KESTREL_HOME is set only when a program directory is given; otherwise the player
            // inherits the environment unchanged.
            environment.insert(QStringLiteral("KESTREL_HOME"), m_options.programDirectory);
            process.setProcessEnvironment(environment);
        }
        // The player runs detached and outlives this process and this call.
        started = process.startDetached();
        if (!started)
            why = process.errorString();
    }
    if (started)
        return Result::Started;
    // error is written only on failure, and only when it is not null.
    if (error)
        *error = why;
    return Result::Failed;
}

} // namespace kestrel::gui::filelist
