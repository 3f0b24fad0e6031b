#pragma once

#include "backup/BackupFileEntry.h"
#include "engine/EngineTypes.h"
#include "gui/main/TreeNode.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPersistentModelIndex>
#include <QVector>

#include <array>

namespace kestrel::engine {
class Engine;
}
namespace kestrel::lang {
class StringTable;
}

namespace kestrel::gui {
class DvrTreeModel;
}

namespace kestrel::gui::filelist {

/// The list on the right of the main window: whatever the tree's selected node stands for. A
/// summary of the node's children (groups, DVRs, days with their counts), the files a DVR holds
/// for one day, or the backed-up copies of one DVR's day. Owns no data: the rows are computed
/// from the engine's snapshots and the tree's nodes. `refresh()` (the window's one-second tick,
/// and every change the engine reports for the shown DVR) recomputes them and tells the view
/// only the cells whose text, mark or bar changed. Lives on the GUI thread.
class FileListModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileListModel)

public:
    /// What the list shows; the number is the selected node's kind.
    enum class Mode : int {
        None = 0,
        DvrGroups = 1, ///< "DVR Systems": one row per group
        BackupGroups = 2, ///< "Backup Systems": one row per group (and "Removed DVRs")
        DvrGroup = 3, ///< a group under "DVR Systems": its DVRs
        DvrDays = 4, ///< a DVR under "DVR Systems": its recording days
        DvrFiles = 5, ///< a day under "DVR Systems": the DVR's files of that day
        BackupGroup = 6, ///< a group under "Backup Systems": its DVRs
        RemovedDvrs = 7, ///< "Removed DVRs": the DVRs whose copies remain
        BackupDays = 8, ///< a DVR under "Backup Systems": the days with copies
        BackupFiles = 9, ///< a day under "Backup Systems": the copies of that day
    };
    enum class Layout { Summary, Files };
    enum SummaryColumn { NameColumn = 0, PropertyColumn, SummaryColumns };
    enum FileColumn {
        FileNameColumn = 0,
        BeginColumn,
        EndColumn,
        SizeColumn,
        StateColumn,
        DescriptionColumn,
        FileColumns
    };
    enum Role {
        PercentRole = Qt::UserRole + 1, ///< State cells drawn as a bar: the percentage (else invalid)
        StoppedRole, ///< the bar is a copy stopped part-way (grey remainder)
        LocalPathRole, ///< BackupFiles: the copy's path (Description + File Name)
        EntryStateRole, ///< file modes: the entry's state (1 new ... 6 recording)
        NameRole, ///< file modes: the DVR file name
    };

    FileListModel(
        engine::Engine &engine, const lang::StringTable &texts, const DvrTreeModel &tree, QObject *parent = nullptr);
    ~FileListModel() override;

    /// The tree's selected node changed: mode and layout follow it.
    void setTreeNode(const QModelIndex &treeIndex);
    Mode mode() const { return m_mode; }
    Layout layout() const { return layoutOf(m_mode); }
    static Layout layoutOf(Mode mode);
    /// The column widths in pixels of the current layout.
    int defaultWidth(int column) const;
    const TreeSelection &selection() const { return m_selection; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    /// Summary modes: the tree node a row stands for (the drill-down target).
    QModelIndex treeIndexOf(int row) const;
    /// File modes: the entry behind a row (null outside the rows).
    const backup::BackupFileEntry *entryOf(int row) const;
    /// Whether the row's check box shows a mark (DvrDays, DvrFiles).
    bool isMarked(int row) const;
    /// Inverts the marks of the rows (DvrFiles: each file; DvrDays: each day's all-marked flag,
    /// given to every file of the day). Goes to the engine; the list follows its answer.
    void toggleMarks(const QList<int> &rows);
    /// DvrFiles: a backed-up copy of the row's file whose local file exists (the first in
    /// catalogue order that is not being copied), or empty.
    QString copyOf(int row) const;
    /// The DVR's copies of the shown day, in catalogue order (DvrFiles and BackupFiles).
    const QVector<backup::BackupFileEntry> &copies() const { return m_copies; }

    /// The one-second tick. In a list of files only the State cells of the copies that run are
    /// made again (their percentage moves between the engine's updates); everything else follows
    /// the engine's and the tree's signals, which reload(). Summaries are reloaded.
    void refresh();
    /// Recomputes every row; signals only what changed.
    void reload();

Q_SIGNALS:
    /// The rows were replaced (a new mode, a new day listing).
    void rowsReplaced();

private:
    struct Row
    {
        QString id; ///< identity: a tree node's text and row, a file name, a local path
        std::array<QString, FileColumns> cells;
        int percent = -1; ///< a bar in the State column
        bool stopped = false;
        int check = -1; ///< -1 no check box, 0 unmarked, 1 marked
        QPersistentModelIndex node; ///< summary modes
        int entry = -1; ///< file modes: position in m_entries
    };

    void setMode(Mode mode);
    QVector<Row> computeRows() const;
    QVector<Row> summaryRows() const;
    /// The row made last time for entry `i`, when that entry showed the same file with the same
    /// times, size and copy (its texts are still right); null otherwise.
    const Row *unchangedRow(qsizetype i, const backup::BackupFileEntry &e) const;
    QVector<Row> dvrFileRows() const;
    QVector<Row> backupFileRows() const;
    void apply(QVector<Row> rows);
    /// Which row shows which file (by name in the DVR's list, by path among the copies).
    void indexRows();
    void refreshStates();
    void readEntries();
    void requestCopies();
    void requestDays();
    QString stateText(const backup::BackupFileEntry &e, bool dvrList, int *percent, bool *stopped) const;
    static QString timeText(const QDateTime &t);
    bool showsDvr(int key) const;

    engine::Engine &m_engine;
    const lang::StringTable &m_texts;
    const DvrTreeModel &m_tree;
    Mode m_mode = Mode::None;
    QPersistentModelIndex m_node;
    TreeSelection m_selection;
    QVector<Row> m_rows;
    QVector<backup::BackupFileEntry> m_entries; ///< file modes: the entries behind the rows
    QVector<backup::BackupFileEntry> m_copies; ///< the catalogue's entries of the shown day
    /// The entries m_rows were made from (file modes): a row whose file is unchanged keeps its texts.
    QVector<backup::BackupFileEntry> m_rowEntries;
    QVector<engine::CatalogueDay> m_days; ///< BackupDays: the catalogue's days with their counts
    quint64 m_copiesTicket = 0;
    quint64 m_daysTicket = 0;
    bool m_copiesAgain = false;
    bool m_daysAgain = false;
    bool m_refreshPending = false;
    QHash<QString, int> m_rowOfFile; ///< file modes: a file's name (DVR list) or copy's path → row
    std::vector<int> m_liveRows; ///< rows that showed a running copy at the last tick
};

} // namespace kestrel::gui::filelist
