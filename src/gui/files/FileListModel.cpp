/*
 * Backs the main window's right-hand list. Its mode follows the kind and root of the selected tree
 * node, and the mode picks one of two column layouts. Rows are computed from the engine's file
 * snapshots, from catalogue listings the engine answers asynchronously under tickets, or from the
 * tree's nodes. reload() recomputes every row and apply() compares the new rows with the old by
 * id: a different id sequence resets the model, while the same sequence emits dataChanged only for
 * cells that differ. refresh() is the periodic tick: file layouts repaint only the State cells of
 * running transfers, summaries are reloaded, and a node that has disappeared drops the list back
 * to Mode::None.
 */
#include "gui/files/FileListModel.h"

#include "engine/Engine.h"
#include "gui/main/DvrTreeModel.h"
#include "lang/StringTable.h"

#include <QApplication>
#include <QFile>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace kestrel::gui::filelist {

namespace {
constexpr int TextName = 20016, TextProperty = 20017;
constexpr std::array<int, FileListModel::FileColumns> FileHeaders { 20018, 20019, 20020, 20021, 20022, 20023 };
// Widths in pixels, indexed by column. Entries left out of an initialiser list become zero.
constexpr std::array<int, FileListModel::FileColumns> FileWidths { 200, 60, 60, 80, 100, 200 };
constexpr std::array<int, FileListModel::SummaryColumns> SummaryWidths { 150, 300 };
} // namespace

FileListModel::FileListModel(
    engine::Engine &engine, const lang::StringTable &texts, const DvrTreeModel &tree, QObject *parent)
    : QAbstractTableModel(parent)
    , m_engine(engine)
    , m_texts(texts)
    , m_tree(tree)
{
    // Engine file changes matter only when the shown DVR's days or files are listed; any other
    // mode or DVR ignores them.
    const auto filesOfDvr = [this](int key) {
        if (showsDvr(key) && (m_mode == Mode::DvrDays || m_mode == Mode::DvrFiles))
            reload();
    };
    connect(&m_engine, &engine::Engine::fileListChanged, this,
        [filesOfDvr](int key, const QVector<backup::BackupFileEntry> &) { filesOfDvr(key); });
    connect(&m_engine, &engine::Engine::filesChanged, this,
        [filesOfDvr](int key, const QVector<engine::FileChange> &) { filesOfDvr(key); });
    // A catalogue change re-lists the days in BackupDays. The two file modes re-list copies only
    // when the changed day is the one shown; DvrFiles needs them too, for copyOf().
    connect(&m_engine, &engine::Engine::catalogueChanged, this, [this](int key, QDate day) {
        if (!showsDvr(key))
            return;
        if (m_mode == Mode::BackupDays)
            requestDays();
        else if ((m_mode == Mode::BackupFiles || m_mode == Mode::DvrFiles) && day == m_selection.day)
            requestCopies();
    });
    connect(&m_engine, &engine::Engine::catalogueFilesListed, this,
        [this](quint64 ticket, int, QDate, const QVector<backup::BackupFileEntry> &files) {
            // Only the listing currently awaited is taken. setMode() zeroes both tickets, so an
            // answer requested for a previous node is ignored.
            if (ticket != m_copiesTicket)
                return;
            m_copiesTicket = 0;
            m_copies = files;
            // A change arrived while this listing ran, so a new one is requested; the rows still
            // show this answer until that one arrives.
            if (m_copiesAgain) {
                m_copiesAgain = false;
                requestCopies();
            }
            reload();
        });
    connect(&m_engine, &engine::Engine::catalogueDaysListed, this,
        [this](quint64 ticket, int, const QVector<engine::CatalogueDay> &days) {
            if (ticket != m_daysTicket)
                return;
            m_daysTicket = 0;
            m_days = days;
            if (m_daysAgain) {
                m_daysAgain = false;
                requestDays();
            }
            reload();
        });
    // The summaries follow the tree's nodes; many changes at once make one refresh.
    const auto treeChanged = [this] {
        // In file layouts with a live node, tree changes are ignored. Otherwise all changes in one
        // event-loop pass set m_refreshPending once, so five signals in a row cause a single
        // reload.
        if ((layout() != Layout::Summary && m_node.isValid()) || m_refreshPending)
            return;
        m_refreshPending = true;
        QTimer::singleShot(0, this, [this] {
            m_refreshPending = false;
            reload();
        });
    };
    connect(&m_tree, &QAbstractItemModel::rowsInserted, this, treeChanged);
    connect(&m_tree, &QAbstractItemModel::rowsRemoved, this, treeChanged);
    connect(&m_tree, &QAbstractItemModel::rowsMoved, this, treeChanged);
    connect(&m_tree, &QAbstractItemModel::modelReset, this, treeChanged);
    connect(&m_tree, &QAbstractItemModel::dataChanged, this, treeChanged);
}

