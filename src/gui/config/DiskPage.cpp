/*
 * Builds the disk page: a DVR tree and a property list on the left, and the backup-disk tree with
 * an Add Folder button on the right. DVRs are assigned to a disk by dragging them out of the DVR
 * tree, which encodes their INDEXes as a comma-separated MIME payload, onto a disk node; the drop
 * writes the assignments through the dialog's DvrDirectory in one transaction. The context menu's
 * reset removes assignments again. The DiskTable holds the disks of the working copy, and when the
 * dialog is ready a MountWatcher and DiskMonitor rebuild the disk tree whenever the disks change.
 * Each node stores its kind and, where needed, its INDEX, group and drive letter in item data
 * roles, which showing, dragging, dropping and reset read back.
 */
#include "gui/config/DiskPage.h"

#include "backup/DiskMonitor.h"
#include "backup/DiskTable.h"
#include "backup/MountWatcher.h"
#include "directory/DvrDirectory.h"
#include "directory/GroupName.h"
#include "gui/WidgetIds.h"
#include "gui/config/ConfigurationDialog.h"
#include "gui/config/DvrPageRows.h"
#include "gui/config/PropertyList.h"
#include "gui/localise/Localiser.h"
#include "gui/localise/TextCatalogue.h"
#include "lang/StringTable.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHash>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <set>

// Kept at global scope because Q_INIT_RESOURCE must be used outside any namespace. icon calls it
// before loading an image.
inline void initDiskPageIcons()
{
    Q_INIT_RESOURCE(main);
}

namespace kestrel::gui::config {

namespace {

constexpr int TextBackupSystems = 20000, TextDvrSystems = 20001, TextName = 20016, TextProperty = 20017,
              TextDiskPage = 20014, TextDisk = 20080, TextType = 20086, TextTotal = 20087, TextFree = 20088,
              TextResetQuestion = 20089;


// Folder disks get the folder icon whatever their drive type; a fixed drive falls through to the
// plain disk icon.
const char *diskIconName(const backup::BackupDisk &disk)
{
    if (disk.folder)
        return "disk-folder";
    switch (disk.type) {
    case backup::DriveType::CdRom: return "disk-cdrom";
    case backup::DriveType::Removable: return "disk-removable";
    case backup::DriveType::Remote: return "disk-remote";
    case backup::DriveType::RamDisk: return "disk-ram";
    case backup::DriveType::Fixed: break;
    }
    return "list-disk";
}

// The rebuild methods store the kind as an int under KindRole on every node.
DiskPage::NodeKind kindOf(const QTreeWidgetItem *node)
{
    return static_cast<DiskPage::NodeKind>(node->data(0, DiskPage::KindRole).toInt());
}

// A DVR whose MAC passes this test is drawn as on, and in bold in the DVR tree. The two values
// checked here count as no MAC.
bool knownMac(const QString &mac)
{
    return !mac.isEmpty() && mac != QLatin1String("000000");
}

/// The disk node a node belongs to (itself for a disk), or null.
const QTreeWidgetItem *diskNodeOf(const QTreeWidgetItem *node)
{
    // Walks up through the parents, so a disk group or disk DVR leads to its disk. Nodes of the
    // DVR tree and the disk root have no disk ancestor and give null.
    while (node && kindOf(node) != DiskPage::NodeKind::Disk)
        node = node->parent();
    return node;
}

/// The records grouped as the trees show them: groups in order of first appearance by INDEX
/// (names that are the same group collapse into the form met first), each with its DVRs by INDEX.
/// Two names are the same group exactly when their normal forms are equal, so one hash lookup
/// per record does it.
std::vector<std::pair<QString, std::vector<const store::DvrRow *>>> byGroup(const std::vector<store::DvrRow> &records)
{
    // The returned pointers point into records, so records must outlive the result.
    std::vector<std::pair<QString, std::vector<const store::DvrRow *>>> groups;
    QHash<QString, std::size_t> known;
    for (const store::DvrRow &r : records) {
        const QString key = directory::normalForm(r.group);
        auto it = known.constFind(key);
        if (it == known.cend()) {
            // groups.size() taken before push_back is the new group's position. Example: groups X,
            // Y, X2 in record order, where X2 has the same normal form as X, give [X: first and
            // third DVR] and [Y: second DVR].
            it = known.insert(key, groups.size());
            groups.push_back({ r.group, {} });
        }
        groups[*it].second.push_back(&r);
    }
    return groups;
}

/// The DVR tree: drags its selection (DVRs of one group, or a group) as INDEXes.
class DvrDragTree final : public QTreeWidget
{
public:
    using QTreeWidget::QTreeWidget;

protected:
    // Only the DVR MIME type and only a copy are offered, so a drag never takes nodes out of this
    // tree.
    QStringList mimeTypes() const override { return { QLatin1String(DiskPage::DvrMimeType) }; }
    // dragData gives null when the selection holds no DVR or group node, and then nothing is
    // dragged.
    QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override { return DiskPage::dragData(items); }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
};

/// The disk tree: takes drops of DVRs on a disk (or anything under it) that is not a CD-ROM.
class DiskDropTree final : public QTreeWidget
{
public:
    explicit DiskDropTree(DiskPage *page)
        : QTreeWidget(page)
        , m_page(page)
    {
    }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        // Only the format is checked on entry; whether the node under the cursor can take the drop
        // is decided in dragMoveEvent.
        if (event->mimeData()->hasFormat(QLatin1String(DiskPage::DvrMimeType))) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        // Only a copy: the dragged DVRs stay where they are in the DVR tree.
        QTreeWidgetItem *node = itemAt(event->position().toPoint());
        if (event->mimeData()->hasFormat(QLatin1String(DiskPage::DvrMimeType)) && m_page->acceptsDrop(node)) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }
    void dropEvent(QDropEvent *event) override
    {
        // drop checks the target again itself, so a drop outside a disk node, or onto a CD-ROM, is
        // refused.
        if (m_page->drop(*event->mimeData(), itemAt(event->position().toPoint()))) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }

private:
    DiskPage *m_page;
};

} // namespace

