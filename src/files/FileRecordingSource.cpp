/*
 * Serves a recording file for random reads: open checks that the path is a regular file and keeps
 * the descriptor and the size seen at that moment, and readAt fills a buffer from an absolute
 * offset with pread. Reopening or destroying the object closes any descriptor held first.
 */
#include "files/FileRecordingSource.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::files {

FileRecordingSource::~FileRecordingSource()
{
    close();
}

bool FileRecordingSource::open(const QString &path, QString *error)
{
    close();
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        if (error)
            *error = QStringLiteral("not a regular file");
        ::close(fd);
        return false;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    m_fd = fd;
    m_size = std::uint64_t(st.st_size);
    return true;
}

void FileRecordingSource::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}

bool FileRecordingSource::readAt(std::uint64_t offset, std::span<std::byte> out) const
{
    // Checked against the size seen at open, in an order that cannot overflow: size 100, offset 90
    // and 20 bytes gives 20 > 10, so false before any read.
    if (m_fd < 0 || offset > m_size || out.size() > m_size - offset)
        return false;
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t r = ::pread(m_fd, out.data() + done, out.size() - done, off_t(offset + done));
        // Short reads go round the loop again, and an interrupted call simply retries.
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false; // error, or the file shrank under us
        done += std::size_t(r);
    }
    return true;
}

} // namespace kestrel::files