FileListModel::~FileListModel() = default;

FileListModel::Layout FileListModel::layoutOf(Mode mode)
{
    // Only the two day-of-files modes use the file columns; every other mode, None included, is a
    // summary.
    return mode == Mode::DvrFiles || mode == Mode::BackupFiles ? Layout::Files : Layout::Summary;
}

int FileListModel::defaultWidth(int column) const
{
    // Out-of-range columns get width 0.
    if (layout() == Layout::Files)
        return column >= 0 && column < FileColumns ? FileWidths[static_cast<std::size_t>(column)] : 0;
    return column >= 0 && column < SummaryColumns ? SummaryWidths[static_cast<std::size_t>(column)] : 0;
}

void FileListModel::setTreeNode(const QModelIndex &treeIndex)
{
    const TreeSelection s = m_tree.selectionOf(treeIndex);
    Mode mode = Mode::None;
    switch (s.kind) {
    case TreeNodeKind::Root:
        // Each node kind is split by its root, e.g. a Day under DVR Systems gives DvrFiles and
        // under Backup Systems gives BackupFiles.
        mode = s.root == TreeRoot::DvrSystems ? Mode::DvrGroups : Mode::BackupGroups;
        break;
    case TreeNodeKind::Group:
        mode = s.root == TreeRoot::DvrSystems ? Mode::DvrGroup : Mode::BackupGroup;
        break;
    case TreeNodeKind::RemovedGroup:
        mode = Mode::RemovedDvrs;
        break;
    case TreeNodeKind::Dvr:
        mode = s.root == TreeRoot::DvrSystems ? Mode::DvrDays : Mode::BackupDays;
        break;
    case TreeNodeKind::Day:
        mode = s.root == TreeRoot::DvrSystems ? Mode::DvrFiles : Mode::BackupFiles;
        break;
    case TreeNodeKind::None:
        break;
    }
    m_node = treeIndex;
    m_selection = s;
    setMode(mode);
}

void FileListModel::setMode(Mode mode)
{
    // A new node: what was shown and asked for before belongs to the old one.
    const bool columnsChange = layoutOf(mode) != layoutOf(m_mode);
    beginResetModel();
    m_mode = mode;
    m_rows.clear();
    m_rowEntries.clear();
    m_entries.clear();
    m_copies.clear();
    m_days.clear();
    m_copiesTicket = m_daysTicket = 0;
    m_copiesAgain = m_daysAgain = false;
    // Listings are requested inside the reset, but the rows built below use only what is available
    // now. Copies arrive later through catalogueFilesListed, which reloads.
    if (mode == Mode::DvrFiles || mode == Mode::BackupFiles)
        requestCopies();
    if (mode == Mode::BackupDays)
        requestDays();
    readEntries();
    m_rows = computeRows();
    // m_rowEntries is taken after computeRows(), so the next computation can compare against the
    // entries these rows came from.
    m_rowEntries = m_entries;
    m_liveRows.clear();
    indexRows();
    endResetModel();
    if (columnsChange)
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    Q_EMIT rowsReplaced();
}

void FileListModel::requestCopies()
{
    if (m_copiesTicket != 0) {
        m_copiesAgain = true; // one listing at a time; a change meanwhile asks once more
        return;
    }
    // The ticket identifies this request's answer; while it is non-zero, later requests only set
    // the again flag.
    m_copiesTicket = m_engine.listCatalogueFiles(m_selection.key, m_selection.mac6, m_selection.day);
}

void FileListModel::requestDays()
{
    if (m_daysTicket != 0) {
        m_daysAgain = true;
        return;
    }
    m_daysTicket = m_engine.listCatalogueDays(m_selection.key, m_selection.mac6);
}

bool FileListModel::showsDvr(int key) const
{
    return m_selection.key == key;
}

void FileListModel::refresh()
{
    // The persistent index went invalid because its tree node was removed, so the list clears
    // itself to Mode::None.
    if (m_mode != Mode::None && !m_node.isValid()) {
        // The node is gone (a DVR logged out with its day shown); the window selects another.
        m_node = QModelIndex();
        m_selection = {};
        setMode(Mode::None);
        return;
    }
    if (layout() == Layout::Files)
        refreshStates();
    else
        reload();
}