DiskPage::DiskPage(ConfigurationDialog &dialog)
    : m_dialog(dialog)
    , m_dvrTree(new DvrDragTree(this))
    , m_diskTree(new DiskDropTree(this))
    , m_list(new PropertyList(this))
    , m_addFolder(new QPushButton(localise::builtinText(ids::DiskPage, ids::DiskPageAddFolder), this))
{
    setDialogId(this, ids::DiskPage);
    setControlId(m_addFolder, ids::DiskPageAddFolder);
    const lang::StringTable &texts = m_dialog.texts();
    const DiskSources &sources = m_dialog.diskSources();
    // Volume and space functions supplied by the caller take precedence over the system ones. The
    // table works on the working copy.
    m_disks = std::make_unique<backup::DiskTable>(
        m_dialog.files(), sources.volumes ? sources.volumes : &backup::DiskTable::systemVolumes, sources.sysfsRoot,
        sources.space ? sources.space : &backup::readDiskSpace, backup::DiskTable::Target::WorkingCopy);
    // Without a working copy the page shows nothing and writes nothing, not even volume letters.
    if (m_dialog.isReady()) {
        // Without a working copy neither the watcher nor the monitor is created, so disk changes
        // are not followed.
        m_watcher = new backup::MountWatcher(sources.mountInfoPath, this);
        m_monitor = new backup::DiskMonitor(*m_disks, *m_watcher, this);
        connect(m_monitor, &backup::DiskMonitor::disksChanged, this, &DiskPage::rebuildDiskTree);
    }

    m_dvrTree->setHeaderHidden(true);
    // Extended selection lets several DVRs be dragged at once, and keepOneGroupSelected narrows
    // the selection to one group.
    m_dvrTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_dvrTree->setDragEnabled(true);
    m_dvrTree->setDragDropMode(QAbstractItemView::DragOnly);
    m_dvrTree->setDefaultDropAction(Qt::CopyAction);
    m_diskTree->setHeaderHidden(true);
    m_diskTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_diskTree->setAcceptDrops(true);
    // Drop-only: DiskDropTree's own handlers decide, node by node, whether a drop is accepted.
    m_diskTree->setDragDropMode(QAbstractItemView::DropOnly);
    m_diskTree->setDropIndicatorShown(true);
    m_diskTree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setHeaderTitles(texts.text(TextName), texts.text(TextProperty));
    m_addFolder->setAutoDefault(false);
    m_addFolder->setToolTip(QStringLiteral("Adds a folder as a backup disk"));

    connect(m_dvrTree, &QTreeWidget::itemSelectionChanged, this, &DiskPage::keepOneGroupSelected);
    connect(m_dvrTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *node) { showNode(node); });
    connect(m_diskTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *node) { showNode(node); });
    connect(m_diskTree, &QTreeWidget::customContextMenuRequested, this, &DiskPage::showMenu);
    connect(m_addFolder, &QPushButton::clicked, this, [this] { addFolder(); });

    auto *leftSplit = new QSplitter(Qt::Vertical, this);
    leftSplit->addWidget(m_dvrTree);
    leftSplit->addWidget(m_list);
    // The list gets the room a DVR's rows need; the tree scrolls.
    leftSplit->setSizes({ 200, 380 });
    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(m_diskTree, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_addFolder);
    rightLayout->addLayout(buttons);
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(leftSplit);
    split->addWidget(right);
    split->setSizes({ 400, 360 });
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);

    localise::localiseDialog(this, texts);
    // The table is read before the first rebuild, so the disk tree starts with the current
    // volumes.
    if (m_dialog.isReady())
        m_disks->refresh();
    rebuildDvrTree();
    rebuildDiskTree();
}

