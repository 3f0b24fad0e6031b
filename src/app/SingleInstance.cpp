/*
 * Keeps one running program per program directory through an open-file-description write lock on a
 * lock file. claim() takes the lock, writes "pid mode" into the file and listens on a local
 * socket. When the lock is already held, claim() connects to that socket and sends a raise request
 * instead. find() only probes the lock and reads the text, so commands can check for a running
 * program without disturbing it. The socket path comes from socketPath() on both sides, so both
 * ends agree on it.
 */
#include "app/SingleInstance.h"

#include "core/LocalPeer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kestrel::app {

namespace {

// Bounds both the connect and the write wait of a second start.
constexpr int ConnectTimeoutMs = 2000;
const QByteArray RaiseRequest = "raise\n";

QString lockPath(const core::ProgramDirectory &dir)
{
    return dir.file(QLatin1String(SingleInstance::LockFile));
}

/// A whole-file lock of the open file description (not of the process: closing another
/// descriptor of the file never drops it).
struct flock wholeFile(short type)
{
    struct flock lock
    {
    };
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

} // namespace

SingleInstance::SingleInstance(core::ProgramDirectory dir, QString mode, QObject *parent)
    : QObject(parent)
    , m_dir(std::move(dir))
    , m_mode(std::move(mode))
{
}

SingleInstance::~SingleInstance()
{
    // Only the instance that listened removes the socket file.
    if (m_server) {
        m_server->close();
        QFile::remove(socketPath(m_dir));
    }
    if (m_lock >= 0)
        ::close(m_lock); // the lock ends with the descriptor; the file stays for the next start
}

QString SingleInstance::socketPath(const core::ProgramDirectory &dir)
{
    QString path = dir.file(QLatin1String(SocketFile));
    // The encoded path must be strictly shorter than sun_path, which leaves room for its
    // terminating NUL.
    if (QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path)))
        return path;
    // A deep program directory: a name of its own in the user's private runtime directory.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat st
    {
    };
    // The runtime directory must exist, be a directory owned by this user and give no group or
    // other permissions; otherwise no socket path is used.
    if (runtime.isEmpty() || ::stat(QFile::encodeName(runtime).constData(), &st) != 0 || !S_ISDIR(st.st_mode)
        || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return {};
    // The first 16 hex digits of the path's SHA-256 give each program directory a name of its own.
    const QByteArray hash = QCryptographicHash::hash(dir.path().toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    path = QDir(runtime).filePath(QStringLiteral("kestrelpro2-%1.socket").arg(QString::fromLatin1(hash)));
    return QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path)) ? path : QString();
}

std::optional<RunningProgram> SingleInstance::find(const core::ProgramDirectory &dir)
{
    const int fd = ::open(QFile::encodeName(lockPath(dir)).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt; // never started here (or not readable: then not by this user either)
    struct flock probe = wholeFile(F_RDLCK);
    std::optional<RunningProgram> running;
    // A read-lock probe on a fresh descriptor conflicts with the running program's write lock, so
    // any reported lock means a program holds it.
    if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) {
        char text[64] = {};
        // At most 63 bytes, so the buffer keeps a NUL. For "4211 headless\n" the words are "4211"
        // and "headless": pid 4211 in headless mode. A missing word gives pid 0 or an empty mode.
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        const QList<QByteArray> words = QByteArray(text, n > 0 ? int(n) : 0).simplified().split(' ');
        running = RunningProgram { words.value(0).toLongLong(), QString::fromLatin1(words.value(1)) };
    }
    ::close(fd);
    return running;
}

SingleInstance::Claim SingleInstance::claim(QString *error)
{
    const auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return Claim::Failed;
    };
    QString why;
    if (!m_dir.ensureExists(&why))
        return failed(why);
    const QString path = lockPath(m_dir);
    // O_NOFOLLOW refuses a symbolic link at the lock path. Mode 0600 applies only when the file is
    // created.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return failed(QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    struct flock lock = wholeFile(F_WRLCK);
    // Non-blocking. EAGAIN or EACCES means another description holds the lock; any other error is
    // a failure.
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int code = errno;
        ::close(fd);
        if (code != EAGAIN && code != EACCES)
            return failed(QStringLiteral("cannot lock %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code))));
        askToComeForward();
        return Claim::Running;
    }
    // Kept before writing, so the lock stays held and the destructor closes it even if the write
    // fails.
    m_lock = fd;
    const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + ' ' + m_mode.toLatin1() + '\n';
    // Truncating first stops a shorter pid from leaving the tail of an older line.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.constData(), size_t(text.size()), 0) != text.size())
        return failed(QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));

    // Holding the lock, any socket left at our path is from a program that ended without cleaning
    // up. Without a socket the program still runs; a second start just cannot raise it.
    const QString socket = socketPath(m_dir);
    if (!socket.isEmpty()) {
        QLocalServer::removeServer(socket);
        m_server = std::make_unique<QLocalServer>();
        // Restricts the socket file to this user.
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (m_server->listen(socket))
            connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
        else
            m_server.reset();
    }
    return Claim::Claimed;
}

void SingleInstance::askToComeForward() const
{
    const QString socket = socketPath(m_dir);
    if (socket.isEmpty())
        return;
    QLocalSocket probe;
    probe.connectToServer(socket);
    // Gives up silently when nothing answers in time or the peer is another user.
    if (!probe.waitForConnected(ConnectTimeoutMs) || !core::localpeer::isOwnUser(probe.socketDescriptor()))
        return;
    probe.write(RaiseRequest);
    probe.waitForBytesWritten(ConnectTimeoutMs);
    probe.disconnectFromServer();
}

void SingleInstance::onNewConnection()
{
    // Drains every pending connection. A socket from another user is aborted; any chunk containing
    // "raise" emits the signal.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!core::localpeer::isOwnUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->readAll().contains("raise"))
                Q_EMIT raiseRequested();
        });
    }
}

} // namespace kestrel::app
