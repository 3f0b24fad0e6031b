/*
 * A lazily filled tree model of DVRs, kept in step with the engine's signals. Under the DVR
 * systems root it lists groups, their DVRs and, for logged-in DVRs, the days of their file lists.
 * Under the backup systems root it lists the same groups and DVRs plus a removed-DVR group, with
 * days read from the catalogue through asynchronous ticketed requests. Structural changes go
 * through syncChildren, which matches nodes by id so that nodes and their children survive a
 * re-layout, and scheduleLayout coalesces layouts. DVR state is a key-to-snapshot map that is read
 * whenever the view asks for data.
 */
#include "gui/main/DvrTreeModel.h"

#include "engine/Engine.h"
#include "gui/main/IconSet.h"
#include "lang/StringTable.h"

#include <QLocale>
#include <QTimer>

#include <algorithm>

namespace kestrel::gui {

namespace {
constexpr int TextBackupSystems = 20000, TextDvrSystems = 20001, TextRemovedDvrs = 20008;
const QString RemovedGroupId = QStringLiteral("\x01removed");

// Group ids ignore case, so names differing only in case share one node, which takes the text of
// the first DVR in order.
QString groupId(const QString &group)
{
    return QStringLiteral("g") + group.toCaseFolded();
}
QString dvrId(int key)
{
    return QStringLiteral("k%1").arg(key);
}
// Removed-DVR ids are upper-cased, matching the upper-cased MAC6s that onRemovedDvrs stores.
QString removedId(const QString &mac6)
{
    return QStringLiteral("m") + mac6.toUpper();
}
QString dayId(QDate day)
{
    return QStringLiteral("d") + day.toString(Qt::ISODate);
}
/// Which catalogue a listing of days belongs to: a DVR of the directory by key, a removed one by MAC6.
QString catalogueId(int key, const QString &mac6)
{
    // A non-negative key names a directory DVR; a negative key falls back to the MAC6.
    return key >= 0 ? dvrId(key) : removedId(mac6);
}
} // namespace

/// One node; owned by its parent. `row` is kept equal to its position among its siblings.
struct DvrTreeModel::Node
{
    TreeNodeKind kind = TreeNodeKind::None;
    TreeRoot root = TreeRoot::None;
    Node *parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    int row = 0;
    QString id; ///< identity among its siblings
    QString text;
    int key = -1;
    QString mac6;
    QDate day;
    bool fetched = false; ///< backup DVR and removed-DVR nodes: their days (or entries) were asked for

