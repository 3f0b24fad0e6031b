#pragma once

#include "gui/main/LoginState.h"
#include "gui/main/TreeNode.h"

#include <array>
#include <optional>

namespace kestrel::gui {

/// Facts about the selected tree node that the enabling rules read.
struct TreeNodeFacts
{
    TreeNodeKind kind = TreeNodeKind::None;
    TreeRoot root = TreeRoot::None;
    int state = 0; ///< DVR and day nodes: the DVR's state code
    bool anyLoggedInBelow = false; ///< groups: a DVR of the group is logged in
    bool logJob = false; ///< DVR: a system or event log download or store runs
    bool first = false; ///< first among its siblings (groups among groups, DVRs in their group)
    bool last = false; ///< last among its siblings
};

/// The main window's commands whose enabling depends on the login and the tree.
struct MainCommandStates
{
    bool logViewer = false;
    bool configurationMenu = false;
    bool configurationToolbar = false;
    bool startBackup = false;
    bool stopBackup = false;
    bool checkAll = false;
    bool uncheckAll = false;

    bool operator==(const MainCommandStates &) const = default;
};

/// Login/Logout, Exit and About are always enabled; the others follow the login state, the
/// operator's level and (for the four backup and check buttons) the selected tree node. A day node
/// leaves those four as they were (`previous`).
MainCommandStates mainCommandStates(
    LoginState login, bool manager, const std::optional<TreeNodeFacts> &selected, const MainCommandStates &previous);

/// The commands of the tree's context menu, in menu order.
enum class TreeCommand : int {
    Login,
    Logout,
    RefreshFileList,
    StartBackup,
    StopBackup,
    BackupSystemLog,
    BackupEventLog,
    LogSearch,
    ImportMarrowLog,
    ImportOldLog,
    MoveFirst,
    MoveUp,
    MoveDown,
    MoveLast,
    Count
};

/// Whether the context menu opens on a node and which of its commands are enabled.
struct TreeMenuState
{
    bool shown = false;
    std::array<bool, static_cast<int>(TreeCommand::Count)> enabled {};

    bool isEnabled(TreeCommand c) const { return enabled[static_cast<std::size_t>(c)]; }
};

/// The context menu's enabling for a node. `logSearch` and `logImport` say whether those dialogs
/// exist in this build; without them their items stay disabled.
TreeMenuState treeMenuState(const TreeNodeFacts &node, bool logSearch, bool logImport);

} // namespace kestrel::gui