DiskPage::~DiskPage()
{
    // The monitor refers to the table and the watcher: it goes first.
    delete m_monitor;
    delete m_watcher;
}

const QIcon &DiskPage::icon(const char *name)
{
    // One icon object per image: the nodes share its rendered pixmaps (an icon per node would
    // render the image again for every node drawn).
    const QString key = QLatin1String(name);
    // One entry per image name stays in m_icons for the life of the page.
    auto it = m_icons.find(key);
    if (it == m_icons.end()) {
        initDiskPageIcons();
        it = m_icons.emplace(key, QIcon(QStringLiteral(":/kestrel/main/icons/%1.svg").arg(key))).first;
    }
    return it->second;
}

void DiskPage::refresh()
{
    // Called when the dialog shows this page again: the disks are reread and both trees rebuilt
    // from the directory as it is now.
    if (m_dialog.isReady())
        m_disks->refresh();
    rebuildDvrTree();
    rebuildDiskTree();
}

void DiskPage::checkMounts()
{
    if (m_watcher)
        m_watcher->checkNow();
}

void DiskPage::rebuildDvrTree()
{
    // Signals are blocked so clearing and refilling do not run keepOneGroupSelected or showNode
    // for every node. The list is cleared because the node it showed is gone.
    const QSignalBlocker block(m_dvrTree);
    m_dvrTree->clear();
    m_list->clearRows();
    m_dvrRoot = new QTreeWidgetItem(m_dvrTree, QStringList { m_dialog.texts().text(TextDvrSystems) });
    m_dvrRoot->setData(0, KindRole, static_cast<int>(NodeKind::DvrRoot));
    m_dvrRoot->setIcon(0, icon("tree-dvr-systems"));
    // The root cannot be dragged, and dragData would ignore it anyway.
    m_dvrRoot->setFlags(m_dvrRoot->flags() & ~Qt::ItemIsDragEnabled);
    if (!m_dialog.isReady())
        return; // no working copy: an empty tree
    const QFont plain = m_dvrTree->font();
    QFont bold = plain;
    bold.setBold(true);
    // One read of the directory for the whole tree.
    const std::vector<store::DvrRow> records = m_dialog.directory().all();
    // Group nodes keep the group's name and DVR nodes their INDEX, which dragging and showNode
    // read back.
    for (const auto &[group, dvrs] : byGroup(records)) {
        auto *node = new QTreeWidgetItem(m_dvrRoot, QStringList { group });
        node->setData(0, KindRole, static_cast<int>(NodeKind::Group));
        node->setData(0, GroupRole, group);
        node->setIcon(0, icon("tree-group"));
        for (const store::DvrRow *r : dvrs) {
            auto *dvr = new QTreeWidgetItem(node, QStringList { r->name });
            dvr->setData(0, KindRole, static_cast<int>(NodeKind::Dvr));
            dvr->setData(0, IndexRole, r->index);
            dvr->setData(0, GroupRole, group);
            dvr->setFont(0, knownMac(r->mac) ? bold : plain);
            dvr->setIcon(0, icon(knownMac(r->mac) ? "tree-dvr-on" : "tree-dvr-off"));
        }
    }
    m_dvrTree->expandAll();
}

