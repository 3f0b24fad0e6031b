#include "core/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::core {

namespace {

constexpr mode_t PrivateMask = 077;
constexpr int MaxDepth = 32; // the program directory is a few levels deep; a deeper tree is not ours

std::atomic<bool> g_restricted { false };
std::atomic<mode_t> g_operatorMask { 0 };

mode_t currentMask()
{
    const mode_t mask = ::umask(PrivateMask);
    ::umask(mask);
    return mask;
}

/// Removes the group and other bits of the open file `fd` when the user owns it; true when it did.
bool tightenOpen(int fd, const struct stat &st)
{
    if (st.st_uid != ::geteuid() || (st.st_mode & PrivateMask) == 0)
        return false;
    return ::fchmod(fd, st.st_mode & 07700) == 0;
}

void tightenBelow(int dirFd, int depth, PrivateFiles::Tightening &result)
{
    if (depth > MaxDepth)
        return;
    const int listFd = ::dup(dirFd);
    if (listFd < 0)
        return;
    DIR *list = ::fdopendir(listFd);
    if (!list) {
        ::close(listFd);
        return;
    }
    while (const dirent *entry = ::readdir(list)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat before = {};
        if (::fstatat(dirFd, name, &before, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(before.st_mode)) {
            // Changed by name, never opened: closing a descriptor of a database would drop this
            // process's locks on it. The directory is already private, so nobody else can have
            // put a link in the file's place since it was looked at.
            if (before.st_uid == ::geteuid() && (before.st_mode & PrivateMask) != 0
                && ::fchmodat(dirFd, name, before.st_mode & 07700, 0) == 0)
                ++result.files;
            continue;
        }
        if (!S_ISDIR(before.st_mode))
            continue; // links, sockets, pipes, devices
        // Opened without following a link, and checked to be the directory just looked at.
        const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st = {};
        if (::fstat(fd, &st) == 0 && st.st_dev == before.st_dev && st.st_ino == before.st_ino) {
            if (tightenOpen(fd, st))
                ++result.directories;
            if (st.st_uid == ::geteuid())
                tightenBelow(fd, depth + 1, result); // private by now: its entries stay put
        }
        ::close(fd);
    }
    ::closedir(list);
}

} // namespace

void PrivateFiles::restrictCreationMask()
{
    const mode_t previous = ::umask(PrivateMask);
    if (!g_restricted.exchange(true))
        g_operatorMask = previous;
}

mode_t PrivateFiles::operatorCreationMask()
{
    return g_restricted ? g_operatorMask.load() : currentMask();
}

bool PrivateFiles::makeDirectory(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(clean).isDir())
        return true;
    const qsizetype slash = clean.lastIndexOf(u'/');
    if (slash > 0 && !makeDirectory(clean.left(slash)))
        return false;
    // mkdir takes the mask away from 0700, never adds to it: 0700 whatever the mask.
    if (::mkdir(QFile::encodeName(clean).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return QFileInfo(clean).isDir();
}

bool PrivateFiles::makeSharedDirectory(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(clean).isDir())
        return true;
    const qsizetype slash = clean.lastIndexOf(u'/');
    if (slash > 0 && !makeSharedDirectory(clean.left(slash)))
        return false;
    const QByteArray native = QFile::encodeName(clean);
    if (::mkdir(native.constData(), 0700) != 0)
        return errno == EEXIST && QFileInfo(clean).isDir();
    // The creation mask of this process is 077: give the new directory the operator's mode, on
    // the directory just made (a link put in its place is not followed).
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st = {};
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid())
            ::fchmod(fd, sharedMode(0777));
        ::close(fd);
    }
    return QFileInfo(clean).isDir();
}

PrivateFiles::Tightening PrivateFiles::tighten(const QString &dir)
{
    Tightening result;
    // The directory itself may be reached through a link (a program directory kept on another disk).
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        result.error = QStringLiteral("cannot open %1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        result.error = QStringLiteral("cannot read %1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
    } else if (st.st_uid != ::geteuid()) {
        result.error = QStringLiteral("%1 belongs to another user").arg(dir);
    } else {
        result.previousMode = st.st_mode & 07777;
        if ((st.st_mode & PrivateMask) != 0) {
            if (::fchmod(fd, st.st_mode & 07700) == 0)
                ++result.directories;
            else
                result.error = QStringLiteral("cannot make %1 private: %2")
                                   .arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
        }
        tightenBelow(fd, 0, result);
    }
    ::close(fd);
    return result;
}

} // namespace kestrel::core
