#include "jet/JetDatabase.h"

#include "core/UniqueFd.h"
#include "jet/JetStream.h"
#include "jet/JetTableData.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace kestrel::jet {

namespace {

constexpr qint64 MaxFileSize = qint64(1) << 31;
constexpr qint64 CopyChunk = qint64(1) << 20;

JetDatabase fail(JetError *error, JetError why)
{
    if (error)
        *error = why;
    return {};
}

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<std::size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

/// The rest of `file` after its first page copied into a new sealed memory file that begins
/// with `page0`, the page that was checked; -1 when the file cannot be read whole.
int sealedCopy(QFile &file, const QByteArray &page0, qint64 size)
{
    core::UniqueFd mem(::memfd_create("kestrel-jet", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!mem.valid() || !writeAll(mem.get(), page0.constData(), page0.size()))
        return -1;
    qint64 copied = page0.size();
    if (!file.seek(copied))
        return -1;
    while (copied < size) {
        const QByteArray chunk = file.read(std::min(CopyChunk, size - copied));
        if (chunk.isEmpty() || !writeAll(mem.get(), chunk.constData(), chunk.size()))
            return -1;
        copied += chunk.size();
    }
    // A file that grew meanwhile is not the file that was checked.
    if (file.error() != QFileDevice::NoError || !file.read(1).isEmpty())
        return -1;
    // Sealed, and read from its start by whoever reads rather than maps it.
    if (::fcntl(mem.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0
        || ::lseek(mem.get(), 0, SEEK_SET) != 0)
        return -1;
    return mem.release();
}

} // namespace

JetDatabase::JetDatabase() = default;
JetDatabase::~JetDatabase() = default;
JetDatabase::JetDatabase(JetDatabase &&other) noexcept = default;
JetDatabase &JetDatabase::operator=(JetDatabase &&other) noexcept = default;

JetDatabase JetDatabase::open(const QString &path, const QString &password, JetError *error)
{
    return open(path, password, JetReaderLimits {}, error);
}

JetDatabase JetDatabase::open(
    const QString &path, const QString &password, const JetReaderLimits &limits, JetError *error)
{
    if (error)
        *error = JetError::None;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return fail(error, JetError::Unreadable);
    // The header page first: a file of another kind (a film chosen by mistake) is not read whole.
    const QByteArray page0 = file.read(JetHeader::PageSize);
    const std::optional<JetHeader> header = JetHeader::parse(page0);
    if (!header)
        return fail(error, file.error() != QFileDevice::NoError ? JetError::Unreadable : JetError::NotJet);
    // A Jet file is whole pages, at most 2 GiB; a file that is not was cut short or padded.
    const qint64 size = file.size();
    if (size % JetHeader::PageSize != 0 || size < 2 * JetHeader::PageSize || size > MaxFileSize)
        return fail(error, JetError::Damaged);
    if (!header->accepts(password))
        return fail(error, JetError::WrongPassword);
    if (header->encoded)
        return fail(error, JetError::Encoded);

    // What the reader parses is this copy, which begins with the page checked above.
    core::UniqueFd copy(sealedCopy(file, page0, size));
    file.close();
    if (!copy.valid())
        return fail(error, JetError::Unreadable);
    JetStreamDecoder decoder(size);
    if (const JetError e = runJetReaderProcess(copy.get(), size, limits, &decoder); e != JetError::None)
        return fail(error, e);
    JetDatabase db;
    db.m_header = *header;
    db.m_tables = decoder.takeTables();
    db.m_open = true;
    return db;
}

JetTable JetDatabase::table(const QString &name, JetError *error) const
{
    if (error)
        *error = JetError::NoTable;
    if (!m_open)
        return {};
    for (const auto &t : m_tables) {
        if (t->name == name) {
            if (error)
                *error = JetError::None;
            return JetTable(t);
        }
    }
    return {};
}

} // namespace kestrel::jet