    static std::unique_ptr<Node> make(TreeNodeKind kind, TreeRoot root, QString id, QString text = {})
    {
        auto n = std::make_unique<Node>();
        n->kind = kind;
        n->root = root;
        n->id = std::move(id);
        n->text = std::move(text);
        return n;
    }
    // Called after every change to children so that row and parent stay right; index() and
    // parent() rely on both.
    void renumber()
    {
        for (std::size_t i = 0; i < children.size(); ++i) {
            children[i]->row = static_cast<int>(i);
            children[i]->parent = this;
        }
    }
    // Linear search by id. It returns null when no child has that id, and callers such as
    // removedDvrIndex pass that null to indexOf, which yields an invalid index.
    Node *child(const QString &childId) const
    {
        for (const auto &c : children) {
            if (c->id == childId)
                return c.get();
        }
        return nullptr;
    }
};

DvrTreeModel::DvrTreeModel(
    engine::Engine &engine, const lang::StringTable &texts, RecordReader records, QObject *parent)
    : QAbstractItemModel(parent)
    , m_engine(engine)
    , m_texts(texts)
    , m_readRecord(std::move(records))
    , m_top(Node::make(TreeNodeKind::None, TreeRoot::None, {}))
{
    // Fixed top level: row 0 is the DVR systems root and row 1 the backup systems root. findDvr,
    // rootIndex, layout and the others index children[0] and children[1] by this order.
    m_top->children.push_back(Node::make(TreeNodeKind::Root, TreeRoot::DvrSystems, QStringLiteral("r1")));
    m_top->children.push_back(Node::make(TreeNodeKind::Root, TreeRoot::BackupSystems, QStringLiteral("r2")));
    m_top->renumber();
    // The removed group is made before any layout, so removedGroup() finds it from the start.
    // Layout recreates it with the same id as the last group, so syncChildren keeps this node.
    auto removed = Node::make(TreeNodeKind::RemovedGroup, TreeRoot::BackupSystems, RemovedGroupId);
    m_top->children[1]->children.push_back(std::move(removed));
    m_top->children[1]->renumber();

    for (const engine::DvrSnapshot &d : m_engine.dvrs())
        m_dvrs.insert(d.key, d);
    // The first layout runs directly, so the view sees the known DVRs at once instead of after the
    // timer.
    layout();

    connect(&m_engine, &engine::Engine::dvrChanged, this, &DvrTreeModel::onDvrChanged);
    connect(&m_engine, &engine::Engine::dvrRemoved, this, &DvrTreeModel::onDvrRemoved);
    connect(&m_engine, &engine::Engine::fileListChanged, this,
        [this](int key, const QVector<backup::BackupFileEntry> &) { onFileList(key); });
    connect(&m_engine, &engine::Engine::catalogueDaysListed, this, &DvrTreeModel::onCatalogueDays);
    connect(&m_engine, &engine::Engine::removedDvrsListed, this, &DvrTreeModel::onRemovedDvrs);
    connect(&m_engine, &engine::Engine::catalogueChanged, this, [this](int key, QDate) {
        // A copy began or ended, or one was deleted: the backup days of that DVR are read again.
        if (Node *n = findDvr(TreeRoot::BackupSystems, key)) {
            // Marking the node fetched makes the reply fill it even if it was never expanded.
            n->fetched = true;
            requestDays({}, key);
        }
    });
    connect(&m_engine, &engine::Engine::transfersChanged, this, [this] { onTransfers(); });
}

DvrTreeModel::~DvrTreeModel() = default;

DvrTreeModel::Node *DvrTreeModel::nodeOf(const QModelIndex &index) const
{
    // The invalid index stands for the hidden top node, which owns the two roots.
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : m_top.get();
}

QModelIndex DvrTreeModel::indexOf(const Node *node) const
{
    if (!node || node == m_top.get())
        return {};
    // Each index carries its Node pointer, which is valid only while that node stays in the tree.
    return createIndex(node->row, 0, const_cast<Node *>(node));
}

QModelIndex DvrTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const Node *p = nodeOf(parent);
    // The model has a single column; other columns and out-of-range rows give an invalid index.
    if (column != 0 || row < 0 || row >= static_cast<int>(p->children.size()))
        return {};
    return createIndex(row, 0, p->children[static_cast<std::size_t>(row)].get());
}

QModelIndex DvrTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    return indexOf(nodeOf(child)->parent);
}

int DvrTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return static_cast<int>(nodeOf(parent)->children.size());
}

int DvrTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

// Empty nodes that can still be filled report children, so the view draws an expander and later
// calls fetchMore.
bool DvrTreeModel::hasChildren(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return false;
    const Node *n = nodeOf(parent);
    if (!n->children.empty())
        return true;
    switch (n->kind) {
    case TreeNodeKind::RemovedGroup:
        return !m_removedListed || m_removedTicket != 0; // not read yet, or being read again
    case TreeNodeKind::Dvr:
        // A backup DVR shows an expander until its days have been asked for, even if it then has
        // none. A DVR-systems DVR shows one only when it could be filled now.
        if (n->root == TreeRoot::BackupSystems)
            return !n->fetched;
        return canFetchMore(parent);
    default:
        return false;
    }
}

bool DvrTreeModel::canFetchMore(const QModelIndex &parent) const
{
    const Node *n = nodeOf(parent);
    // Only a childless node below the top can be fetched.
    if (!parent.isValid() || !n->children.empty())
        return false;
    if (n->kind == TreeNodeKind::RemovedGroup)
        return !m_removedListed && m_removedTicket == 0;
    if (n->kind != TreeNodeKind::Dvr)
        return false;
    if (n->root == TreeRoot::BackupSystems)
        return !n->fetched;
    const auto d = m_dvrs.constFind(n->key);
    // A DVR-systems DVR needs a logged-in state and a nonzero file count, because its days come
    // straight from the engine's file list.
    return d != m_dvrs.cend() && dvrstate::loggedIn(dvrstate::of(d->state)) && d->fileCount > 0;
}