void FileListModel::reload()
{
    // refresh() handles a vanished node by calling setMode() directly, so this does not loop back
    // into reload().
    if (m_mode != Mode::None && !m_node.isValid()) {
        refresh();
        return;
    }
    readEntries();
    apply(computeRows());
    // This must follow computeRows(), which still needs the previous m_rowEntries for
    // unchangedRow().
    m_rowEntries = m_entries;
    indexRows();
}

void FileListModel::indexRows()
{
    // Summaries have no files to map, so the table stays empty for them.
    m_rowOfFile.clear();
    if (layout() != Layout::Files)
        return;
    const bool dvrList = m_mode == Mode::DvrFiles;
    m_rowOfFile.reserve(m_rows.size());
    for (qsizetype r = 0; r < m_rows.size(); ++r) {
        const int entry = m_rows[r].entry;
        if (entry < 0 || entry >= m_entries.size())
            continue;
        const backup::BackupFileEntry &e = m_entries[entry];
        // The DVR list matches transfers by file name, the copies list by local path. Empty keys
        // are skipped; a duplicate key maps to the last row inserted.
        const QString &file = dvrList ? e.name : e.localPath;
        if (!file.isEmpty())
            m_rowOfFile.insert(file, static_cast<int>(r));
    }
}

void FileListModel::refreshStates()
{
    const bool dvrList = m_mode == Mode::DvrFiles;
    std::vector<int> live;
    for (const engine::TransferSnapshot &t : m_engine.transfers()) {
        // Only transfers of the shown DVR with a non-negative key are considered.
        if (t.key != m_selection.key || t.key < 0)
            continue;
        const auto it = m_rowOfFile.constFind(dvrList ? t.fileName : t.localPath);
        if (it != m_rowOfFile.constEnd())
            live.push_back(*it);
    }
    // The rows of the copies running now, and those of the copies that ran at the last tick (they
    // show their entry's state again).
    std::vector<int> rows = live;
    rows.insert(rows.end(), m_liveRows.begin(), m_liveRows.end());
    std::sort(rows.begin(), rows.end());
    // The union of this tick's and last tick's live rows. With last tick {2,5} and now {5,7}, rows
    // 2, 5 and 7 are recomputed, and row 2 returns to its entry's own state.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (const int r : rows) {
        if (r < 0 || r >= m_rows.size())
            continue;
        Row &row = m_rows[r];
        if (row.entry < 0 || row.entry >= m_entries.size())
            continue;
        int percent = -1;
        bool stopped = false;
        QString state = stateText(m_entries[row.entry], dvrList, &percent, &stopped);
        // Cells whose text, percentage and stopped flag are all unchanged emit nothing.
        if (state == row.cells[StateColumn] && percent == row.percent && stopped == row.stopped)
            continue;
        row.cells[StateColumn] = std::move(state);
        row.percent = percent;
        row.stopped = stopped;
        Q_EMIT dataChanged(index(r, StateColumn), index(r, StateColumn));
    }
    m_liveRows = std::move(live);
}

void FileListModel::readEntries()
{
    m_entries.clear();
    if (m_mode == Mode::DvrFiles) {
        for (const backup::BackupFileEntry &e : m_engine.files(m_selection.key)) {
            // The DVR's files are filtered to those whose begin date is the shown day; summary
            // modes leave m_entries empty.
            if (e.begin.date() == m_selection.day)
                m_entries.push_back(e);
        }
    } else if (m_mode == Mode::BackupFiles) {
        m_entries = m_copies;
    }
}

