#include "gui/files/PlayLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace kestrel::gui::filelist {

namespace {
const QByteArray Magic = QByteArrayLiteral("KPLAY1");
} // namespace

std::uint32_t playStartCode(int channel, int minute, int second)
{
    const auto offset = static_cast<std::uint32_t>(minute * 60 + second) & 0xFFFFu;
    return (static_cast<std::uint32_t>(channel) << 16) + offset;
}

QString playParameterText(std::uint32_t code)
{
    return QStringLiteral("*%1").arg(code, 8, 16, QLatin1Char('0'));
}

PlayLauncher::PlayLauncher()
    : PlayLauncher(Options {})
{
}

PlayLauncher::PlayLauncher(Options options)
    : m_options(std::move(options))
{
    if (m_options.socketName.isEmpty())
        m_options.socketName = defaultSocketName();
    if (m_options.program.isEmpty())
        m_options.program = defaultProgram();
}

QString PlayLauncher::defaultSocketName()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(QStringLiteral("SIMPLE_REMON"));
    return QStringLiteral("SIMPLE_REMON-%1").arg(getuid());
}

QString PlayLauncher::defaultProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("kestrel-player"));
}

QByteArray PlayLauncher::encode(const PlayRequest &request)
{
    QByteArray out = Magic;
    out += '\n';
    out += QByteArray::number(request.code, 16).rightJustified(8, '0');
    out += '\n';
    out += request.path.toUtf8();
    out += '\n';
    return out;
}

std::optional<PlayRequest> PlayLauncher::decode(QByteArray &buffer)
{
    const qsizetype first = buffer.indexOf('\n');
    const qsizetype second = first < 0 ? -1 : buffer.indexOf('\n', first + 1);
    const qsizetype third = second < 0 ? -1 : buffer.indexOf('\n', second + 1);
    if (third < 0)
        return std::nullopt;
    const QByteArray magic = buffer.left(first);
    const QByteArray code = buffer.mid(first + 1, second - first - 1);
    const QByteArray path = buffer.mid(second + 1, third - second - 1);
    buffer.remove(0, third + 1);
    bool ok = false;
    const uint value = code.toUInt(&ok, 16);
    if (magic != Magic || code.size() != 8 || !ok || path.isEmpty())
        return std::nullopt;
    return PlayRequest { QString::fromUtf8(path), value };
}

PlayLauncher::Result PlayLauncher::play(const QString &path, std::uint32_t code, QString *error) const
{
    const int timeout = static_cast<int>(m_options.timeout.count());
    if (!path.contains(u'\n')) {
        // A player that runs takes the file itself: no second player is started.
        QLocalSocket socket;
        socket.connectToServer(m_options.socketName);
        if (socket.waitForConnected(timeout)) {
            socket.write(encode({ path, code }));
            const bool sent = socket.waitForBytesWritten(timeout) || socket.bytesToWrite() == 0;
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(timeout);
            if (sent)
                return Result::HandedOver;
        }
    }
    const QStringList arguments { path + playParameterText(code) };
    QString why;
    bool started = false;
    if (m_options.start) {
        started = m_options.start(m_options.program, arguments, &why);
    } else if (!QFileInfo(m_options.program).isExecutable()) {
        why = QStringLiteral("%1: no such program").arg(m_options.program);
    } else {
        QProcess process;
        process.setProgram(m_options.program);
        process.setArguments(arguments);
        started = process.startDetached();
        if (!started)
            why = process.errorString();
    }
    if (started)
        return Result::Started;
    if (error)
        *error = why;
    return Result::Failed;
}

} // namespace kestrel::gui::filelist
