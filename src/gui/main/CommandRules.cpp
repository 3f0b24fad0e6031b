/*
 * Pure enabling rules for the main window's commands and the tree's context menu, computed from
 * the login state and facts about the selected node; neither function touches widgets.
 * mainCommandStates is to be called again whenever the login or the selection changes, with its
 * own last result passed as previous, so that day nodes can keep the earlier buttons.
 */
#include "gui/main/CommandRules.h"

namespace kestrel::gui {

MainCommandStates mainCommandStates(
    LoginState login, bool manager, const std::optional<TreeNodeFacts> &selected, const MainCommandStates &previous)
{
    MainCommandStates s;
    // Only a full login counts as working. The configuration menu follows the operator level
    // alone, while the toolbar button needs both.
    const bool working = login == LoginState::LoggedIn;
    s.logViewer = working;
    s.configurationMenu = manager;
    s.configurationToolbar = working && manager;

    const auto setTree = [&s](bool backup, bool check) {
        s.startBackup = s.stopBackup = backup;
        s.checkAll = s.uncheckAll = check;
    };
    // With no login or no selection, the four tree buttons keep their false defaults.
    if (!working || !selected)
        return s; // the four tree buttons stay disabled
    const TreeNodeFacts &n = *selected;
    switch (n.kind) {
    case TreeNodeKind::Dvr:
        // Under the DVR systems root, any logged-in state code enables the buttons. Under the
        // backup root, only a state exactly equal to LoggedIn does.
        if (n.root == TreeRoot::DvrSystems) {
            const bool on = dvrstate::loggedIn(n.state);
            setTree(on, on);
        } else {
            const bool on = n.state == dvrstate::LoggedIn;
            setTree(on, on);
        }
        break;
    case TreeNodeKind::Group:
        // A group enables start and stop when any of its DVRs is logged in, but never enables the
        // check buttons.
        if (n.root == TreeRoot::DvrSystems)
            setTree(n.anyLoggedInBelow, false);
        else
            setTree(false, false);
        break;
    case TreeNodeKind::Day:
        // A day node carries item data of its own kind: the buttons stay as they were.
        s.startBackup = previous.startBackup;
        s.stopBackup = previous.stopBackup;
        s.checkAll = previous.checkAll;
        s.uncheckAll = previous.uncheckAll;
        break;
    case TreeNodeKind::Root:
    case TreeNodeKind::RemovedGroup:
    case TreeNodeKind::None:
        setTree(false, false);
        break;
    }
    return s;
}

TreeMenuState treeMenuState(const TreeNodeFacts &node, bool logSearch, bool logImport)
{
    TreeMenuState m;
    // Only groups and DVRs under the DVR systems root get a menu. For every other node, shown
    // stays false and all entries stay disabled.
    const bool menuNode
        = node.root == TreeRoot::DvrSystems && (node.kind == TreeNodeKind::Group || node.kind == TreeNodeKind::Dvr);
    if (!menuNode)
        return m;
    m.shown = true;
    m.enabled.fill(true);
    const auto off = [&m](TreeCommand c) { m.enabled[static_cast<std::size_t>(c)] = false; };
    if (!logSearch)
        off(TreeCommand::LogSearch);
    if (!logImport) {
        off(TreeCommand::ImportMarrowLog);
        off(TreeCommand::ImportOldLog);
    }
    if (node.first) {
        off(TreeCommand::MoveFirst);
        off(TreeCommand::MoveUp);
    }
    if (node.last) {
        off(TreeCommand::MoveDown);
        off(TreeCommand::MoveLast);
    }
    // Besides what the first/last checks already turned off, a group keeps only login, logout and
    // the four move entries.
    if (node.kind == TreeNodeKind::Group) {
        for (TreeCommand c : { TreeCommand::RefreshFileList, TreeCommand::StopBackup, TreeCommand::StartBackup,
                 TreeCommand::BackupSystemLog, TreeCommand::BackupEventLog, TreeCommand::LogSearch,
                 TreeCommand::ImportMarrowLog, TreeCommand::ImportOldLog })
            off(c);
        return m;
    }
    // A logged-in DVR can't log in again, can't start a log backup while a log job runs, and can't
    // refresh its file list during a copy. A DVR that is not logged in keeps only login, log
    // search, the imports and the move entries.
    if (dvrstate::loggedIn(node.state)) {
        off(TreeCommand::Login);
        if (node.logJob) {
            off(TreeCommand::BackupSystemLog);
            off(TreeCommand::BackupEventLog);
        }
        if (node.state & dvrstate::Copying)
            off(TreeCommand::RefreshFileList);
    } else {
        for (TreeCommand c : { TreeCommand::Logout, TreeCommand::RefreshFileList, TreeCommand::StopBackup,
                 TreeCommand::StartBackup, TreeCommand::BackupSystemLog, TreeCommand::BackupEventLog })
            off(c);
    }
    return m;
}

} // namespace kestrel::gui