QString DiskPage::diskText(const backup::BackupDisk &disk) const
{
    // Example: letter E and root /media/usb give "E: /media/usb".
    return QStringLiteral("%1: %2").arg(QString(disk.letter), disk.root);
}

void DiskPage::rebuildDiskTree()
{
    const QSignalBlocker block(m_diskTree);
    // Nodes the operator opened or closed stay so (by letter) when the tree is rebuilt.
    std::set<QChar> collapsed;
    // Collapsed disks are read from the old nodes before the clear. Any letter not in the set,
    // including a newly found disk, starts expanded.
    for (int i = 0; m_diskRoot && i < m_diskRoot->childCount(); ++i) {
        if (!m_diskRoot->child(i)->isExpanded())
            collapsed.insert(m_diskRoot->child(i)->data(0, LetterRole).toChar());
    }
    m_diskTree->clear();
    // The list is cleared only if it showed a disk-tree node, so a DVR shown from the left tree
    // stays on screen.
    if (m_showingDiskNode)
        m_list->clearRows();
    m_diskRoot = new QTreeWidgetItem(m_diskTree, QStringList { m_dialog.texts().text(TextBackupSystems) });
    m_diskRoot->setData(0, KindRole, static_cast<int>(NodeKind::DiskRoot));
    m_diskRoot->setIcon(0, icon("tree-backup-systems"));
    // The root takes no drops; acceptsDrop refuses it as well, since it has no disk ancestor.
    m_diskRoot->setFlags(m_diskRoot->flags() & ~Qt::ItemIsDropEnabled);
    if (!m_dialog.isReady())
        return;
    const std::vector<store::DvrRow> records = m_dialog.directory().all();
    for (const backup::BackupDisk &disk : m_disks->disks()) {
        std::vector<store::DvrRow> assigned;
        for (const store::DvrRow &r : records) {
            // A DVR counts as assigned to a disk when the disk's letter appears, in either case,
            // in its manager field.
            if (r.manager.contains(disk.letter, Qt::CaseInsensitive))
                assigned.push_back(r);
        }
        // A disk that is away is shown only while DVRs are assigned to it (to reset them).
        if (!disk.present && assigned.empty())
            continue;
        auto *node = new QTreeWidgetItem(m_diskRoot, QStringList { diskText(disk) });
        node->setData(0, KindRole, static_cast<int>(NodeKind::Disk));
        node->setData(0, LetterRole, disk.letter);
        node->setIcon(0, icon(diskIconName(disk)));
        // An absent disk that still has assignments is shown greyed out, so they can still be
        // reset.
        if (!disk.present)
            node->setForeground(0, m_diskTree->palette().brush(QPalette::Disabled, QPalette::Text));
        // Within a disk, DVRs are grouped the same way as in the DVR tree, but only over the
        // records assigned to that disk.
        for (const auto &[group, dvrs] : byGroup(assigned)) {
            auto *groupNode = new QTreeWidgetItem(node, QStringList { group });
            groupNode->setData(0, KindRole, static_cast<int>(NodeKind::DiskGroup));
            groupNode->setData(0, LetterRole, disk.letter);
            groupNode->setData(0, GroupRole, group);
            groupNode->setIcon(0, icon("tree-group"));
            for (const store::DvrRow *r : dvrs) {
                auto *dvr = new QTreeWidgetItem(groupNode, QStringList { r->name });
                dvr->setData(0, KindRole, static_cast<int>(NodeKind::DiskDvr));
                dvr->setData(0, LetterRole, disk.letter);
                dvr->setData(0, IndexRole, r->index);
                dvr->setData(0, GroupRole, group);
                dvr->setIcon(0, icon(knownMac(r->mac) ? "tree-dvr-on" : "tree-dvr-off"));
            }
            groupNode->setExpanded(true);
        }
        node->setExpanded(!collapsed.count(disk.letter));
    }
    m_diskRoot->setExpanded(true);
}

QTreeWidgetItem *DiskPage::diskNode(QChar letter) const
{
    for (int i = 0; m_diskRoot && i < m_diskRoot->childCount(); ++i) {
        // The argument is upper-cased before it is compared with each disk node's stored letter.
        if (m_diskRoot->child(i)->data(0, LetterRole).toChar() == letter.toUpper())
            return m_diskRoot->child(i);
    }
    return nullptr;
}

