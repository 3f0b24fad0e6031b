/*
 * Tracks the set of mount points listed in a mountinfo text and reports those that appear or
 * vanish. The constructor opens the table once and keeps the descriptor for every later read. Only
 * for a path under /proc/ does it attach an exception-kind notifier that calls checkNow. It then
 * takes the initial set without emitting anything. checkNow re-reads from offset 0, parses, swaps
 * in the new set and emits removals before additions.
 */
#include "backup/MountWatcher.h"

#include "backup/DiskTable.h"

#include <QFile>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::backup {

namespace {

QString decodeField(const QByteArray &field)
{
    // Mount points escape blanks, tabs, newlines and backslashes as \ooo.
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Example: "/media/my\040disk" turns \040 (octal 32) into a blank; a backslash not
        // followed by three octal digits is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int v = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && v < 256) {
                out += static_cast<char>(v);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QFile::decodeName(out);
}

} // namespace

MountWatcher::MountWatcher(QString mountInfoPath, QObject *parent)
    : QObject(parent)
    , m_path(std::move(mountInfoPath))
{
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd >= 0) {
        struct stat st{};
        // Only the kernel's table signals changes; a plain file would read as always ready.
        if (::fstat(m_fd, &st) == 0 && m_path.startsWith(QLatin1String("/proc/"))) {
            m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Exception);
            connect(m_notifier.get(), &QSocketNotifier::activated, this, &MountWatcher::checkNow);
        }
    }
    m_mounts = parseMountInfo(readAll());
}

MountWatcher::~MountWatcher()
{
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

QByteArray MountWatcher::readAll() const
{
    if (m_fd < 0)
        return {};
    QByteArray text;
    char buffer[16384];
    ::lseek(m_fd, 0, SEEK_SET);
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    return text;
}

QSet<QString> MountWatcher::parseMountInfo(const QByteArray &text)
{
    QSet<QString> mounts;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // Index 4 is the mount point; shorter lines, such as the empty one after the last newline,
        // are skipped.
        if (fields.size() < 5)
            continue;
        mounts.insert(diskRootForm(decodeField(fields[4])));
    }
    return mounts;
}

void MountWatcher::checkNow()
{
    const QSet<QString> now = parseMountInfo(readAll());
    const QSet<QString> before = std::exchange(m_mounts, now);
    for (const QString &m : before) {
        if (!now.contains(m))
            Q_EMIT mountRemoved(m);
    }
    for (const QString &m : now) {
        if (!before.contains(m))
            Q_EMIT mountAdded(m);
    }
}

} // namespace kestrel::backup
