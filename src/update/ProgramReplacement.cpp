#include "update/ProgramReplacement.h"

#include "update/InstallLocation.h"

#include <cerrno>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace kestrel::update {

namespace {

std::string directoryOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool exists(const std::string &path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0;
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

/// Copies `from` to a new file `to` with the given mode, flushed to disk.
bool copyFile(const std::string &from, const std::string &to, mode_t mode)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0 || !writeAll(out, buffer.data(), static_cast<size_t>(n)))
            break;
    }
    ok = ok && ::fchmod(out, mode) == 0 && ::fsync(out) == 0;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok)
        ::unlink(to.c_str());
    return ok;
}

void syncDirectory(const std::string &dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

/// Starts `argv[0]` with `argv`; its output goes nowhere. Returns the child or -1.
pid_t spawn(const std::vector<std::string> &args, bool ownSession)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!ownSession) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (ownSession)
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    // glibc reports a failed exec (missing file, wrong format) as the result of posix_spawn.
    if (::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

} // namespace

bool ProgramReplacement::copyBeside()
{
    // The running program holds a shared lock on its executable until it ends: while it does,
    // this attempt fails and the next one tries again.
    m_lockFd = ::open(paths.installed.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_lockFd >= 0 && ::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        unlock();
        return false;
    }
    if (!copyFile(paths.download, besidePath(), 0755)) {
        unlock();
        return false;
    }
    return true;
}

void ProgramReplacement::unlock()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
}

bool ProgramReplacement::newProgramRuns(const std::string &path) const
{
    const pid_t pid = spawn({ path, "--version" }, false);
    if (pid < 0)
        return false;
    int status = 0;
    // A program that does not answer --version within ten seconds does not count as running.
    for (int i = 0; i < 1000; ++i) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
}

bool ProgramReplacement::start(const std::string &program) const
{
    return spawn({ program, "--data-dir", paths.programDir }, true) > 0;
}

void ProgramReplacement::keepPrevious() const
{
    const std::string previous = previousPath();
    ::unlink(previous.c_str());
    if (!exists(paths.installed))
        return;
    // A second name for the old file costs nothing; a copy where links are not possible.
    if (::link(paths.installed.c_str(), previous.c_str()) != 0)
        copyFile(paths.installed, previous, 0755);
}

ProgramReplacement::Result ProgramReplacement::run()
{
    attemptsMade = 0;
    if (!exists(paths.download)) {
        start(paths.installed);
        return Result::NoDownload;
    }
    if (!isReplaceable(installKind(directoryOf(paths.installed)))) {
        ::unlink(paths.download.c_str());
        start(paths.installed);
        return Result::NotReplaceable;
    }
    bool copied = false;
    while (attemptsMade < attempts && !copied) {
        if (attemptsMade > 0)
            std::this_thread::sleep_for(retry);
        ++attemptsMade;
        copied = copyBeside();
    }
    ::unlink(paths.download.c_str());
    if (!copied) {
        start(paths.installed);
        return Result::CopyFailed;
    }
    if (!newProgramRuns(besidePath())) {
        ::unlink(besidePath().c_str());
        unlock();
        start(paths.installed);
        return Result::NewProgramFailed;
    }
    keepPrevious();
    const bool renamed = ::rename(besidePath().c_str(), paths.installed.c_str()) == 0;
    syncDirectory(directoryOf(paths.installed));
    unlock();
    if (!renamed) {
        ::unlink(besidePath().c_str());
        start(paths.installed);
        return Result::CopyFailed;
    }
    if (!start(paths.installed)) {
        // The new program does not start after all: the previous one comes back.
        if (::rename(previousPath().c_str(), paths.installed.c_str()) == 0)
            syncDirectory(directoryOf(paths.installed));
        start(paths.installed);
        return Result::NewProgramFailed;
    }
    return Result::Replaced;
}

} // namespace kestrel::update