void DvrTreeModel::fetchMore(const QModelIndex &parent)
{
    Node *n = nodeOf(parent);
    if (!canFetchMore(parent))
        return;
    if (n->kind == TreeNodeKind::RemovedGroup) {
        // The ticket marks the pending reply; onRemovedDvrs ignores replies that carry any other
        // ticket.
        m_removedTicket = m_engine.listRemovedDvrs();
    } else if (n->root == TreeRoot::BackupSystems) {
        n->fetched = true;
        requestDays(n->mac6, n->key);
    } else {
        // This path is synchronous: the days are built from the engine's file list now.
        fillDvrDays(n);
    }
}

QVariant DvrTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() != 0)
        return {};
    const Node &n = *nodeOf(index);
    switch (role) {
    case Qt::DisplayRole:
        switch (n.kind) {
        case TreeNodeKind::Root:
            // Root and removed-group texts are read from the string table on each call, so
            // retranslate only needs to signal a change.
            return m_texts.text(n.root == TreeRoot::DvrSystems ? TextDvrSystems : TextBackupSystems);
        case TreeNodeKind::RemovedGroup:
            return m_texts.text(TextRemovedDvrs);
        case TreeNodeKind::Day:
            // Days are shown in the current locale's short date format.
            return QLocale().toString(n.day, QLocale::ShortFormat);
        default:
            return n.text;
        }
    case Qt::DecorationRole:
        return IconSet::tree(iconOf(n));
    case Qt::ToolTipRole:
        if (n.kind == TreeNodeKind::Dvr)
            return tooltipMarkup(tooltipOf(n));
        return {};
    case TooltipLinesRole:
        return n.kind == TreeNodeKind::Dvr ? tooltipOf(n) : QStringList {};
    case KindRole:
        return static_cast<int>(n.kind);
    case RootRole:
        return static_cast<int>(n.root);
    case KeyRole:
        return n.key;
    case Mac6Role:
        return n.mac6;
    case GroupRole:
        // Group and state come from selectionOf, so a day node reports its DVR's group and state.
        return selectionOf(index).group;
    case DayRole:
        return n.day;
    case StateRole:
        return selectionOf(index).state;
    case IconRole:
        return iconOf(n);
    default:
        return {};
    }
}

int DvrTreeModel::iconOf(const Node &n) const
{
    switch (n.kind) {
    case TreeNodeKind::Root:
        return n.root == TreeRoot::DvrSystems ? 0 : 1;
    case TreeNodeKind::Group:
    case TreeNodeKind::RemovedGroup:
        return 2;
    case TreeNodeKind::Day:
        // A day shows the copying icon when its DVR's current copy is of a file from that day.
        // Removed DVRs, with a negative key, never do. Backup DVR nodes carry the DVR key as well,
        // so the same day is marked under both roots.
        return m_copyingDay.value(n.parent->key) == n.day && n.parent->key >= 0 ? 9 : 8;
    case TreeNodeKind::Dvr: {
        // The order of the tests sets priority: a halt beats a copy, and a copy beats failure. The
        // remaining states are matched exactly, and any other state gets icon 0.
        const int state = selectionOf(indexOf(&n)).state;
        if (state & dvrstate::Halted)
            return 7;
        if (state & dvrstate::Copying)
            return 5;
        if (state == dvrstate::Failed)
            return 6;
        if (state == dvrstate::LoggedIn)
            return 4;
        if (state == dvrstate::NotLoggedIn)
            return 3;
        return 0;
    }
    case TreeNodeKind::None:
        break;
    }
    return 0;
}

