#pragma once

#include "directory/DvrEditorRows.h"
#include "gui/config/ConfigurationPage.h"
#include "gui/config/WeekdayMarks.h"

#include <QDate>
#include <QIcon>

#include <cstdint>
#include <map>
#include <optional>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kestrel::gui::config {

class ConfigurationDialog;
class PropertyList;

/// The "DVR" page: the groups and DVRs of the working copy in a tree, the selected item's
/// settings in the property list, and the commands that add, edit and delete groups and DVRs.
/// A DVR's rows are the editor rows of the DVR directory, validated by it with the same rules
/// and messages as the command-line editor. Changes go to the dialog's working copy; their
/// change entries wait in the dialog until OK.
///
/// States: browsing (tree enabled, rows read-only, Save and Cancel disabled), editing a group
/// (rows editable, tree enabled, the group's name editable in the tree), editing a DVR (tree
/// disabled). Window thread only.
class DvrPage final : public ConfigurationPage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DvrPage)

public:
    enum class Mode { Browsing, EditingGroup, EditingDvr };
    /// What a tree node stands for (Qt::UserRole of the node); INDEX is in IndexRole (-1: a DVR
    /// not saved yet) and a group's stored name in GroupRole.
    enum class NodeKind { Root, Group, Dvr };
    static constexpr int KindRole = Qt::UserRole, IndexRole = Qt::UserRole + 1, GroupRole = Qt::UserRole + 2;

    /// Which commands of the tree's menu a node allows (a node kind of none shows no menu).
    struct MenuCommands
    {
        bool addGroup = false, editGroup = false, deleteGroup = false;
        bool addDvr = false, editDvr = false, deleteDvr = false;
        bool operator==(const MenuCommands &) const = default;
    };
    static MenuCommands menuCommands(NodeKind kind);

    explicit DvrPage(ConfigurationDialog &dialog);

    void refresh() override;

    // The commands of the tree's menu and the page's buttons, on the selected node.
    void addGroup();
    void editGroup();
    void deleteGroup();
    void addDvr();
    void editDvr();
    void deleteDvr();
    void save();
    void cancel();

    Mode mode() const { return m_mode; }
    QTreeWidget *tree() const { return m_tree; }
    PropertyList *list() const { return m_list; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    const WeekdayMarks &weekdayMarks() const { return m_marks; }
    /// Sets the date kept for the range "User Select" (the "Date" dialog does this).
    void setUserDate(QDate date) { m_userDate = date; }

private:
    void rebuildTree();
    const QIcon &icon(const char *name);
    QTreeWidgetItem *addDvrNode(QTreeWidgetItem *group, int index, const QString &name, const QString &mac);
    void styleDvrNode(QTreeWidgetItem *node, const QString &mac);
    QTreeWidgetItem *selectedNode() const;
    QTreeWidgetItem *groupNodeOf(QTreeWidgetItem *node) const;
    std::vector<QTreeWidgetItem *> groupNodes() const;
    void showNode(QTreeWidgetItem *node);
    void showGroup(QTreeWidgetItem *group, bool editing);
    /// Shows a DVR's rows; its weekday marks come from `backupWord` (a new DVR: every entry checked).
    void showDvr(const directory::DvrEditorRows &rows, bool editing, std::optional<std::uint32_t> backupWord);
    void setMode(Mode mode);
    directory::EditorRow editorRowAt(int row) const;
    void onChoicesRequested(int row);
    void onCheckListChanged(int entry);
    void onValueChanged(int row);
    void askUserDate(int row);
    void onGroupRenamed(QTreeWidgetItem *node);
    void showMenu(const QPoint &pos);
    bool ask(const QString &caption, const QString &question, const QString &name);
    void saveGroup(QTreeWidgetItem *group);
    void saveDvr(QTreeWidgetItem *node);
    /// Runs the connection test of the rows being saved and sets their MAC: the DVR's when it
    /// logged in, "000000" when it did not and the operator registers it anyway. False: not
    /// registered, the page stays in edit mode.
    bool testConnection(directory::DvrEditorRows &rows);

    ConfigurationDialog &m_dialog;
    QTreeWidget *m_tree;
    PropertyList *m_list;
    QPushButton *m_save;
    QPushButton *m_cancel;
    QTreeWidgetItem *m_root = nullptr;
    QTreeWidgetItem *m_edited = nullptr; ///< the group or DVR node being edited
    Mode m_mode = Mode::Browsing;
    bool m_showingGroup = false; ///< the list holds a group's rows (else a DVR's)
    directory::DvrEditorRows m_editRows; ///< the edited DVR as read (what the rows do not show)
    WeekdayMarks m_marks {};
    QDate m_userDate { 1899, 12, 30 };
    std::map<QString, QIcon> m_icons;
};

} // namespace kestrel::gui::config
