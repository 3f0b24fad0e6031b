#pragma once

#include "backup/DiskTable.h"

#include <QString>

#include <functional>

class QWidget;

namespace kestrel::gui::config {

/// Where the "DISK" page learns about volumes: the mounted volumes, their space, the block
/// devices' sysfs tree, the mount table it watches for volumes that come and go, and how it asks
/// the operator for a folder to add. Empty functions mean the system's own; tests give their own
/// volumes and a regular file as the mount table (then `DiskPage::checkMounts` reads it again).
struct DiskSources
{
    backup::DiskTable::VolumeSource volumes;
    backup::DiskTable::SpaceReader space;
    QString sysfsRoot = QStringLiteral("/sys");
    QString mountInfoPath = QStringLiteral("/proc/self/mountinfo");
    /// Asks for a folder to add as a backup disk; empty when the operator cancelled.
    std::function<QString(QWidget *parent)> chooseFolder;
};

} // namespace kestrel::gui::config
