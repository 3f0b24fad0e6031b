#pragma once

#include "gui/config/ConfigurationPage.h"

#include <QChar>
#include <QIcon>
#include <QString>
#include <QTreeWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QMimeData;
class QPushButton;

namespace kestrel::backup {
struct BackupDisk;
class DiskMonitor;
class DiskTable;
class MountWatcher;
} // namespace kestrel::backup

namespace kestrel::gui::config {

class ConfigurationDialog;
class PropertyList;

/// The "DISK" page: which backup disks each DVR copies to. The DVR tree (top left) shows the
/// groups and DVRs of the working copy; the disk tree (right) every usable volume and every
/// folder added as a disk, each with the groups and DVRs assigned to it. Dragging DVRs (several
/// of one group) or a group onto a disk assigns the disk; "Reset / Delete" on the disk tree takes
/// assignments away after a question (and forgets a folder disk that nothing uses any more).
/// "Add Folder..." adds a folder as a backup disk, as `kestrelpro2 disk add` does.
///
/// Assignments and disks go to the dialog's working copy; the assignments' change entries wait
/// in the dialog until OK. The disk tree follows volumes that are mounted or unmounted while the
/// page is open. Window thread only.
class DiskPage final : public ConfigurationPage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiskPage)

public:
    /// What a node of either tree stands for (KindRole). DVR nodes carry their INDEX (IndexRole),
    /// nodes of the disk tree their disk's letter (LetterRole), group nodes the group (GroupRole).
    enum class NodeKind { DvrRoot, Group, Dvr, DiskRoot, Disk, DiskGroup, DiskDvr };
    static constexpr int KindRole = Qt::UserRole, IndexRole = Qt::UserRole + 1, GroupRole = Qt::UserRole + 2,
                         LetterRole = Qt::UserRole + 3;
    /// The drag format: the INDEXes of the dragged DVRs, comma-separated.
    static constexpr const char *DvrMimeType = "application/x-kestrel-dvr-indexes";

    explicit DiskPage(ConfigurationDialog &dialog);
    ~DiskPage() override;

    void refresh() override;

    QTreeWidget *dvrTree() const { return m_dvrTree; }
    QTreeWidget *diskTree() const { return m_diskTree; }
    PropertyList *list() const { return m_list; }
    QPushButton *addFolderButton() const { return m_addFolder; }
    /// The disk node of a letter, or null when the tree does not show that disk.
    QTreeWidgetItem *diskNode(QChar letter) const;

    /// What a drag of the DVR tree's selection carries (groups stand for all their DVRs); null
    /// when it holds no DVR.
    static QMimeData *dragData(const QList<QTreeWidgetItem *> &nodes);
    /// Whether a drop on `node` (a disk or anything under one) would be taken: not a CD-ROM.
    bool acceptsDrop(const QTreeWidgetItem *node) const;
    /// Assigns the disk of `target` to the DVRs of `data`. False (nothing changed) when the
    /// target is no disk, is a CD-ROM, or carries no DVRs.
    bool drop(const QMimeData &data, QTreeWidgetItem *target);
    /// "Reset / Delete" on the disk tree's selection, after the question.
    void resetSelected();
    /// Asks for a folder (the sources' chooser, else the desktop's) and adds it as a disk.
    void addFolder();
    /// Adds a folder as a backup disk; its letter, or nothing with the reason in `error`.
    std::optional<QChar> addFolder(const QString &path, QString *error);
    /// Reads the mount table again now (the kernel's notice does this by itself).
    void checkMounts();

private:
    void rebuildDvrTree();
    void rebuildDiskTree();
    void keepOneGroupSelected();
    void showNode(QTreeWidgetItem *node);
    void showDisk(const backup::BackupDisk &disk);
    void showGroupOf(const QString &group, const std::vector<int> &indexes);
    void showMenu(const QPoint &pos);
    QString diskText(const backup::BackupDisk &disk) const;
    const QIcon &icon(const char *name);

    ConfigurationDialog &m_dialog;
    std::unique_ptr<backup::DiskTable> m_disks;
    backup::MountWatcher *m_watcher = nullptr;
    backup::DiskMonitor *m_monitor = nullptr;
    QTreeWidget *m_dvrTree;
    QTreeWidget *m_diskTree;
    PropertyList *m_list;
    QPushButton *m_addFolder;
    QTreeWidgetItem *m_dvrRoot = nullptr;
    QTreeWidgetItem *m_diskRoot = nullptr;
    std::map<QString, QIcon> m_icons;
    bool m_showingDiskNode = false; ///< the list shows a node of the disk tree
};

} // namespace kestrel::gui::config