QStringList DvrTreeModel::tooltipOf(const Node &n) const
{
    const auto d = m_dvrs.constFind(n.key);
    // Removed DVRs, and DVRs no longer in the map, show only the MAC6.
    if (n.key < 0 || d == m_dvrs.cend())
        return { n.mac6 };
    DvrTooltipFacts f;
    f.dvr = *d;
    // Records are read once per key and cached in m_records even from this const method.
    // onDvrChanged, onDvrRemoved and forgetRecords drop entries, so the next tooltip reads the
    // record again.
    if (m_readRecord) {
        auto r = m_records.constFind(n.key);
        if (r == m_records.cend())
            r = m_records.insert(n.key, m_readRecord(n.key));
        f.record = *r;
    }
    const QVector<backup::BackupFileEntry> files = m_engine.files(n.key);
    if (!files.isEmpty())
        f.firstFileDay = files.front().begin.date();
    const auto days = m_catalogue.constFind(dvrId(n.key));
    if (days != m_catalogue.cend()) {
        // The counts start at zero only once a listing exists; otherwise they stay -1 and show as
        // unknown. With no file list, every catalogue day counts as falling on or after the first
        // day.
        f.catalogueFiles = f.catalogueFilesSinceFirst = 0;
        for (const engine::CatalogueDay &c : *days) {
            f.catalogueFiles += c.files;
            if (!f.firstFileDay.isValid() || c.day >= f.firstFileDay)
                f.catalogueFilesSinceFirst += c.files;
        }
    } else if (dvrstate::loggedIn(dvrstate::of(d->state))) {
        // Not known yet: asked for now, shown the next time the tooltip opens.
        const_cast<DvrTreeModel *>(this)->requestDays({}, n.key);
    }
    if (f.record) {
        for (const engine::DiskSnapshot &disk : m_engine.disks()) {
            // A disk belongs to the DVR when its letter appears, ignoring case, in the record's
            // manager text.
            if (f.record->manager.contains(disk.letter, Qt::CaseInsensitive))
                f.diskRoots << disk.root;
        }
    }
    return dvrTooltipLines(f, m_texts);
}

TreeSelection DvrTreeModel::selectionOf(const QModelIndex &index) const
{
    TreeSelection s;
    if (!index.isValid())
        return s;
    const Node *n = nodeOf(index);
    s.kind = n->kind;
    s.root = n->root;
    // A day node answers for its parent DVR, so the key, MAC6, group and state are taken from that
    // DVR node.
    const Node *dvr = n->kind == TreeNodeKind::Day ? n->parent : n;
    if (n->kind == TreeNodeKind::Group)
        s.group = n->text;
    if (dvr->kind == TreeNodeKind::Dvr) {
        s.key = dvr->key;
        s.mac6 = dvr->mac6;
        if (dvr->parent && dvr->parent->kind == TreeNodeKind::Group)
            s.group = dvr->parent->text;
        const auto d = m_dvrs.constFind(dvr->key);
        // State is filled in only for DVRs with a directory key that are still in the map; removed
        // DVRs keep state 0.
        if (dvr->key >= 0 && d != m_dvrs.cend()) {
            s.mac6 = d->mac6;
            if (n->root == TreeRoot::DvrSystems)
                s.state = dvrstate::of(d->state);
            else if (d->state == engine::DvrState::Copying)
                s.state = dvrstate::Copying; // a backup node only tells that a copy runs
        }
    }
    if (n->kind == TreeNodeKind::Day)
        s.day = n->day;
    return s;
}

TreeNodeFacts DvrTreeModel::factsOf(const QModelIndex &index) const
{
    TreeNodeFacts f;
    if (!index.isValid())
        return f;
    const Node *n = nodeOf(index);
    const TreeSelection s = selectionOf(index);
    f.kind = s.kind;
    f.root = s.root;
    f.state = s.state;
    // first and last are positions among siblings, which renumber keeps current. Any valid index
    // has a parent, at least the hidden top node.
    f.first = n->row == 0;
    f.last = n->row + 1 == static_cast<int>(n->parent->children.size());
    if (n->kind == TreeNodeKind::Group) {
        // A group's children are DVR nodes; a key missing from the map counts as not logged in.
        f.anyLoggedInBelow = std::any_of(n->children.begin(), n->children.end(), [this](const auto &c) {
            const auto d = m_dvrs.constFind(c->key);
            return d != m_dvrs.cend() && dvrstate::loggedIn(dvrstate::of(d->state));
        });
    }
    if (n->kind == TreeNodeKind::Dvr) {
        const auto d = m_dvrs.constFind(n->key);
        f.logJob = d != m_dvrs.cend() && (d->systemLogJob || d->eventLogJob);
    }
    return f;
}

QVector<int> DvrTreeModel::dvrsOfGroup(const QString &group) const
{
    QVector<int> keys;
    // Only the DVR systems root is searched; an unknown group gives an empty list.
    if (const Node *g = m_top->children[0]->child(groupId(group))) {
        for (const auto &c : g->children)
            keys.push_back(c->key);
    }
    return keys;
}

QModelIndex DvrTreeModel::rootIndex(TreeRoot root) const
{
    return indexOf(m_top->children[root == TreeRoot::DvrSystems ? 0 : 1].get());
}

QModelIndex DvrTreeModel::groupIndex(TreeRoot root, const QString &group) const
{
    return indexOf(m_top->children[root == TreeRoot::DvrSystems ? 0 : 1]->child(groupId(group)));
}

