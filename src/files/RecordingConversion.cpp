// The conversion worker: plain recording to self-playing executable (player image, then the
// recording) and back (the recording behind the player, found through the executable header).
#include "files/RecordingConversion.h"

#include "core/PrivateFiles.h"
#include "core/UniqueFd.h"
#include "files/PlayerImageProvider.h"
#include "files/RecordingFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kestrel::files {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool failWith(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// Calls pread until size bytes have arrived, retrying on EINTR; an error or end of file (0
// returned) gives false. pread leaves the file position unchanged.
bool readFully(int fd, std::uint64_t offset, void *out, std::size_t size)
{
    auto *p = static_cast<char *>(out);
    while (size > 0) {
        const ssize_t r = ::pread(fd, p, size, off_t(offset));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        offset += std::uint64_t(r);
        size -= std::size_t(r);
    }
    return true;
}

// Checks only the two-byte signature; callers read at least two bytes before calling it.
bool isExecutableHeader(const std::byte *p)
{
    return (p[0] == std::byte('M') && p[1] == std::byte('Z')) || (p[0] == std::byte('Z') && p[1] == std::byte('M'));
}

} // namespace

// Any suffix containing EXE, in any case, means ToExecutable; every other target, including one
// with no suffix, converts back to a plain recording.
RecordingConversion::Direction RecordingConversion::directionFor(const QString &target)
{
    return QFileInfo(target).suffix().toUpper().contains(QLatin1String("EXE")) ? Direction::ToExecutable
                                                                               : Direction::ToPlain;
}

// Swaps the lk3 and exe suffixes and keeps the base; any other suffix is dropped, e.g. a.dat gives
// a, and a source with no suffix comes back unchanged.
QString RecordingConversion::defaultTarget(const QString &source)
{
    const QString suffix = QFileInfo(source).suffix();
    const QString base = suffix.isEmpty() ? source : source.chopped(suffix.size() + 1);
    const QString extension = suffix.toUpper();
    if (extension.contains(QLatin1String("LK3")))
        return base + QStringLiteral(".exe");
    if (extension.contains(QLatin1String("EXE")))
        return base + QStringLiteral(".lk3");
    return base;
}

// Checks the source and sets m_direction, m_recordingOffset, m_total and m_player, which run then
// uses, so run follows a successful prepare.
bool RecordingConversion::prepare(
    const QString &source, const QString &target, const PlayerImageProvider &player, QString *error)
{
    m_source = source;
    m_target = target;
    m_direction = directionFor(target);
    m_produced = 0;
    const QByteArray native = QFile::encodeName(source);
    core::UniqueFd fd(::open(native.constData(), O_RDONLY | O_CLOEXEC));
    struct stat st = {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0)
        return failWith(error, QStringLiteral("Couldn't open source file: %1").arg(systemError(errno)));
    if (!S_ISREG(st.st_mode))
        return failWith(error, QStringLiteral("%1 is not a regular file").arg(source));
    struct stat tst = {};
    // Compares device and inode rather than paths, so a link to the source or another spelling of
    // it is still caught; a target that does not exist yet passes.
    if (::stat(QFile::encodeName(target).constData(), &tst) == 0 && tst.st_dev == st.st_dev && tst.st_ino == st.st_ino)
        return failWith(error, QStringLiteral("source and target are the same file"));
    m_sourceLength = std::uint64_t(st.st_size);

    std::array<std::byte, format::ContainerProbeSize> head {};
    // A source shorter than the probe still has its first two bytes read, so a tiny file is
    // recognised as executable but cannot be converted back.
    const bool haveHead = m_sourceLength >= head.size() && readFully(fd.get(), 0, head.data(), head.size());
    const bool executable = m_sourceLength >= 2 && (haveHead || readFully(fd.get(), 0, head.data(), 2))
        && isExecutableHeader(head.data());
    if (m_direction == Direction::ToExecutable) {
        if (executable)
            return failWith(error, QStringLiteral("%1 is already a self-playing file").arg(source));
        m_player = player.playerImage(error);
        if (m_player.isEmpty())
            return false;
        m_recordingOffset = 0;
        // The target is the player image followed by the whole source; this total drives both the
        // preallocation and the progress figures.
        m_total = m_sourceLength + std::uint64_t(m_player.size());
        return true;
    }
    // Converting back needs the full probe header, because the offset fields are read from it.
    if (!executable || !haveHead)
        return failWith(error, QStringLiteral("%1 is not a self-playing recording").arg(source));
    // The player carries its own length at 0x1C; the extended form names the recording's place
    // and the length of what follows it.
    std::uint64_t offset = load32(&head[format::ExeLengthOffset], true);
    std::uint64_t tail = 0;
    // In the extended form the length field holds a marker, and the real offset and the length of
    // the trailing data come from two other header fields.
    if (offset == format::ExeExtendedMarker) {
        offset = load32(&head[format::ExeExtendedOffsetField], true);
        tail = load32(&head[format::ExeExtendedTailField], true);
    }
    // Checks offset first and then tail against what remains, so no sum can overflow; e.g. a
    // 1000-byte file with offset 200 and tail 100 copies 700 bytes.
    if (offset < head.size() || offset > m_sourceLength || tail > m_sourceLength - offset)
        return failWith(error, QStringLiteral("%1: recording offset %2 lies outside the file").arg(source).arg(offset));
    m_recordingOffset = offset;
    m_total = m_sourceLength - offset - tail;
    return true;
}

