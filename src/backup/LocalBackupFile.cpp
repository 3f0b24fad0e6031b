/*
 * Builds the path of a DVR copy on a backup disk, then creates, opens and pre-sizes that file or
 * deletes it, moving down from the disk's root one directory descriptor at a time so that no
 * symbolic link below the root is followed. copyPath composes and checks the name. open and remove
 * first split the path into single steps with below(), then call walkTo, which returns the
 * descriptor of the file's directory; the final name is opened or unlinked relative to it.
 * Failures come back as an errno value plus, for refusals, a readable reason. rootOfCopy recovers
 * the root from a composed path, and writeHead and headSizeOf write and read the start of a
 * self-playing copy.
 */
#include "backup/LocalBackupFile.h"

#include "core/PrivateFiles.h"
#include "core/UniqueFd.h"
#include "store/Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kestrel::backup::localfile {

namespace {

// Stores the reason only when the caller passed somewhere to put it, and always returns false, so
// a check can end with return fail(...).
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

bool acceptableName(const QString &name, QString *error)
{
    // The 15-character limit counts UTF-16 code units of the QString, not bytes on the disk.
    if (name.isEmpty() || name.size() > 15)
        return fail(error, QStringLiteral("the DVR file name \"%1\" is empty or longer than 15 characters").arg(name));
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return fail(error, QStringLiteral("the DVR file name \"%1\" names a directory").arg(name));
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    for (QChar c : name) {
        // Refuses C0 controls, DEL, the listed separators and wildcards, Unicode noncharacters and
        // any surrogate code unit, which also refuses every character outside the Basic
        // Multilingual Plane. For example, "cam:1" fails on ':'. The message shows control
        // characters as '?'.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || refused.contains(c) || c.isNonCharacter() || c.isSurrogate())
            return fail(error,
                QStringLiteral("the DVR file name \"%1\" holds a character backup disks refuse")
                    .arg(QString(name).replace(
                        QRegularExpression(QStringLiteral("[\\x00-\\x1f]")), QStringLiteral("?"))));
    }
    // Every character may pass and the name can still fail here: "clip." ends with a dot.
    if (name.endsWith(u' ') || name.endsWith(u'.'))
        return fail(error, QStringLiteral("the DVR file name \"%1\" ends with a blank or a dot").arg(name));
    return true;
}

QString linkRefused(const QString &where)
{
    return QStringLiteral("%1 is a symbolic link on the backup disk; nothing is created, cut or deleted through it")
        .arg(where);
}

/// Whether `name` in the directory `dir` is a symbolic link (read without following it).
bool isLink(int dir, const QByteArray &name)
{
    struct stat st
    {
    };
    // Callers ask this only after an open has already failed, so that a name which is a link is
    // reported as ELOOP with the link reason, whatever errno the open gave.
    return ::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

/// The names from `root` down to `path`, each a single step (no empty part, "." or ".."); nothing
/// when `path` is not below `root`.
std::optional<QStringList> below(const QString &root, const QString &path)
{
    QString base = root;
    // The slash is appended before the prefix test. Root "/mnt/usb" and path
    // "/mnt/usb/Backup/A1B2C3/x.lk3" give the parts Backup, A1B2C3 and x.lk3, while
    // "/mnt/usbX/..." does not match.
    if (!base.endsWith(u'/'))
        base += u'/';
    if (root.isEmpty() || !path.startsWith(base))
        return std::nullopt;
    const QStringList parts = path.mid(base.size()).split(u'/');
    for (const QString &part : parts) {
        // Paths are not normalised: a doubled slash, "." or ".." anywhere makes the whole path
        // refused.
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return std::nullopt;
    }
    return parts;
}

/// The directory that holds the last of `parts`, opened step by step from the root.
struct Walk
{
    // Holds a descriptor only on success; callers test its validity before using it.
    core::UniqueFd dir;
    int error = 0;
    // Set only when the root cannot be opened or a link is met; other failures leave it empty and
    // carry errno alone.
    QString reason;
};

/// Opens the root (following links: the operator chose it), then each directory below it
/// relative to the one before, with O_NOFOLLOW, creating a missing one when `create`. A link on
/// the way ends the walk with ELOOP.
Walk walkTo(const QString &root, const QStringList &parts, bool create)
{
    Walk w;
    core::UniqueFd dir(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
        w.error = errno;
        w.reason = QStringLiteral("the backup disk's root %1 cannot be opened: %2")
                       .arg(root, QString::fromLocal8Bit(std::strerror(w.error)));
        return w;
    }
    // Text of the path reached so far, used only in messages.
    QString at = root.endsWith(u'/') ? root : root + u'/';
    constexpr int DirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // Stops one short of the last part, which is the file itself; the caller opens or unlinks it
    // relative to the returned directory.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QByteArray name = QFile::encodeName(parts[i]);
        at += parts[i];
        core::UniqueFd next(::openat(dir.get(), name.constData(), DirFlags));
        if (!next.valid() && errno == ENOENT && create) {
            // Backup disks are handed on and read by other accounts: their directories and copies
            // keep the operator's creation mask, not the program directory's private one.
            const bool made = ::mkdirat(dir.get(), name.constData(), 0755) == 0;
            // EEXIST is tolerated because the directory may have appeared between the failed open
            // and mkdirat; the open below is then retried.
            if (!made && errno != EEXIST) {
                w.error = errno;
                return w;
            }
            next = core::UniqueFd(::openat(dir.get(), name.constData(), DirFlags));
            // Only a directory this call made gets its mode set, through its descriptor; existing
            // directories keep theirs.
            if (made && next.valid())
                ::fchmod(next.get(), core::PrivateFiles::sharedMode(0777));
        }
        if (!next.valid()) {
            w.error = errno;
            if (isLink(dir.get(), name)) {
                w.error = ELOOP;
                w.reason = linkRefused(at);
            }
            return w;
        }
        dir = std::move(next);
        at += u'/';
    }
    w.dir = std::move(dir);
    return w;
}

} // namespace