QModelIndex DvrTreeModel::dvrIndex(TreeRoot root, int key) const
{
    return indexOf(findDvr(root, key));
}

QModelIndex DvrTreeModel::removedGroupIndex() const
{
    return indexOf(removedGroup());
}

QModelIndex DvrTreeModel::removedDvrIndex(const QString &mac6) const
{
    // The removed group is made in the constructor and kept by layout, so only the child lookup
    // can miss.
    return indexOf(removedGroup()->child(removedId(mac6)));
}

DvrTreeModel::Node *DvrTreeModel::removedGroup() const
{
    return m_top->children[1]->child(RemovedGroupId);
}

DvrTreeModel::Node *DvrTreeModel::findDvr(TreeRoot root, int key) const
{
    const auto d = m_dvrs.constFind(key);
    if (d == m_dvrs.cend())
        return nullptr;
    const Node *r = m_top->children[root == TreeRoot::DvrSystems ? 0 : 1].get();
    // The search follows the group named in the current snapshot, so for a regrouped DVR it
    // returns null until the scheduled layout has moved the node.
    if (const Node *g = r->child(groupId(d->group)))
        return g->child(dvrId(key));
    return nullptr;
}

// Only the roots and the removed group have translated texts; other nodes show their own names or
// locale dates.
void DvrTreeModel::retranslate()
{
    for (const auto &r : m_top->children)
        nodeChanged(r.get());
    nodeChanged(removedGroup());
}

void DvrTreeModel::forgetRecords()
{
    m_records.clear();
}

void DvrTreeModel::nodeChanged(Node *node)
{
    if (!node)
        return;
    const QModelIndex i = indexOf(node);
    Q_EMIT dataChanged(i, i);
}

void DvrTreeModel::dvrNodesChanged(int key)
{
    // A DVR appears under both roots. Both of its nodes and their day rows are repainted, since
    // the day icons and states derive from the DVR.
    for (TreeRoot root : { TreeRoot::DvrSystems, TreeRoot::BackupSystems }) {
        if (Node *n = findDvr(root, key)) {
            nodeChanged(n);
            if (!n->children.empty())
                Q_EMIT dataChanged(indexOf(n->children.front().get()), indexOf(n->children.back().get()));
        }
    }
}

void DvrTreeModel::onDvrChanged(const engine::DvrSnapshot &dvr)
{
    const auto old = m_dvrs.constFind(dvr.key);
    const bool known = old != m_dvrs.cend();
    // An unknown DVR is compared with a default snapshot, so any MAC6 it has and any logged-in
    // state count as new.
    const engine::DvrSnapshot before = known ? *old : engine::DvrSnapshot {};
    m_dvrs.insert(dvr.key, dvr);
    // A change of name, of group (ignoring case, as groupId does) or of order needs a new layout,
    // and drops the cached record, as an address change does below.
    if (!known || before.name != dvr.name || before.group.compare(dvr.group, Qt::CaseInsensitive) != 0
        || before.order != dvr.order) {
        m_records.remove(dvr.key);
        scheduleLayout();
    }
    if (known && (before.address != dvr.address))
        m_records.remove(dvr.key);
    // A DVR that logs in with a MAC6 is no longer a removed DVR.
    if (!dvr.mac6.isEmpty() && dvr.mac6 != before.mac6) {
        if (Node *r = removedGroup()->child(removedId(dvr.mac6))) {
            const QModelIndex g = indexOf(removedGroup());
            // The node is taken out of the removed group with its own row signals, and the
            // siblings are renumbered inside them.
            beginRemoveRows(g, r->row, r->row);
            removedGroup()->children.erase(removedGroup()->children.begin() + r->row);
            removedGroup()->renumber();
            endRemoveRows();
        }
        if (!before.mac6.isEmpty() && m_removedListed)
            m_removedTicket = m_engine.listRemovedDvrs(); // the old MAC6's copies are now a removed DVR's
    }
    const bool wasIn = dvrstate::loggedIn(dvrstate::of(before.state));
    const bool isIn = dvrstate::loggedIn(dvrstate::of(dvr.state));
    if (wasIn && !isIn) {
        if (Node *n = findDvr(TreeRoot::DvrSystems, dvr.key))
            removeChildren(n); // leaving the logged-in state: its days go
        // With no login there is no current copy day left to mark.
        m_copyingDay.remove(dvr.key);
    }
    // A state change, or any other difference in the snapshot, repaints both of the DVR's nodes
    // and their days; a newly known DVR is drawn by the layout instead.
    if (known && before.state != dvr.state)
        dvrNodesChanged(dvr.key);
    else if (known && before != dvr)
        dvrNodesChanged(dvr.key); // the tooltip's facts changed
}