bool RecordingConversion::run(
    const std::atomic<bool> &running, QString *error, const std::function<void(std::uint64_t)> &progress)
{
    m_produced = 0;
    // Opens the source again by path; every read below uses pread at an explicit offset, never the
    // file position.
    core::UniqueFd source(::open(QFile::encodeName(m_source).constData(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0)
        return failWith(error, QStringLiteral("%1, open error: %2").arg(m_source, systemError(errno)));
    ::posix_fadvise(source.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    const QFileInfo targetInfo(m_target);
    if (!core::PrivateFiles::makeSharedDirectory(targetInfo.absolutePath()))
        return failWith(error, QStringLiteral("%1: the directory cannot be created").arg(targetInfo.absolutePath()));
    // Writes into a hidden temporary file beside the target, e.g. /d/.clip.exe.XXXXXX, and renames
    // it at the end, so the target name never shows a half-written file.
    QByteArray temporary
        = QFile::encodeName(targetInfo.absolutePath() + QStringLiteral("/.") + targetInfo.fileName()) + ".XXXXXX";
    core::UniqueFd target(::mkostemp(temporary.data(), O_CLOEXEC));
    if (target.get() < 0)
        return failWith(error, QStringLiteral("%1, open error: %2").arg(m_target, systemError(errno)));
    // Removes the temporary file on every way out but success.
    struct Remover
    {
        // Points into temporary, which is declared earlier and so destroyed later, keeping the
        // path valid while the destructor runs.
        const char *path;
        bool keep = false;
        ~Remover()
        {
            if (!keep)
                ::unlink(path);
        }
    } remover { temporary.constData() };

    // mkostemp creates the file private to its owner; a recording is an ordinary document, with
    // the mode a copy on a backup disk gets.
    ::fchmod(target.get(), core::PrivateFiles::sharedMode(0644));
    // Reserves the full size before copying, so a lack of space fails here instead of partway
    // through the copy.
    if (const int e = ::posix_fallocate(target.get(), 0, off_t(m_total)); e != 0)
        return failWith(
            error, QStringLiteral("%1, cannot reserve %2 bytes: %3").arg(m_target).arg(m_total).arg(systemError(e)));

    // The buffer is page-aligned and a whole number of pages, at least one: BlockSize is rounded
    // down to a multiple of the page size.
    const long page = std::max(4096L, ::sysconf(_SC_PAGESIZE));
    const std::size_t bufferSize
        = std::max<std::size_t>(std::size_t(page), BlockSize / std::size_t(page) * std::size_t(page));
    std::unique_ptr<void, decltype(&std::free)> buffer(std::aligned_alloc(std::size_t(page), bufferSize), &std::free);
    if (!buffer)
        return failWith(error, QStringLiteral("out of memory"));

    const auto writeAll = [&](const char *p, std::size_t size, std::uint64_t at) {
        while (size > 0) {
            const ssize_t w = ::pwrite(target.get(), p, size, off_t(at));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            p += w;
            at += std::uint64_t(w);
            size -= std::size_t(w);
        }
        return true;
    };

    std::uint64_t produced = 0;
    std::uint64_t readAt = m_recordingOffset;
    if (m_direction == Direction::ToExecutable) {
        // The player image goes at offset 0 and the recording follows it; produced then counts
        // from the end of the image, so every target write offset equals produced.
        if (!writeAll(m_player.constData(), std::size_t(m_player.size()), 0))
            return failWith(error, QStringLiteral("%1, write error: %2").arg(m_target, systemError(errno)));
        produced = std::uint64_t(m_player.size());
        m_produced = produced;
    }
    int emptyReads = 0;
    while (produced < m_total) {
        // Cancellation is checked once per block; the return removes the temporary file through
        // remover.
        if (!running.load(std::memory_order_relaxed))
            return failWith(error, QStringLiteral("cancelled"));
        // Never asks for more than m_total, which in the back conversion stops before the trailing
        // tail bytes.
        const std::size_t want = std::size_t(std::min<std::uint64_t>(bufferSize, m_total - produced));
        const ssize_t r = ::pread(source.get(), buffer.get(), want, off_t(readAt));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return failWith(error, QStringLiteral("%1, read error: %2").arg(m_source, systemError(errno)));
        if (r == 0) {
            // The source shrank under us (a copy being written can); a few more tries before giving up.
            if (++emptyReads >= 6)
                return failWith(error, QStringLiteral("%1 ended after %2 bytes").arg(m_source).arg(readAt));
            continue;
        }
        emptyReads = 0;
        if (!writeAll(static_cast<const char *>(buffer.get()), std::size_t(r), produced))
            return failWith(error, QStringLiteral("%1, write error: %2").arg(m_target, systemError(errno)));
        readAt += std::uint64_t(r);
        produced += std::uint64_t(r);
        // m_produced is atomic, so another thread can poll it while this loop runs.
        m_produced.store(produced, std::memory_order_relaxed);
        if (progress)
            progress(produced);
    }
    // Flushes the data to disk before the rename, so the renamed target's contents are already
    // stored.
    if (::fdatasync(target.get()) != 0)
        return failWith(error, QStringLiteral("%1, write error: %2").arg(m_target, systemError(errno)));
    if (::rename(temporary.constData(), QFile::encodeName(m_target).constData()) != 0)
        return failWith(error, QStringLiteral("%1, rename error: %2").arg(m_target, systemError(errno)));
    // The temporary is kept only after a successful rename; every earlier return unlinks it.
    remover.keep = true;
    return true;
}

} // namespace kestrel::files