std::optional<QString> copyPath(
    const QString &root, const QString &mac6, const QString &dvrName, bool selfPlaying, QString *error)
{
    if (!store::schema::isMac6(mac6)) {
        fail(error, QStringLiteral("the DVR's MAC6 is not known"));
        return std::nullopt;
    }
    if (!acceptableName(dvrName, error))
        return std::nullopt;
    QString base = root;
    if (!base.endsWith(u'/'))
        base += u'/';
    // Example: root "/mnt/usb", MAC6 "a1b2c3" and name "Front", not self-playing, give
    // /mnt/usb/Backup/A1B2C3/A1B2C3_Front.lk3.
    const QString dir = base + QStringLiteral("Backup/") + mac6.toUpper() + u'/';
    const QString path
        = dir + mac6.toUpper() + u'_' + dvrName + (selfPlaying ? QStringLiteral(".exe") : QStringLiteral(".lk3"));
    // Belt and braces: the cleaned path must still be a file directly in that directory.
    if (QFileInfo(QDir::cleanPath(path)).path() + u'/' != QDir::cleanPath(dir) + u'/') {
        fail(error, QStringLiteral("the DVR file name \"%1\" would leave the backup directory").arg(dvrName));
        return std::nullopt;
    }
    return path;
}

Opened open(const QString &root, const QString &path, std::int64_t needed, std::int64_t keep)
{
    Opened o;
    const std::optional<QStringList> parts = below(root, path);
    if (!parts) {
        o.error = EINVAL;
        o.reason = QStringLiteral("%1 is not a file below the backup disk's root %2").arg(path, root);
        return o;
    }
    // With create set, every missing directory between the root and the file is made here.
    Walk walk = walkTo(root, *parts, true);
    if (!walk.dir.valid()) {
        o.error = walk.error;
        o.reason = walk.reason;
        return o;
    }
    const QByteArray name = QFile::encodeName(parts->last());
    // Non-blocking only for the open itself: a FIFO planted under the name must not hang the copy.
    core::UniqueFd file(
        ::openat(walk.dir.get(), name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    // The mode is set through the descriptor, so it also applies to a file that existed before
    // this call.
    if (file.valid())
        ::fchmod(file.get(), core::PrivateFiles::sharedMode(0644));
    if (!file.valid()) {
        o.error = errno;
        if (isLink(walk.dir.get(), name)) {
            o.error = ELOOP;
            o.reason = linkRefused(path);
        }
        return o;
    }
    struct stat st
    {
    };
    // The type is checked on the open descriptor, not on the name, so the file tested is the very
    // file that will be written.
    if (::fstat(file.get(), &st) != 0) {
        o.error = errno;
        return o;
    }
    if (!S_ISREG(st.st_mode)) {
        o.error = EINVAL;
        o.reason = QStringLiteral("%1 is not a regular file; left alone").arg(path);
        return o;
    }
    // Once the open has passed, blocking mode is restored so that later writes wait normally.
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        o.error = errno;
        return o;
    }
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // Example: keep 4096 on a 10000-byte file cuts it to 4096; KeepAll never cuts; a negative keep
    // cuts to 0.
    if (st.st_size > keep) {
        if (::ftruncate(file.get(), static_cast<off_t>(std::max<std::int64_t>(0, keep))) != 0) {
            o.error = errno;
            return o;
        }
        // st_size now holds the kept length; both the reservation test and the rollback below use
        // it.
        st.st_size = static_cast<off_t>(std::max<std::int64_t>(0, keep));
    }
    if (st.st_size < needed) {
        // posix_fallocate returns its error code instead of setting errno, hence rc.
        const int rc = ::posix_fallocate(file.get(), 0, static_cast<off_t>(needed));
        if (rc != 0) {
            o.error = rc;
            o.extendFailed = true;
            // Give back what a half-made reservation holds; a file that was new goes again.
            [[maybe_unused]] const int restored = ::ftruncate(file.get(), st.st_size);
            // A kept length of 0 removes the name as well. That covers a new file and also an
            // existing one opened with keep 0.
            if (st.st_size == 0)
                ::unlinkat(walk.dir.get(), name.constData(), 0);
            return o;
        }
    }
    // release hands ownership of the descriptor to the caller, who must close it.
    o.fd = file.release();
    return o;
}

Removed remove(const QString &root, const QString &path)
{
    Removed r;
    const std::optional<QStringList> parts = below(root, path);
    if (!parts) {
        // A path outside the root is Refused, not Failed.
        r.outcome = Removed::Outcome::Refused;
        r.error = EINVAL;
        r.reason = QStringLiteral("%1 is not a file below the backup disk's root %2; left alone").arg(path, root);
        return r;
    }
    Walk walk = walkTo(root, *parts, false);
    if (!walk.dir.valid()) {
        // With create off, a missing directory on the way leaves ENOENT, so the file counts as
        // Missing; ELOOP from a link on the way counts as Refused.
        r.outcome = walk.error == ENOENT ? Removed::Outcome::Missing
            : walk.error == ELOOP        ? Removed::Outcome::Refused
                                         : Removed::Outcome::Failed;
        r.error = walk.error;
        r.reason = walk.reason;
        return r;
    }
    const QByteArray name = QFile::encodeName(parts->last());
    struct stat st
    {
    };
    if (::fstatat(walk.dir.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        r.error = errno;
        r.outcome = r.error == ENOENT ? Removed::Outcome::Missing : Removed::Outcome::Failed;
        return r;
    }
    // A link would already fail !S_ISREG; it is tested apart so that it gets ELOOP and its own
    // reason.
    if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode)) {
        r.outcome = Removed::Outcome::Refused;
        r.error = S_ISLNK(st.st_mode) ? ELOOP : EINVAL;
        r.reason = S_ISLNK(st.st_mode) ? linkRefused(path)
                                       : QStringLiteral("%1 is not a regular file; left alone").arg(path);
        return r;
    }
    // Should the name be swapped for a link meanwhile, unlinkat removes the link, never its target.
    if (::unlinkat(walk.dir.get(), name.constData(), 0) != 0) {
        r.error = errno;
        // ENOENT here means the file went away between the check and the unlink; it is reported as
        // Missing.
        r.outcome = r.error == ENOENT ? Removed::Outcome::Missing : Removed::Outcome::Failed;
        return r;
    }
    r.outcome = Removed::Outcome::Removed;
    return r;
}

