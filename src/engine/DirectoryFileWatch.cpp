/*
 * Watches one database file, its -wal sibling when present, and their directory, and turns bursts
 * of events into one changed signal. Each event restarts a single-shot timer; when it fires, the
 * watch list is rebuilt and a stamp of the file's inode, size and modification time, plus the
 * WAL's size and time, is compared with the last one, and changed is emitted only when it differs.
 */
#include "engine/DirectoryFileWatch.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace kestrel::engine {

namespace {

std::tuple<qint64, qint64, qint64> fileStamp(const QString &path)
{
    // A file that cannot be stat'ed stamps as size -1, so it differs from an empty one; times are
    // in nanoseconds, 5 s and 20 ns giving 5000000020.
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {0, -1, 0};
    return {static_cast<qint64>(st.st_ino), static_cast<qint64>(st.st_size),
            static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

} // namespace

DirectoryFileWatch::DirectoryFileWatch(QString path, std::chrono::milliseconds settle, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_watcher(this)
    , m_settle(this)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(settle);
    connect(&m_settle, &QTimer::timeout, this, &DirectoryFileWatch::onSettled);
    // Every event restarts the timer, so changed waits for settle of quiet.
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_settle, qOverload<>(&QTimer::start));
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle, qOverload<>(&QTimer::start));
    m_last = stamp();
    rewatch();
}

DirectoryFileWatch::Stamp DirectoryFileWatch::stamp() const
{
    const auto [inode, size, time] = fileStamp(m_path);
    const auto [walInode, walSize, walTime] = fileStamp(m_path + QStringLiteral("-wal"));
    Q_UNUSED(walInode)
    return {inode, size, time, walSize, walTime};
}

void DirectoryFileWatch::rewatch()
{
    // A file replaced by a rename is no longer the one watched: watch the new one, and the
    // directory, which sees the rename itself.
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    QStringList paths{m_path};
    const QString wal = m_path + QStringLiteral("-wal");
    if (QFileInfo::exists(wal))
        paths << wal;
    m_watcher.addPaths(paths);
    const QString dir = QFileInfo(m_path).absolutePath();
    if (!m_watcher.directories().contains(dir))
        m_watcher.addPath(dir);
}

void DirectoryFileWatch::onSettled()
{
    rewatch();
    const Stamp now = stamp();
    if (now == m_last)
        return;
    m_last = now;
    Q_EMIT changed();
}

} // namespace kestrel::engine
