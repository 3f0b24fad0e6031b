/*
 * Replaces the installed main program with a downloaded copy, checks that copy again, and every
 * return from run() tries to start a program. run() first returns early when there is no download
 * or the install is package-managed. It then retries copyBeside() until the running instance's
 * shared lock gives way; from then on m_lockFd holds an exclusive lock on the old file until after
 * the rename. With the lock held, run() asks the old program its version, re-checks the manifest,
 * signature and copy with ReleaseVerifier, and asks the copy its version. It then links the old
 * file to the ".previous" name and renames the ".new" copy over it. Each refusal goes through
 * keepInstalled().
 */
#include "update/ProgramReplacement.h"

#include "update/InstallLocation.h"
#include "update/ReleaseManifest.h"
#include "update/ReleaseVerifier.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so that every child inherits the update program's environment.
extern char **environ;

namespace kestrel::update {

namespace {

// The part of `path` before its last slash: "/opt/k/kestrelpro2" gives "/opt/k", "/kestrelpro2"
// gives "/", and a name without a slash gives ".".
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

// write may store fewer bytes than asked, so it loops until all are written; EINTR retries, and
// any other zero or negative result gives false.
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
    // A 64 KiB buffer; the loop ends at end of file (n == 0), on a read error, or when a write
    // fails.
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A read error only marks the copy as failed; the break on the next line still ends the
        // loop.
        if (n < 0)
            ok = false;
        if (n <= 0 || !writeAll(out, buffer.data(), static_cast<size_t>(n)))
            break;
    }
    // fchmod is needed because open's mode is masked by the umask and is ignored for a file that
    // already existed; fsync puts the data on disk before any rename relies on it.
    ok = ok && ::fchmod(out, mode) == 0 && ::fsync(out) == 0;
    // close runs even when `ok` is already false, so the descriptor is never leaked.
    ok = ::close(out) == 0 && ok;
    ::close(in);
    // A partly written target is removed, so a failed copy never leaves a ".new" or ".previous"
    // file behind.
    if (!ok)
        ::unlink(to.c_str());
    return ok;
}