void DvrTreeModel::onDvrRemoved(int key)
{
    // Its copies now belong to a removed DVR: the list is read again if it was read.
    if (m_removedListed)
        m_removedTicket = m_engine.listRemovedDvrs();
    m_dvrs.remove(key);
    m_records.remove(key);
    m_copyingDay.remove(key);
    // The node goes at the next layout, because the DVR is no longer in m_dvrs.
    scheduleLayout();
}

void DvrTreeModel::onFileList(int key)
{
    // Only DVR-systems nodes list file days; the backup node's days come from the catalogue.
    Node *n = findDvr(TreeRoot::DvrSystems, key);
    if (!n)
        return;
    const auto d = m_dvrs.constFind(key);
    // A logged-in DVR's list becomes its days; otherwise the node's days are emptied.
    if (d != m_dvrs.cend() && dvrstate::loggedIn(dvrstate::of(d->state)))
        fillDvrDays(n);
    else
        removeChildren(n);
}

void DvrTreeModel::fillDvrDays(Node *dvrNode)
{
    std::vector<std::unique_ptr<Node>> wanted;
    QSet<QDate> seen;
    for (const backup::BackupFileEntry &e : m_engine.files(dvrNode->key)) {
        const QDate day = e.begin.date();
        // Days follow the file list's order, one node per distinct valid date; files with an
        // invalid begin date are skipped.
        if (!day.isValid() || seen.contains(day))
            continue;
        seen.insert(day);
        auto n = Node::make(TreeNodeKind::Day, TreeRoot::DvrSystems, dayId(day));
        n->day = day;
        wanted.push_back(std::move(n));
    }
    syncChildren(dvrNode, std::move(wanted));
}

void DvrTreeModel::requestDays(const QString &mac6, int key)
{
    const QString id = catalogueId(key, mac6);
    // m_dayTickets maps each ticket to a catalogue id, so a pending request for the same id is
    // found by scanning its values.
    for (const QString &pending : std::as_const(m_dayTickets)) {
        if (pending == id) {
            // One listing at a time per catalogue; a change after it was asked for asks once more.
            m_daysAgain.insert(id, mac6);
            return;
        }
    }
    m_dayTickets.insert(m_engine.listCatalogueDays(key, mac6), id);
}

void DvrTreeModel::onCatalogueDays(quint64 ticket, int key, const QVector<engine::CatalogueDay> &days)
{
    // A reply with an unknown ticket, such as one already handled, is ignored.
    const auto found = m_dayTickets.constFind(ticket);
    if (found == m_dayTickets.cend())
        return;
    const QString id = *found;
    m_dayTickets.erase(found);
    // The listing is stored even when no node shows it, so that tooltips can count the copies.
    m_catalogue.insert(id, days);
    if (const auto again = m_daysAgain.constFind(id); again != m_daysAgain.cend()) {
        const QString mac6 = *again;
        m_daysAgain.erase(again);
        // A change arrived while this listing ran, so the catalogue is asked once more, and this
        // reply is still used in the meantime.
        requestDays(mac6, key);
    }
    // For a removed DVR, the catalogue id equals its node's id under the removed group, since both
    // come from removedId.
    Node *n = key >= 0 ? findDvr(TreeRoot::BackupSystems, key) : removedGroup()->child(id);
    // A node that was never asked for keeps no children; the reply still went to the cache.
    if (!n || !n->fetched)
        return;
    std::vector<std::unique_ptr<Node>> wanted;
    std::vector<engine::CatalogueDay> sorted(days.begin(), days.end());
    // Backup days are sorted oldest first, whatever order the engine gives.
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.day < b.day; });
    for (const engine::CatalogueDay &c : sorted) {
        auto day = Node::make(TreeNodeKind::Day, TreeRoot::BackupSystems, dayId(c.day));
        day->day = c.day;
        wanted.push_back(std::move(day));
    }
    syncChildren(n, std::move(wanted));
    nodeChanged(n); // hasChildren may have changed
}

