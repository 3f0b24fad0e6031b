#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrel::test {

/// What another local user can do to the program, played by a child process that takes the id of
/// "nobody". Only root can take another id: tests skip without it. The child uses system calls
/// only (the test process has threads).
namespace otheruser {

inline constexpr uid_t Uid = 65534;
inline constexpr gid_t Gid = 65534;

inline bool available()
{
    return ::geteuid() == 0;
}

namespace detail {
inline bool becomeOther()
{
    return ::setgroups(0, nullptr) == 0 && ::setgid(Gid) == 0 && ::setuid(Uid) == 0;
}

inline bool address(const QString &path, sockaddr_un &a)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.size() >= qsizetype(sizeof a.sun_path))
        return false;
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, native.constData(), size_t(native.size()));
    return true;
}
} // namespace detail

/// A local socket server of the other user at `path` (its directory must let that user in), which
/// reports every byte its clients write.
class Server
{
public:
    explicit Server(const QString &path)
    {
        sockaddr_un a {};
        int report[2];
        if (!detail::address(path, a) || ::pipe(report) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(report[0]);
            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (!detail::becomeOther() || s < 0 || ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
                || ::chmod(a.sun_path, 0777) != 0 || ::listen(s, 8) != 0)
                ::_exit(1);
            (void)!::write(report[1], "R", 1);
            for (;;) {
                const int c = ::accept(s, nullptr, nullptr);
                if (c < 0)
                    ::_exit(1);
                char buffer[4096];
                for (ssize_t n; (n = ::read(c, buffer, sizeof buffer)) > 0;)
                    (void)!::write(report[1], buffer, size_t(n));
                ::close(c);
            }
        }
        ::close(report[1]);
        m_report = report[0];
        char ready = 0;
        m_ready = m_pid > 0 && ::read(m_report, &ready, 1) == 1 && ready == 'R';
        ::fcntl(m_report, F_SETFL, O_NONBLOCK);
    }
    ~Server()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_report >= 0)
            ::close(m_report);
    }
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    /// The server listens (as the other user).
    bool ready() const { return m_ready; }
    /// Everything clients wrote so far.
    QByteArray received()
    {
        char buffer[4096];
        for (ssize_t n; (n = ::read(m_report, buffer, sizeof buffer)) > 0;)
            m_received.append(buffer, n);
        return m_received;
    }

private:
    pid_t m_pid = -1;
    int m_report = -1;
    bool m_ready = false;
    QByteArray m_received;
};

/// Connects to the local socket `path` as the other user and writes `bytes`. True when the
/// connection was made and the bytes written (the server need not have read them).
inline bool send(const QString &path, const QByteArray &bytes)
{
    sockaddr_un a {};
    if (!detail::address(path, a))
        return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (!detail::becomeOther() || s < 0 || ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
            || ::write(s, bytes.constData(), size_t(bytes.size())) != bytes.size())
            ::_exit(1);
        ::close(s);
        ::_exit(0);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace otheruser
} // namespace kestrel::test
