/*
 * Turns mount-watcher signals into per-letter disk events by comparing the disk table's presence
 * before and after a refresh; each handler emits disksChanged last.
 */
#include "backup/DiskMonitor.h"

#include "backup/DiskTable.h"
#include "backup/MountWatcher.h"

#include <algorithm>
#include <vector>

namespace kestrel::backup {

DiskMonitor::DiskMonitor(DiskTable &disks, MountWatcher &watcher, QObject *parent)
    : QObject(parent)
    , m_disks(disks)
{
    connect(&watcher, &MountWatcher::mountRemoved, this, &DiskMonitor::onRemoved);
    connect(&watcher, &MountWatcher::mountAdded, this, &DiskMonitor::onAdded);
}

void DiskMonitor::onRemoved(const QString &mountRoot)
{
    // Every disk on that volume is gone: the volume itself and folders inside it.
    std::vector<std::pair<QChar, QString>> gone;
    // Collected before refresh, which would mark these disks absent and leave nothing to report.
    for (const BackupDisk &d : m_disks.disks()) {
        if (d.present && (d.root == mountRoot || d.volumeRoot == mountRoot))
            gone.emplace_back(d.letter, d.root);
    }
    m_disks.refresh();
    for (const auto &[letter, root] : gone)
        Q_EMIT diskGone(letter, root);
    Q_EMIT disksChanged();
}

void DiskMonitor::onAdded(const QString &)
{
    // Letters present before the refresh; any present after it but not here is reported back,
    // including a volume given its first letter by this refresh.
    std::vector<QChar> before;
    for (const BackupDisk &d : m_disks.disks()) {
        if (d.present)
            before.push_back(d.letter);
    }
    m_disks.refresh();
    for (const BackupDisk &d : m_disks.disks()) {
        if (d.present && std::find(before.begin(), before.end(), d.letter) == before.end())
            Q_EMIT diskBack(d.letter, d.root);
    }
    Q_EMIT disksChanged();
}

} // namespace kestrel::backup