// Makes a rename or link in `dir` durable by fsyncing the directory itself; if the directory
// cannot be opened, nothing is done.
void syncDirectory(const std::string &dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

/// Starts `argv[0]` with `argv`; in its own session, or with its output into `outputFd` (-1:
/// nowhere) and its errors nowhere. Returns the child or -1.
pid_t spawn(const std::vector<std::string> &args, bool ownSession, int outputFd = -1)
{
    // The pointers point into `args`, which outlives the call; posix_spawn takes non-const char
    // pointers, hence the cast.
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child in its own session keeps the update program's standard output and error; otherwise
    // output goes to `outputFd` or /dev/null.
    if (!ownSession) {
        if (outputFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
        else
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // POSIX_SPAWN_SETSID starts the child in a new session, so it does not belong to the update
    // program's session.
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

/// The file at `path`, if it can be read and holds at most `limit` bytes.
std::optional<std::string> readSmallFile(const std::string &path, size_t limit)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // One byte more than the limit is asked for: with a limit of 4096, a 5000-byte file yields
    // gcount 4097 and is refused, while a shorter file only sets eof, not bad, and passes.
    std::string text(limit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad() || static_cast<size_t>(in.gcount()) > limit)
        return std::nullopt;
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

} // namespace

// The download, manifest and signature lie in `updateDir`; programDir is its parent:
// "/opt/k/Update" gives "/opt/k".
ProgramReplacement::Paths ProgramReplacement::Paths::of(const std::string &updateDir, const std::string &installed)
{
    Paths p;
    p.download = updateDir + '/' + ProgramFileName;
    p.manifest = updateDir + '/' + ReleaseManifest::FileName;
    p.manifestSignature = updateDir + '/' + ReleaseManifest::SignatureFileName;
    p.installed = installed;
    p.programDir = directoryOf(updateDir);
    return p;
}

bool ProgramReplacement::copyBeside()
{
    // The running program holds a shared lock on its executable until it ends: while it does,
    // this attempt fails and the next one tries again.
    m_lockFd = ::open(paths.installed.c_str(), O_RDONLY | O_CLOEXEC);
    // If the installed program cannot be opened, m_lockFd stays negative, no lock is taken and the
    // copy goes ahead; on success the lock stays held for run().
    if (m_lockFd >= 0 && ::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        unlock();
        return false;
    }
    // The copy is made executable (0755) beside the installed file, in the same directory, so that
    // the later rename replaces the file in one step.
    if (!copyFile(paths.download, besidePath(), 0755)) {
        unlock();
        return false;
    }
    return true;
}

// Closing the descriptor releases the flock; resetting it to -1 makes a second call do nothing.
void ProgramReplacement::unlock()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
}

std::optional<ReleaseVersion> ProgramReplacement::versionOf(const std::string &program)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::nullopt;
    // The child's standard output is the pipe's write end; the parent closes its own copy at once,
    // so that reading sees end of file when the child exits.
    const pid_t pid = spawn({ program, "--version" }, false, pipeFds[1]);
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return std::nullopt;
    }
    // A program that does not answer --version within ten seconds does not count as running.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Clamped at zero because poll treats a negative timeout as waiting forever.
    auto remainingMs = [&deadline] {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    };
    std::string output;
    char buffer[256];
    bool timedOut = false;
    // Stops once 4096 bytes are collected; since each read takes up to 256 bytes, the output can
    // exceed that by at most 255.
    while (output.size() < 4096) {
        pollfd p { pipeFds[0], POLLIN, 0 };
        const int ready = ::poll(&p, 1, remainingMs());
        if (ready < 0 && errno == EINTR)
            continue;
        // Zero means the deadline passed; a poll error other than EINTR ends the reading without
        // counting as a timeout.
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is end of file: the child closed its output, normally by exiting.
        if (n <= 0)
            break;
        output.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    // Checks for the child's exit every 10 ms against the same deadline; past it the child is
    // killed and reaped, so no zombie remains.
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0)
            return std::nullopt;
        if (timedOut || remainingMs() == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A timed-out answer counts as no answer even if the child did exit.
    if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return ReleaseVersion::fromVersionOutput(output);
}

// Starts `program` in its own session with the program directory as its data directory; true when
// a child process was created.
bool ProgramReplacement::start(const std::string &program) const
{
    return spawn({ program, "--data-dir", paths.programDir }, true) > 0;
}

void ProgramReplacement::keepPrevious() const
{
    // Any older ".previous" goes first, because link fails when its target exists.
    const std::string previous = previousPath();
    ::unlink(previous.c_str());
    if (!exists(paths.installed))
        return;
    // A second name for the old file costs nothing; a copy where links are not possible.
    if (::link(paths.installed.c_str(), previous.c_str()) != 0)
        copyFile(paths.installed, previous, 0755);
}

// Errors are ignored: files that are already gone are fine.
void ProgramReplacement::removeDownload() const
{
    ::unlink(paths.download.c_str());
    ::unlink(paths.manifest.c_str());
    ::unlink(paths.manifestSignature.c_str());
}

// The lock is released before the installed program starts, so that its own shared lock on the
// executable does not meet the exclusive one.
ProgramReplacement::Result ProgramReplacement::keepInstalled(Result result, std::string why)
{
    ::unlink(besidePath().c_str());
    unlock();
    refusal = std::move(why);
    start(paths.installed);
    return result;
}

ProgramReplacement::Result ProgramReplacement::run()
{
    // Reset so that the values after run() describe this run only.
    attemptsMade = 0;
    refusal.clear();
    if (!exists(paths.download)) {
        removeDownload();
        start(paths.installed);
        return Result::NoDownload;
    }
    // Decided on the installed program's directory: a `portable` file or a directory owned by the
    // non-root user makes the install replaceable.
    if (!isReplaceable(installKind(directoryOf(paths.installed)))) {
        removeDownload();
        start(paths.installed);
        return Result::NotReplaceable;
    }
    // Read before the copy loop because removeDownload() deletes them afterwards; a missing one is
    // refused only after the copy.
    const std::optional<std::string> manifest = readSmallFile(paths.manifest, ReleaseManifest::SizeLimit);
    const std::optional<std::string> signature = readSmallFile(paths.manifestSignature, 1024);
    bool copied = false;
    // With the defaults (100 attempts, 100 ms), at most 100 copies are tried with 99 waits, about
    // ten seconds plus copying time.
    while (attemptsMade < attempts && !copied) {
        if (attemptsMade > 0)
            std::this_thread::sleep_for(retry);
        ++attemptsMade;
        copied = copyBeside();
    }
    // The download is deleted whether or not the copy succeeded.
    removeDownload();
    if (!copied)
        return keepInstalled(Result::CopyFailed);

    // The old program has ended (its lock is ours): what it reports is the version the new one
    // must be above.
    const std::optional<ReleaseVersion> running = versionOf(paths.installed);
    if (!running)
        return keepInstalled(Result::Refused, "the installed program does not report its version");
    if (!manifest || !signature)
        return keepInstalled(Result::Refused, "the release manifest or its signature is missing");
    // The same check the download made, now on the very file that is renamed into place: whatever
    // changed the download since is caught here.
    const ReleaseVerifier::Result checked
        = ReleaseVerifier(key, *running).checkRelease(*manifest, *signature, besidePath());
    if (!checked.ok)
        return keepInstalled(Result::Refused, checked.error);
    // The copy is run with --version while the lock is still held, before anything is renamed.
    const std::optional<ReleaseVersion> reported = versionOf(besidePath());
    if (!reported)
        return keepInstalled(Result::NewProgramFailed);
    // The program must report exactly the version its signed manifest names.
    if (*reported != checked.manifest.version)
        return keepInstalled(Result::Refused,
            "the new program reports " + reported->text() + ", its manifest names " + checked.manifest.version.text());

    // Must come before the rename: afterwards the installed path names the new file.
    keepPrevious();
    // rename within one directory replaces the installed file atomically; the locked descriptor
    // still refers to the old file.
    const bool renamed = ::rename(besidePath().c_str(), paths.installed.c_str()) == 0;
    syncDirectory(directoryOf(paths.installed));
    // Only after the rename and its sync is the lock released.
    unlock();
    // keepInstalled deletes the copy that could not be renamed.
    if (!renamed)
        return keepInstalled(Result::CopyFailed);
    if (!start(paths.installed)) {
        // The new program does not start after all: the previous one comes back.
        if (::rename(previousPath().c_str(), paths.installed.c_str()) == 0)
            syncDirectory(directoryOf(paths.installed));
        // Starts whatever file is at the installed path now: the previous program if it was
        // restored, otherwise the new one again.
        start(paths.installed);
        return Result::NewProgramFailed;
    }
    return Result::Replaced;
}

} // namespace kestrel::update
