#pragma once

#include "gui/main/CommandRules.h"
#include "gui/main/DvrTooltip.h"
#include "gui/main/TreeNode.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrel::engine {
class Engine;
}
namespace kestrel::lang {
class StringTable;
}

namespace kestrel::gui {

/// The disk and DVR tree as a model: the roots "DVR Systems" (every DVR with its connection state
/// and the days of its file list) and "Backup Systems" (every DVR with the days that have
/// backed-up copies, and the group "Removed DVRs" for copies whose DVR is gone), groups in the
/// display order. Fed only by the engine façade's signals; asks the façade for catalogue days and
/// removed DVRs when a node is expanded. Lives on the main thread.
class DvrTreeModel final : public QAbstractItemModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DvrTreeModel)

public:
    enum Role {
        KindRole = Qt::UserRole + 1, ///< TreeNodeKind as int
        RootRole, ///< TreeRoot as int
        KeyRole, ///< DVR key (-1 for a removed DVR)
        Mac6Role,
        GroupRole,
        DayRole,
        StateRole, ///< the DVR's state code
        IconRole, ///< the icon number: 0 "DVR Systems" ... 9 the day being copied
        TooltipLinesRole, ///< the tooltip as plain lines
    };

    /// Reads a DVR's record (for the backup settings of its tooltip); may be empty.
    using RecordReader = std::function<std::optional<store::DvrRow>(int key)>;

    DvrTreeModel(
        engine::Engine &engine, const lang::StringTable &texts, RecordReader records = {}, QObject *parent = nullptr);
    ~DvrTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    QModelIndex rootIndex(TreeRoot root) const;
    QModelIndex groupIndex(TreeRoot root, const QString &group) const;
    QModelIndex dvrIndex(TreeRoot root, int key) const;
    QModelIndex removedDvrIndex(const QString &mac6) const;
    QModelIndex removedGroupIndex() const;

    /// What the node stands for.
    TreeSelection selectionOf(const QModelIndex &index) const;
    /// Facts the enabling rules read.
    TreeNodeFacts factsOf(const QModelIndex &index) const;
    /// DVR keys of a group under "DVR Systems" in display order.
    QVector<int> dvrsOfGroup(const QString &group) const;

    /// The tree's texts in the current language (after a language change).
    void retranslate();
    /// Forgets the records read for tooltips (after the configuration changed).
    void forgetRecords();

private:
    struct Node;

    Node *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOf(const Node *node) const;
    void onDvrChanged(const engine::DvrSnapshot &dvr);
    void onDvrRemoved(int key);
    void onFileList(int key);
    void onCatalogueDays(quint64 ticket, int key, const QVector<engine::CatalogueDay> &days);
    void onRemovedDvrs(quint64 ticket, const QStringList &mac6s);
    void onTransfers();
    void scheduleLayout();
    void layout();
    void syncChildren(Node *parent, std::vector<std::unique_ptr<Node>> wanted);
    void removeChildren(Node *parent);
    void requestDays(const QString &mac6, int key);
    void fillDvrDays(Node *dvrNode);
    void nodeChanged(Node *node);
    void dvrNodesChanged(int key);
    Node *findDvr(TreeRoot root, int key) const;
    Node *removedGroup() const;
    int iconOf(const Node &node) const;
    QStringList tooltipOf(const Node &node) const;

    engine::Engine &m_engine;
    const lang::StringTable &m_texts;
    RecordReader m_readRecord;
    std::unique_ptr<Node> m_top; ///< invisible; its children are the two roots
    QHash<int, engine::DvrSnapshot> m_dvrs;
    QHash<quint64, QString> m_dayTickets; ///< listing of catalogue days → MAC6 (or key as text)
    QHash<QString, QVector<engine::CatalogueDay>> m_catalogue; ///< catalogue days by "k<key>" or "m<MAC6>"
    QHash<QString, QString> m_daysAgain; ///< catalogues that changed while their days were being listed → MAC6
    QHash<int, QDate> m_copyingDay; ///< the day of the file each DVR copies
    QHash<int, QString> m_copyingFile; ///< the file each DVR copied at the last look
    quint64 m_removedTicket = 0;
    bool m_removedListed = false;
    bool m_layoutPending = false;
    mutable QHash<int, std::optional<store::DvrRow>> m_records;
};

} // namespace kestrel::gui