void DiskPage::keepOneGroupSelected()
{
    // Several DVRs of one group, or one node of another kind.
    QTreeWidgetItem *current = m_dvrTree->currentItem();
    if (!current)
        return;
    const QSignalBlocker block(m_dvrTree);
    // Example: with DVR d1 current, and DVRs d2 from the same group and d3 from another group also
    // selected, d3 is deselected. With a group node current, every other selected node is
    // deselected.
    const bool dvr = kindOf(current) == NodeKind::Dvr;
    for (QTreeWidgetItem *node : m_dvrTree->selectedItems()) {
        if (node == current)
            continue;
        if (!dvr || kindOf(node) != NodeKind::Dvr || node->parent() != current->parent())
            node->setSelected(false);
    }
}

void DiskPage::showNode(QTreeWidgetItem *node)
{
    // An open editor is committed before the list is replaced, so its edit is not lost.
    m_list->commitEditor();
    // Remembered so rebuildDiskTree knows whether the list is showing one of its nodes.
    m_showingDiskNode = node && node->treeWidget() == m_diskTree;
    if (!node) {
        m_list->clearRows();
        return;
    }
    directory::DvrDirectory &dir = m_dialog.directory();
    switch (kindOf(node)) {
    case NodeKind::Dvr:
    case NodeKind::DiskDvr: {
        // The record is read fresh by INDEX, and a DVR no longer in the directory clears the list.
        const std::optional<store::DvrRow> record = dir.read(node->data(0, IndexRole).toInt());
        if (record)
            m_list->setRows(dvrPropertyRows(dir.rowsOf(*record), m_dialog.texts(), false));
        else
            m_list->clearRows();
        return;
    }
    case NodeKind::Group:
    case NodeKind::DiskGroup: {
        // The INDEXes of the child nodes decide which DVRs the group rows cover, so a disk group
        // covers only the DVRs assigned to that disk.
        std::vector<int> indexes;
        for (int i = 0; i < node->childCount(); ++i)
            indexes.push_back(node->child(i)->data(0, IndexRole).toInt());
        showGroupOf(node->text(0), indexes);
        return;
    }
    case NodeKind::Disk:
        // A disk that has left the table falls through and clears the list.
        if (const backup::BackupDisk *disk = m_disks->find(node->data(0, LetterRole).toChar())) {
            // The space as it is now, not as it was when the tree was filled.
            m_disks->readSpace(disk->letter);
            showDisk(*disk);
            return;
        }
        break;
    case NodeKind::DvrRoot:
    case NodeKind::DiskRoot: break;
    }
    m_list->clearRows();
}

void DiskPage::showGroupOf(const QString &group, const std::vector<int> &indexes)
{
    directory::DvrDirectory &dir = m_dialog.directory();
    std::vector<directory::DvrEditorRows> dvrs;
    // The rows follow the order of dir.all, not the order of indexes.
    for (const store::DvrRow &r : dir.all()) {
        if (std::find(indexes.begin(), indexes.end(), r.index) != indexes.end())
            dvrs.push_back(dir.rowsOf(r));
    }
    m_list->setRows(groupPropertyRows(group, dvrs, m_dialog.texts(), false, nullptr));
}

void DiskPage::showDisk(const backup::BackupDisk &disk)
{
    const lang::StringTable &texts = m_dialog.texts();
    std::vector<PropertyRow> rows;
    rows.push_back({ texts.text(TextDisk), diskText(disk), 0 });
    rows.push_back({ texts.text(TextType), texts.text(backup::driveTypeTextId(disk.type)), 0 });
    if (disk.present && disk.space.valid) {
        // Free is what this program may write, as the disk choice counts it.
        const std::uint64_t total = disk.space.totalBytes >> 20;
        const std::uint64_t free = disk.space.availableBytes >> 20;
        rows.push_back({ texts.text(TextTotal), QStringLiteral("%1 MB").arg(total), 0 });
        rows.push_back({ texts.text(TextFree),
            QStringLiteral("%1 MB (%2 %)").arg(free).arg(total ? free * 100 / total : 0), 0 });
    } else {
        rows.push_back({ texts.text(TextTotal), QString(), 0 });
        rows.push_back({ texts.text(TextFree), QString(), 0 });
    }
    m_list->setRows(std::move(rows));
}

