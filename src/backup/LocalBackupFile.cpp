#include "backup/LocalBackupFile.h"

#include "core/PrivateFiles.h"
#include "store/Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::backup::localfile {

namespace {

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

bool acceptableName(const QString &name, QString *error)
{
    if (name.isEmpty() || name.size() > 15)
        return fail(error, QStringLiteral("the DVR file name \"%1\" is empty or longer than 15 characters").arg(name));
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return fail(error, QStringLiteral("the DVR file name \"%1\" names a directory").arg(name));
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || refused.contains(c) || c.isNonCharacter()
            || c.isSurrogate())
            return fail(error, QStringLiteral("the DVR file name \"%1\" holds a character backup disks refuse")
                                   .arg(QString(name).replace(QRegularExpression(QStringLiteral("[\\x00-\\x1f]")),
                                                              QStringLiteral("?"))));
    }
    if (name.endsWith(u' ') || name.endsWith(u'.'))
        return fail(error, QStringLiteral("the DVR file name \"%1\" ends with a blank or a dot").arg(name));
    return true;
}

} // namespace

std::optional<QString> copyPath(const QString &root, const QString &mac6, const QString &dvrName, bool selfPlaying,
                                QString *error)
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
    const QString dir = base + QStringLiteral("Backup/") + mac6.toUpper() + u'/';
    const QString path = dir + mac6.toUpper() + u'_' + dvrName + (selfPlaying ? QStringLiteral(".exe") : QStringLiteral(".lk3"));
    // Belt and braces: the cleaned path must still be a file directly in that directory.
    if (QFileInfo(QDir::cleanPath(path)).path() + u'/' != QDir::cleanPath(dir) + u'/') {
        fail(error, QStringLiteral("the DVR file name \"%1\" would leave the backup directory").arg(dvrName));
        return std::nullopt;
    }
    return path;
}

Opened open(const QString &path, std::int64_t needed, std::int64_t keep)
{
    Opened o;
    // Backup disks are handed on and read by other accounts: their directories and copies keep the
    // operator's creation mask, not the program directory's private one.
    errno = 0;
    if (!core::PrivateFiles::makeSharedDirectory(QFileInfo(path).path())) {
        o.error = errno ? errno : EACCES;
        return o;
    }
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::fchmod(fd, core::PrivateFiles::sharedMode(0644));
        else if (errno == EEXIST)
            fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
    }
    if (fd < 0) {
        o.error = errno;
        return o;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        o.error = errno;
        ::close(fd);
        return o;
    }
    if (st.st_size > keep) {
        if (::ftruncate(fd, static_cast<off_t>(std::max<std::int64_t>(0, keep))) != 0) {
            o.error = errno;
            ::close(fd);
            return o;
        }
        st.st_size = static_cast<off_t>(std::max<std::int64_t>(0, keep));
    }
    if (st.st_size < needed) {
        const int rc = ::posix_fallocate(fd, 0, static_cast<off_t>(needed));
        if (rc != 0) {
            o.error = rc;
            o.extendFailed = true;
            // Give back what a half-made reservation holds; a file that was new goes again.
            [[maybe_unused]] const int restored = ::ftruncate(fd, st.st_size);
            ::close(fd);
            if (st.st_size == 0)
                QFile::remove(path);
            return o;
        }
    }
    o.fd = fd;
    return o;
}

bool writeHead(int fd, const QByteArray &playerImage)
{
    qsizetype done = 0;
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
    const QByteArray head = f.read(512);
    if (head.size() < 32)
        return std::nullopt;
    const auto *p = reinterpret_cast<const unsigned char *>(head.constData()) + 28;
    const std::uint32_t length = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
        | std::uint32_t(p[3]) << 24;
    if (length < 64 || length > static_cast<std::uint64_t>(f.size()))
        return std::nullopt;
    return length;
}

} // namespace kestrel::backup::localfile