void FileListModel::apply(QVector<Row> rows)
{
    bool sameRows = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameRows && i < rows.size(); ++i)
        sameRows = rows[i].id == m_rows[i].id;
    if (!sameRows) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        Q_EMIT rowsReplaced();
        return;
    }
    // Only the cells that changed are repainted, in runs of rows per column.
    const int columns = columnCount();
    std::vector<std::vector<bool>> changed(
        static_cast<std::size_t>(columns), std::vector<bool>(static_cast<std::size_t>(rows.size()), false));
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const Row &now = rows[r];
        const Row &was = m_rows[r];
        for (int c = 0; c < columns; ++c) {
            const auto col = static_cast<std::size_t>(c);
            bool differs = now.cells[col] != was.cells[col];
            // Column 0 also carries the check box and decoration, so mark and node changes repaint
            // it.
            if (c == 0)
                differs = differs || now.check != was.check || now.node != was.node;
            // The State bar's percentage and stopped flag change its painting without changing its
            // text.
            if (layout() == Layout::Files && c == StateColumn)
                differs = differs || now.percent != was.percent || now.stopped != was.stopped;
            changed[col][static_cast<std::size_t>(r)] = differs;
        }
    }
    m_rows = std::move(rows);
    for (int c = 0; c < columns; ++c) {
        const auto &col = changed[static_cast<std::size_t>(c)];
        for (std::size_t r = 0; r < col.size();) {
            if (!col[r]) {
                ++r;
                continue;
            }
            std::size_t end = r;
            // Consecutive changed rows share one signal: rows 3, 4 and 5 changed in column 2 emit
            // a single dataChanged(3..5).
            while (end + 1 < col.size() && col[end + 1])
                ++end;
            Q_EMIT dataChanged(index(static_cast<int>(r), c), index(static_cast<int>(end), c));
            r = end + 1;
        }
    }
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int FileListModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return layout() == Layout::Files ? int(FileColumns) : int(SummaryColumns);
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole) {
        if (layout() == Layout::Files)
            return m_texts.text(FileHeaders[static_cast<std::size_t>(section)]);
        return m_texts.text(section == NameColumn ? TextName : TextProperty);
    }
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags FileListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    // Indexes must be valid top-level indexes of this model; anything else yields an empty
    // variant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[index.row()];
    const int c = index.column();
    const bool files = layout() == Layout::Files;
    const backup::BackupFileEntry *e = entryOf(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.cells[static_cast<std::size_t>(c)];
    case Qt::CheckStateRole:
        if (c == 0 && row.check >= 0)
            return row.check ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::DecorationRole:
        if (c != 0)
            return {};
        // Summary rows take their icon from the tree node; BackupFiles rows use the style's file
        // icon and DvrFiles rows have none.
        if (!files)
            return row.node.isValid() ? row.node.data(Qt::DecorationRole) : QVariant();
        if (m_mode == Mode::BackupFiles && QApplication::style())
            return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
        return {};
    case Qt::TextAlignmentRole:
        if (files && c == SizeColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case PercentRole:
        if (files && c == StateColumn && row.percent >= 0)
            return row.percent;
        return {};
    case StoppedRole:
        // Always a bool: false outside the State column and in summaries.
        return files && c == StateColumn && row.stopped;
    case LocalPathRole:
        return e && m_mode == Mode::BackupFiles ? QVariant(e->localPath) : QVariant();
    case EntryStateRole:
        return e ? QVariant(e->state) : QVariant();
    case NameRole:
        return e ? QVariant(e->name) : QVariant();
    default:
        return {};
    }
}

QModelIndex FileListModel::treeIndexOf(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    return m_rows[row].node;
}

const backup::BackupFileEntry *FileListModel::entryOf(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return nullptr;
    const int at = m_rows[row].entry;
    return at >= 0 && at < m_entries.size() ? &m_entries[at] : nullptr;
}

bool FileListModel::isMarked(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows[row].check == 1;
}

void FileListModel::toggleMarks(const QList<int> &rows)
{
    // A negative key means no DVR is selected, so nothing is sent.
    if (m_selection.key < 0)
        return;
    if (m_mode == Mode::DvrFiles) {
        QStringList mark, unmark;
        // Rows are split by their current mark, so the whole selection costs at most two engine
        // calls. The rows change when the engine answers, not here.
        for (int r : rows) {
            if (const backup::BackupFileEntry *e = entryOf(r))
                (isMarked(r) ? unmark : mark).push_back(e->name);
        }
        if (!mark.isEmpty())
            m_engine.setMarks(m_selection.key, engine::MarkScope::ofNames(mark), true);
        if (!unmark.isEmpty())
            m_engine.setMarks(m_selection.key, engine::MarkScope::ofNames(unmark), false);
    } else if (m_mode == Mode::DvrDays) {
        // Day rows send one call each, setting the day's mark to the opposite of what the row
        // shows.
        for (int r : rows) {
            const QModelIndex node = treeIndexOf(r);
            if (node.isValid())
                m_engine.setMarks(
                    m_selection.key, engine::MarkScope::ofDay(node.data(DvrTreeModel::DayRole).toDate()), !isMarked(r));
        }
    }
}

QString FileListModel::copyOf(int row) const
{
    const backup::BackupFileEntry *e = entryOf(row);
    if (!e || m_mode != Mode::DvrFiles || e->name.isEmpty())
        return {};
    // Only copies listed in m_copies are searched, in their order. A match needs the DVR name at a
    // position after the start of the path, a state other than Copying, and a local file that
    // exists.
    for (const backup::BackupFileEntry &c : m_copies) {
        // The copy's path carries the DVR file's name after its folder and MAC6 prefix.
        if (c.localPath.indexOf(e->name) > 0 && c.state != backup::BackupFileEntry::Copying
            && QFile::exists(c.localPath))
            return c.localPath;
    }
    return {};
}

} // namespace kestrel::gui::filelist