QMimeData *DiskPage::dragData(const QList<QTreeWidgetItem *> &nodes)
{
    std::vector<int> indexes;
    // Each INDEX is added only once, so a selected group and one of its selected DVRs give that
    // DVR once.
    const auto add = [&indexes](const QTreeWidgetItem *dvr) {
        const int index = dvr->data(0, IndexRole).toInt();
        if (std::find(indexes.begin(), indexes.end(), index) == indexes.end())
            indexes.push_back(index);
    };
    for (const QTreeWidgetItem *node : nodes) {
        if (kindOf(node) == NodeKind::Dvr) {
            add(node);
        } else if (kindOf(node) == NodeKind::Group) {
            for (int i = 0; i < node->childCount(); ++i)
                add(node->child(i));
        }
    }
    if (indexes.empty())
        return nullptr; // nothing to drag
    QStringList text;
    for (int index : indexes)
        text << QString::number(index);
    auto *data = new QMimeData;
    // Example: DVRs 3 and 7 give the payload "3,7", which drop splits back into INDEXes.
    data->setData(QLatin1String(DvrMimeType), text.join(u',').toLatin1());
    return data;
}

bool DiskPage::acceptsDrop(const QTreeWidgetItem *node) const
{
    const QTreeWidgetItem *diskNode = diskNodeOf(node);
    if (!diskNode)
        return false;
    const backup::BackupDisk *disk = m_disks->find(diskNode->data(0, LetterRole).toChar());
    // A disk gone from the table, or a CD-ROM, refuses the drop.
    return disk && disk->type != backup::DriveType::CdRom;
}

bool DiskPage::drop(const QMimeData &data, QTreeWidgetItem *target)
{
    if (!acceptsDrop(target) || !data.hasFormat(QLatin1String(DvrMimeType)))
        return false;
    const QChar letter = diskNodeOf(target)->data(0, LetterRole).toChar();
    const backup::BackupDisk *disk = m_disks->find(letter);
    std::vector<int> indexes;
    // Parts that are not numbers are skipped, and a payload with no number at all is refused.
    for (const QByteArray &part : data.data(QLatin1String(DvrMimeType)).split(',')) {
        bool ok = false;
        const int index = part.toInt(&ok);
        if (ok)
            indexes.push_back(index);
    }
    if (indexes.empty())
        return false;
    // All of them or none, in one transaction; a DVR already on the disk changes nothing and
    // leaves no change entry.
    directory::DvrDirectory &dir = m_dialog.directory();
    const QString root = disk->root;
    const bool ok = dir.inOneTransaction([&] {
        return std::all_of(indexes.begin(), indexes.end(),
                           [&](int index) { return dir.assignDisk(index, letter, root); });
    });
    // Both selections are cleared and the disk tree is rebuilt whatever the transaction returned,
    // so the tree shows what the directory now holds.
    m_dvrTree->clearSelection();
    m_diskTree->clearSelection();
    rebuildDiskTree();
    return ok;
}