QString rootOfCopy(const QString &path)
{
    const QStringList parts = path.split(u'/');
    const qsizetype n = parts.size();
    // Example: "/mnt/usb/Backup/A1B2C3/A1B2C3_Front.lk3" splits into five parts with "Backup"
    // third from the end and gives "/mnt/usb/". "/Backup/A/f" gives "/", and "Backup/A/f" has only
    // three parts and gives empty.
    if (n < 4 || parts[n - 3] != QLatin1String("Backup") || parts[n - 2].isEmpty() || parts[n - 1].isEmpty())
        return {};
    return QStringList(parts.mid(0, n - 3)).join(u'/') + u'/';
}

bool writeHead(int fd, const QByteArray &playerImage)
{
    qsizetype done = 0;
    // pwrite at the explicit offset leaves the file position alone. EINTR retries; a zero or
    // negative count ends with false.
    while (done < playerImage.size()) {
        const ssize_t n = ::pwrite(fd, playerImage.constData() + done, static_cast<size_t>(playerImage.size() - done),
            static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

std::optional<std::uint32_t> headSizeOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Up to 512 bytes are read; at least 32 are needed to hold the four bytes at offset 28.
    const QByteArray head = f.read(512);
    if (head.size() < 32)
        return std::nullopt;
    const auto *p = reinterpret_cast<const unsigned char *>(head.constData()) + 28;
    // Little-endian: the bytes 00 02 00 00 give 512.
    const std::uint32_t length
        = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    // A value under 64 or larger than the file's current size cannot be this file's head length.
    if (length < 64 || length > static_cast<std::uint64_t>(f.size()))
        return std::nullopt;
    return length;
}

} // namespace kestrel::backup::localfile
