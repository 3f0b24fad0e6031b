#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <tuple>

namespace kestrel::engine {

/// Notices that the DVR database changed on disk: written in place (its WAL grows), or replaced
/// by a new file (the configuration is committed by a rename). Reports once the changes have
/// settled for `settle`, and only when the file's identity, size or time really changed, so the
/// engine's own small writes and the journal files coming and going cost one comparison each.
/// Lives on the engine thread.
class DirectoryFileWatch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DirectoryFileWatch)

public:
    DirectoryFileWatch(QString path, std::chrono::milliseconds settle, QObject *parent = nullptr);

Q_SIGNALS:
    void changed();

private:
    using Stamp = std::tuple<qint64, qint64, qint64, qint64, qint64>; ///< inode, size, mtime of the file and its WAL
    Stamp stamp() const;
    void rewatch();
    void onSettled();

    QString m_path;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    Stamp m_last;
};

} // namespace kestrel::engine