void DiskPage::resetSelected()
{
    // (INDEX, letter) pairs to take away, and one question line per selected node.
    std::vector<std::pair<int, QChar>> removals;
    std::vector<QChar> folders; ///< folder disks with nothing assigned: forgotten
    QStringList lines;
    const auto addDvr = [&removals](const QTreeWidgetItem *dvr) {
        // Pairs are kept unique, so a selected disk and one of its selected DVRs remove that DVR
        // only once.
        const std::pair<int, QChar> p { dvr->data(0, IndexRole).toInt(), dvr->data(0, LetterRole).toChar() };
        if (std::find(removals.begin(), removals.end(), p) == removals.end())
            removals.push_back(p);
    };
    for (const QTreeWidgetItem *node : m_diskTree->selectedItems()) {
        const QTreeWidgetItem *disk = diskNodeOf(node);
        if (!disk)
            continue;
        switch (kindOf(node)) {
        // A whole disk queues all of its DVRs. A folder disk with no children is queued to be
        // forgotten instead.
        case NodeKind::Disk: {
            lines << node->text(0);
            for (int g = 0; g < node->childCount(); ++g) {
                for (int i = 0; i < node->child(g)->childCount(); ++i)
                    addDvr(node->child(g)->child(i));
            }
            const backup::BackupDisk *d = m_disks->find(node->data(0, LetterRole).toChar());
            if (node->childCount() == 0 && d && d->folder)
                folders.push_back(d->letter);
            break;
        }
        case NodeKind::DiskGroup:
            lines << QStringLiteral("%1 : %2").arg(disk->text(0), node->text(0));
            for (int i = 0; i < node->childCount(); ++i)
                addDvr(node->child(i));
            break;
        case NodeKind::DiskDvr:
            lines << QStringLiteral("%1 : %2 : %3").arg(disk->text(0), node->parent()->text(0), node->text(0));
            addDvr(node);
            break;
        default: break;
        }
    }
    // With nothing to remove and no folder to forget, no question is asked.
    if (removals.empty() && folders.empty())
        return;
    const QString question = m_dialog.texts().text(TextResetQuestion) + u'\n' + lines.join(u'\n');
    // No is the default button, so pressing Enter keeps the assignments.
    if (QMessageBox::question(this, m_dialog.texts().text(TextDiskPage), question, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No)
        != QMessageBox::Yes)
        return;
    directory::DvrDirectory &dir = m_dialog.directory();
    dir.inOneTransaction([&] {
        return std::all_of(removals.begin(), removals.end(), [&](const std::pair<int, QChar> &r) {
            // A disk no longer in the table passes an empty root, so assignments to an absent disk
            // can still be reset.
            const backup::BackupDisk *d = m_disks->find(r.second);
            return dir.unassignDisk(r.first, r.second, d ? d->root : QString());
        });
    });
    // Folders are forgotten only after the operator answered Yes, and outside the transaction.
    for (QChar letter : folders)
        m_disks->remove(letter);
    m_list->clearRows();
    rebuildDiskTree();
}

void DiskPage::showMenu(const QPoint &pos)
{
    QTreeWidgetItem *node = m_diskTree->itemAt(pos);
    if (!node || kindOf(node) == NodeKind::DiskRoot)
        return;
    // Right-clicking an unselected node makes it the only selection, so the reset acts on the node
    // under the menu. On an already selected node, the whole selection stays.
    if (!node->isSelected()) {
        m_diskTree->clearSelection();
        m_diskTree->setCurrentItem(node);
    }
    QMenu menu(this);
    localise::fillMenu(&menu, ids::DiskTreeMenu);
    const QList<QAction *> actions = menu.actions();
    // The first action of the menu built from DiskTreeMenu runs resetSelected. The menu's texts
    // are localised after the connection is made.
    if (!actions.isEmpty())
        connect(actions.front(), &QAction::triggered, this, &DiskPage::resetSelected);
    localise::localiseMenu(&menu, m_dialog.texts());
    menu.exec(m_diskTree->viewport()->mapToGlobal(pos));
}

void DiskPage::addFolder()
{
    const DiskSources &sources = m_dialog.diskSources();
    // A chooser supplied by the caller replaces the file dialog, whose title is the button text
    // with any "..." removed. An empty path means nothing was chosen.
    const QString path = sources.chooseFolder
        ? sources.chooseFolder(this)
        : QFileDialog::getExistingDirectory(this, m_addFolder->text().remove(QStringLiteral("...")));
    if (path.isEmpty())
        return;
    QString why;
    if (!addFolder(path, &why))
        QMessageBox::warning(this, m_dialog.title(), why);
}

std::optional<QChar> DiskPage::addFolder(const QString &path, QString *error)
{
    // Refused when there is no working copy, with a reason given if the caller asked for one.
    if (!m_dialog.isReady()) {
        if (error)
            *error = QStringLiteral("The configuration cannot be changed now.");
        return std::nullopt;
    }
    const std::optional<QChar> letter = m_disks->addFolder(path, error);
    if (!letter)
        return std::nullopt;
    rebuildDiskTree();
    // The new folder's disk node is made the only selection and its properties are shown.
    if (QTreeWidgetItem *node = diskNode(*letter)) {
        m_diskTree->clearSelection();
        m_diskTree->setCurrentItem(node);
        showNode(node);
    }
    return letter;
}

} // namespace kestrel::gui::config
