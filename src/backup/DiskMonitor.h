#pragma once

#include <QChar>
#include <QObject>
#include <QString>

namespace kestrel::backup {

class DiskTable;
class MountWatcher;

/// Turns mount changes into backup-disk events: a disk whose volume went away, and one that is
/// back. Sessions stop the copy whose local path lies on a disk that is gone (it is recorded as
/// stopped and resumable) and start the next copy when a disk is back. Lives on the engine thread
/// with the disk table it refreshes.
class DiskMonitor final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiskMonitor)

public:
    DiskMonitor(DiskTable &disks, MountWatcher &watcher, QObject *parent = nullptr);

Q_SIGNALS:
    void diskGone(QChar letter, const QString &root);
    void diskBack(QChar letter, const QString &root);
    /// The disk table changed (the disk list redraws).
    void disksChanged();

private:
    void onRemoved(const QString &mountRoot);
    void onAdded(const QString &mountRoot);

    DiskTable &m_disks;
};

} // namespace kestrel::backup
