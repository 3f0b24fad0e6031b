#include "jet/JetReaderProcess.h"

#include "jet/JetStream.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTREL_SANITIZER_RESERVES_ADDRESS_SPACE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KESTREL_SANITIZER_RESERVES_ADDRESS_SPACE 1
#endif
#endif

namespace kestrel::jet {

namespace {

using Clock = std::chrono::steady_clock;

const QString ProgramName = QStringLiteral("kestrel-jet-reader");

/// What the child does between fork and exec. Only async-signal-safe calls: another thread of
/// the program may have held a lock (malloc's, Qt's) when it forked.
struct ChildSetup
{
    char *const *argv;
    int fileFd;
    int streamFd;
    int statusFd; ///< close-on-exec: closed by a successful exec, else carries errno
    rlimit cpu;
    rlimit address;
    bool limitAddress;
    pid_t parent;
};

/// `fd` moved to `target` without close-on-exec; false on failure.
bool placeAt(int fd, int target)
{
    return ::dup2(fd, target) == target;
}

[[noreturn]] void startReader(const ChildSetup &s)
{
    // Out of the way of 0 and 1 first, in case the program started with either closed.
    const int file = ::fcntl(s.fileFd, F_DUPFD_CLOEXEC, 10);
    const int stream = ::fcntl(s.streamFd, F_DUPFD_CLOEXEC, 10);
    const rlimit noCore { 0, 0 };
    sigset_t none;
    sigemptyset(&none);
    struct sigaction dflt
    {
    };
    dflt.sa_handler = SIG_DFL;
    int failure = 0;
    if (file < 0 || stream < 0 || !placeAt(file, STDIN_FILENO) || !placeAt(stream, STDOUT_FILENO))
        failure = errno;
    // Nothing else of the program's (sockets, databases) reaches the reader.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::sigaction(SIGPIPE, &dflt, nullptr);
    if (failure == 0
        && (::setrlimit(RLIMIT_CPU, &s.cpu) != 0 || ::setrlimit(RLIMIT_CORE, &noCore) != 0
            || (s.limitAddress && ::setrlimit(RLIMIT_AS, &s.address) != 0)))
        failure = errno;
    if (failure == 0) {
        // The reader ends with the program, and gains no privileges through exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != s.parent)
            ::_exit(127);
        ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
        ::execv(s.argv[0], s.argv);
        failure = errno;
    }
    [[maybe_unused]] const ssize_t n = ::write(s.statusFd, &failure, sizeof failure);
    ::_exit(127);
}

enum class Wait { Ended, Running, Lost };

/// Waits for `pid` until `deadline`. Lost: it was reaped elsewhere, so its number may already be
/// another process's and must not be signalled.
Wait waitUntil(pid_t pid, Clock::time_point deadline, int *status)
{
    for (;;) {
        const pid_t r = ::waitpid(pid, status, WNOHANG);
        if (r == pid)
            return Wait::Ended;
        if (r < 0 && errno != EINTR)
            return Wait::Lost;
        if (Clock::now() >= deadline)
            return Wait::Running;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void reap(pid_t pid, int *status)
{
    while (::waitpid(pid, status, 0) < 0 && errno == EINTR) { }
}

void closeBoth(int fds[2])
{
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace

JetReaderLimits JetReaderLimits::forFile(std::int64_t fileSize) const
{
    JetReaderLimits l = *this;
    const std::int64_t size = std::max<std::int64_t>(fileSize, 0);
    // libmdb reads a few hundred MB a second; one second for each 2 MiB is ample on a slow disk
    // and a busy machine, and a minute for the smallest file.
    const std::int64_t seconds = 60 + size / (std::int64_t(2) << 20);
    if (l.timeout.count() <= 0)
        l.timeout = std::chrono::seconds(seconds);
    if (l.cpuSeconds <= 0)
        l.cpuSeconds = static_cast<int>(std::min<std::int64_t>(seconds, INT_MAX / 2));
    // The mapped file, libmdb's copies of pages and tables, and room for the libraries.
    if (l.memoryBytes <= 0)
        l.memoryBytes = 2 * size + (std::int64_t(1) << 30);
    return l;
}

QString defaultJetReaderProgram()
{
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    QString beside;
    if (n > 0) {
        beside = QFileInfo(QFile::decodeName(QByteArray(exe, n))).absolutePath() + u'/' + ProgramName;
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
    const QString named = qEnvironmentVariable("KESTREL_JET_READER");
    return named.isEmpty() ? beside : named;
}

bool jetReaderAddressLimitSet()
{
#ifdef KESTREL_SANITIZER_RESERVES_ADDRESS_SPACE
    return false;
#else
    return true;
#endif
}

JetError runJetReaderProcess(int fd, std::int64_t fileSize, const JetReaderLimits &given, JetStreamDecoder *decoder)
{
    const JetReaderLimits limits = given.forFile(fileSize);
    const QByteArray program = QFile::encodeName(limits.program.isEmpty() ? defaultJetReaderProgram() : limits.program);
    if (program.isEmpty())
        return JetError::NoReader;
    char *const argv[] = { const_cast<char *>(program.constData()), nullptr };
    int stream[2], status[2];
    if (::pipe2(stream, O_CLOEXEC) != 0)
        return JetError::NoReader;
    if (::pipe2(status, O_CLOEXEC) != 0) {
        closeBoth(stream);
        return JetError::NoReader;
    }
    const auto cpu = static_cast<rlim_t>(limits.cpuSeconds);
    const auto address = static_cast<rlim_t>(limits.memoryBytes);
    const ChildSetup setup { argv, fd, stream[1], status[1], { cpu, cpu + 5 }, { address, address },
        jetReaderAddressLimitSet(), ::getpid() };
    const Clock::time_point deadline = Clock::now() + limits.timeout;

    const pid_t pid = ::fork();
    if (pid < 0) {
        closeBoth(stream);
        closeBoth(status);
        return JetError::NoReader;
    }
    if (pid == 0)
        startReader(setup);
    ::close(stream[1]);
    ::close(status[1]);

    // The status pipe closes when exec succeeded; an errno arrives when it did not.
    int childErrno = 0;
    ssize_t n = 0;
    do {
        n = ::read(status[0], &childErrno, sizeof childErrno);
    } while (n < 0 && errno == EINTR);
    ::close(status[0]);
    int wstatus = 0;
    if (n == sizeof childErrno) {
        ::close(stream[0]);
        reap(pid, &wstatus);
        return JetError::NoReader;
    }

    bool accepted = true;
    std::vector<char> buffer(std::size_t(1) << 16);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            accepted = false;
            break;
        }
        pollfd p { stream[0], POLLIN, 0 };
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, INT_MAX)));
        if (ready < 0 && errno != EINTR) {
            accepted = false;
            break;
        }
        if (ready <= 0)
            continue;
        const ssize_t got = ::read(stream[0], buffer.data(), buffer.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0) {
            accepted = got == 0;
            break;
        }
        if (!decoder->feed(buffer.data(), static_cast<std::size_t>(got))) {
            accepted = false;
            break;
        }
    }
    ::close(stream[0]);
    // A reader whose stream was refused is killed; one that ended its stream ends at once, else it
    // is killed at the deadline.
    const Wait wait = accepted ? waitUntil(pid, deadline, &wstatus) : Wait::Running;
    if (wait == Wait::Lost)
        return JetError::Damaged;
    if (wait == Wait::Running) {
        ::kill(pid, SIGKILL);
        reap(pid, &wstatus);
        return JetError::Damaged;
    }
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0 || !decoder->finish())
        return JetError::Damaged;
    return JetError::None;
}

} // namespace kestrel::jet