void DvrTreeModel::onRemovedDvrs(quint64 ticket, const QStringList &mac6s)
{
    // Only the reply to the latest request counts; an older reply that arrives late is dropped.
    if (ticket != m_removedTicket)
        return;
    m_removedTicket = 0;
    m_removedListed = true;
    QSet<QString> carried;
    // A MAC6 still carried by a known DVR is not a removed DVR; upper-casing makes the comparison
    // ignore case.
    for (const engine::DvrSnapshot &d : std::as_const(m_dvrs)) {
        if (!d.mac6.isEmpty())
            carried.insert(d.mac6.toUpper());
    }
    std::vector<std::unique_ptr<Node>> wanted;
    for (const QString &mac : mac6s) {
        if (carried.contains(mac.toUpper()))
            continue;
        auto n = Node::make(TreeNodeKind::Dvr, TreeRoot::BackupSystems, removedId(mac), mac.toUpper());
        n->mac6 = mac.toUpper();
        wanted.push_back(std::move(n));
    }
    syncChildren(removedGroup(), std::move(wanted));
    nodeChanged(removedGroup());
}

void DvrTreeModel::onTransfers()
{
    QHash<int, QDate> now;
    for (const engine::TransferSnapshot &t : m_engine.transfers()) {
        QDate day = m_copyingDay.value(t.key);
        const auto d = m_dvrs.constFind(t.key);
        // The file's day, looked up in the DVR's list only when the copied file changed.
        if (m_copyingFile.value(t.key) != t.fileName || !day.isValid()) {
            m_copyingFile.insert(t.key, t.fileName);
            day = {};
            for (const backup::BackupFileEntry &e : m_engine.files(t.key)) {
                if (e.name == t.fileName) {
                    day = e.begin.date();
                    break;
                }
            }
        }
        // A DVR no longer in the map, or a file not found in its list, gets no copying day.
        if (d != m_dvrs.cend() && day.isValid())
            now.insert(t.key, day);
    }
    // Nothing is repainted when no DVR's copying day changed.
    if (now == m_copyingDay)
        return;
    // The DVRs in both the old and the new maps are repainted, so an old day loses its mark and a
    // new one gains it.
    QSet<int> touched;
    for (auto it = m_copyingDay.cbegin(); it != m_copyingDay.cend(); ++it)
        touched.insert(it.key());
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        touched.insert(it.key());
    m_copyingDay = std::move(now);
    for (int key : std::as_const(touched)) {
        for (TreeRoot root : { TreeRoot::DvrSystems, TreeRoot::BackupSystems }) {
            // Only the icon roles of the DVR's day rows under each root are signalled.
            if (Node *n = findDvr(root, key); n && !n->children.empty())
                Q_EMIT dataChanged(indexOf(n->children.front().get()), indexOf(n->children.back().get()),
                    { Qt::DecorationRole, IconRole });
        }
    }
}

void DvrTreeModel::scheduleLayout()
{
    if (m_layoutPending)
        return;
    m_layoutPending = true;
    // Many DVRs arrive at once at the start: one layout for all of them.
    QTimer::singleShot(0, this, [this] { layout(); });
}

void DvrTreeModel::layout()
{
    // The flag is cleared first, so a DVR change during this layout schedules another one.
    m_layoutPending = false;
    std::vector<const engine::DvrSnapshot *> order;
    order.reserve(static_cast<std::size_t>(m_dvrs.size()));
    for (const engine::DvrSnapshot &d : std::as_const(m_dvrs))
        order.push_back(&d);
    // DVRs are ordered by their order field, with ties broken by key, so groups appear in the
    // order of their first DVR.
    std::sort(order.begin(), order.end(),
        [](const auto *a, const auto *b) { return a->order != b->order ? a->order < b->order : a->key < b->key; });
    for (TreeRoot root : { TreeRoot::DvrSystems, TreeRoot::BackupSystems }) {
        Node *r = m_top->children[root == TreeRoot::DvrSystems ? 0 : 1].get();
        std::vector<std::unique_ptr<Node>> groups;
        std::vector<std::vector<const engine::DvrSnapshot *>> members;
        QHash<QString, std::size_t> at;
        for (const engine::DvrSnapshot *d : order) {
            const QString id = groupId(d->group);
            auto found = at.constFind(id);
            if (found == at.cend()) {
                found = at.insert(id, groups.size());
                groups.push_back(Node::make(TreeNodeKind::Group, root, id, d->group));
                members.emplace_back();
            }
            members[*found].push_back(d);
        }
        if (root == TreeRoot::BackupSystems) {
            // The removed DVRs' group keeps its node (and what it lists) as the last group.
            auto removed = Node::make(TreeNodeKind::RemovedGroup, root, RemovedGroupId);
            groups.push_back(std::move(removed));
            members.emplace_back();
        }
        // The groups are synced before their DVRs, after which r->children matches the groups list
        // position by position, so index g lines up with members[g].
        syncChildren(r, std::move(groups));
        for (std::size_t g = 0; g < members.size(); ++g) {
            std::vector<std::unique_ptr<Node>> dvrs;
            for (const engine::DvrSnapshot *d : members[g]) {
                auto n = Node::make(TreeNodeKind::Dvr, root, dvrId(d->key), d->name);
                n->key = d->key;
                n->mac6 = d->mac6;
                dvrs.push_back(std::move(n));
            }
            Node *groupNode = r->children[g].get();
            // The removed group's children come from onRemovedDvrs, so layout leaves them as they
            // are.
            if (groupNode->kind == TreeNodeKind::Group)
                syncChildren(groupNode, std::move(dvrs));
        }
    }
}

void DvrTreeModel::removeChildren(Node *parent)
{
    if (parent->children.empty())
        return;
    // All children are removed under a single signal.
    beginRemoveRows(indexOf(parent), 0, static_cast<int>(parent->children.size()) - 1);
    parent->children.clear();
    endRemoveRows();
}

void DvrTreeModel::syncChildren(Node *parent, std::vector<std::unique_ptr<Node>> wanted)
{
    const QModelIndex parentIndex = indexOf(parent);
    if (parent->children.empty()) {
        // The first fill (a start with many DVRs, a day list): one insertion for all of them.
        if (wanted.empty())
            return;
        beginInsertRows(parentIndex, 0, static_cast<int>(wanted.size()) - 1);
        parent->children = std::move(wanted);
        parent->renumber();
        endInsertRows();
        return;
    }
    QSet<QString> wantedIds;
    for (const auto &w : wanted)
        wantedIds.insert(w->id);
    // Children that are no longer wanted go first, in runs from the end.
    for (int i = static_cast<int>(parent->children.size()) - 1; i >= 0;) {
        if (wantedIds.contains(parent->children[static_cast<std::size_t>(i)]->id)) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !wantedIds.contains(parent->children[static_cast<std::size_t>(first - 1)]->id))
            --first;
        beginRemoveRows(parentIndex, first, i);
        parent->children.erase(parent->children.begin() + first, parent->children.begin() + i + 1);
        parent->renumber();
        endRemoveRows();
        i = first - 1;
    }
    // Then every wanted child is put in its place: kept (with its own children), moved or inserted.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const int row = static_cast<int>(i);
        // A child already in the right place is kept with its own children, and only its text and
        // MAC6 are copied over.
        if (i < parent->children.size() && parent->children[i]->id == wanted[i]->id) {
            Node *kept = parent->children[i].get();
            if (kept->text != wanted[i]->text || kept->mac6 != wanted[i]->mac6) {
                kept->text = wanted[i]->text;
                kept->mac6 = wanted[i]->mac6;
                nodeChanged(kept);
            }
            continue;
        }
        std::size_t from = i + 1;
        while (from < parent->children.size() && parent->children[from]->id != wanted[i]->id)
            ++from;
        if (from < parent->children.size()) {
            // For Qt's move, the destination row is counted before the removal; moving from a
            // later row to an earlier one keeps that row correct.
            beginMoveRows(parentIndex, static_cast<int>(from), static_cast<int>(from), parentIndex, row);
            auto moving = std::move(parent->children[from]);
            parent->children.erase(parent->children.begin() + static_cast<std::ptrdiff_t>(from));
            parent->children.insert(parent->children.begin() + row, std::move(moving));
            parent->renumber();
            endMoveRows();
            --i; // look at the same place again: the text may need updating
            continue;
        }
        // The id is found nowhere among the children, so the new node is inserted without
        // children.
        beginInsertRows(parentIndex, row, row);
        parent->children.insert(parent->children.begin() + row, std::move(wanted[i]));
        parent->renumber();
        endInsertRows();
    }
}

} // namespace kestrel::gui
