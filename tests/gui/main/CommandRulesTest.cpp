// The enabling rules of the main window's commands and of the tree's context menu, as tables.
#include "gui/main/CommandRules.h"

#include <gtest/gtest.h>

#include <set>

namespace kestrel::gui {
namespace {

using K = TreeNodeKind;
using R = TreeRoot;

// Builds TreeNodeFacts with every field set; state defaults to 0 and the four flags to false, so
// each case spells out only what it varies.
TreeNodeFacts node(
    K kind, R root, int state = 0, bool below = false, bool first = false, bool last = false, bool logJob = false)
{
    TreeNodeFacts f;
    f.kind = kind;
    f.root = root;
    f.state = state;
    f.anyLoggedInBelow = below;
    f.first = first;
    f.last = last;
    f.logJob = logJob;
    return f;
}

TEST(MainCommandRules, LoginStateAndLevel)
{
    // One row of the table: the login state and manager flag going in, the three expected
    // top-level states coming out.
    struct Case
    {
        LoginState login;
        bool manager;
        bool logViewer, configMenu, configTool;
    };
    // The log viewer needs LoggedIn, the configuration menu follows only the manager flag, and the
    // toolbar needs both.
    const Case cases[] = {
        { LoginState::NotYet, false, false, false, false },
        { LoginState::NotYet, true, false, true, false },
        { LoginState::LoggedIn, false, true, false, false },
        { LoginState::LoggedIn, true, true, true, true },
        { LoginState::Locked, true, false, true, false },
        { LoginState::LoggedOut, true, false, true, false },
        { LoginState::LoggedOut, false, false, false, false },
    };
    // A logged-in DVR is selected, so the four tree buttons depend on the login state alone.
    const auto loggedInDvr = node(K::Dvr, R::DvrSystems, dvrstate::LoggedIn);
    for (const Case &c : cases) {
        // An empty previous state is passed; it matters only for day nodes.
        const MainCommandStates s = mainCommandStates(c.login, c.manager, loggedInDvr, {});
        // Tags failures with the login value times ten plus 1 for a manager, so a manager case
        // shows a number ending in 1.
        SCOPED_TRACE(static_cast<int>(c.login) * 10 + (c.manager ? 1 : 0));
        EXPECT_EQ(s.logViewer, c.logViewer);
        EXPECT_EQ(s.configurationMenu, c.configMenu);
        EXPECT_EQ(s.configurationToolbar, c.configTool);
        // The four tree buttons need a logged-in operator, whatever the node.
        const bool tree = c.login == LoginState::LoggedIn;
        EXPECT_EQ(s.startBackup, tree);
        EXPECT_EQ(s.stopBackup, tree);
        EXPECT_EQ(s.checkAll, tree);
        EXPECT_EQ(s.uncheckAll, tree);
    }
}

TEST(MainCommandRules, TreeRule)
{
    // A node, or nullopt for no selection, with the expected Start/Stop and Check/Uncheck states;
    // each pair always moves together.
    struct Case
    {
        const char *name;
        std::optional<TreeNodeFacts> selected;
        bool backup, check;
    };
    // Under DVR Systems a DVR enables both pairs while LoggedIn is set, whatever flags are added;
    // a group enables only the backup pair, and only with a DVR logged in below. Under Backup
    // Systems only the DVR with state 1 enables anything.
    const Case cases[] = {
        { "nothing selected", std::nullopt, false, false },
        { "root", node(K::Root, R::DvrSystems), false, false },
        { "backup root", node(K::Root, R::BackupSystems), false, false },
        { "DVR logged in", node(K::Dvr, R::DvrSystems, dvrstate::LoggedIn), true, true },
        { "DVR copying", node(K::Dvr, R::DvrSystems, dvrstate::LoggedIn | dvrstate::Copying), true, true },
        { "DVR halted", node(K::Dvr, R::DvrSystems, dvrstate::LoggedIn | dvrstate::Halted), true, true },
        { "DVR not logged in", node(K::Dvr, R::DvrSystems, dvrstate::NotLoggedIn), false, false },
        { "DVR failed", node(K::Dvr, R::DvrSystems, dvrstate::Failed), false, false },
        { "backup DVR state 0", node(K::Dvr, R::BackupSystems, 0), false, false },
        { "backup DVR state 1", node(K::Dvr, R::BackupSystems, 1), true, true },
        { "backup DVR copying", node(K::Dvr, R::BackupSystems, dvrstate::Copying), false, false },
        { "group with a DVR logged in", node(K::Group, R::DvrSystems, 0, true), true, false },
        { "group without", node(K::Group, R::DvrSystems, 0, false), false, false },
        { "group under Backup Systems", node(K::Group, R::BackupSystems, 0, true), false, false },
        { "Removed DVRs", node(K::RemovedGroup, R::BackupSystems), false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Whatever was enabled before does not matter, except for a day node.
        for (const bool before : { false, true }) {
            // The first three members are true and the last four all equal before; both passes
            // must give the same result.
            const MainCommandStates previous { true, true, true, before, before, before, before };
            const MainCommandStates s = mainCommandStates(LoginState::LoggedIn, true, c.selected, previous);
            EXPECT_EQ(s.startBackup, c.backup);
            EXPECT_EQ(s.stopBackup, c.backup);
            EXPECT_EQ(s.checkAll, c.check);
            EXPECT_EQ(s.uncheckAll, c.check);
        }
    }
}

TEST(MainCommandRules, DayNodeLeavesTheButtonsAsTheyWere)
{
    for (const bool before : { false, true }) {
        // Start and Check get before, Stop and Uncheck the opposite, so a day node must copy each
        // button separately rather than one pair for both.
        MainCommandStates previous;
        previous.startBackup = previous.checkAll = before;
        previous.stopBackup = previous.uncheckAll = !before;
        const MainCommandStates s
            = mainCommandStates(LoginState::LoggedIn, false, node(K::Day, R::DvrSystems, 1), previous);
        EXPECT_EQ(s.startBackup, before);
        EXPECT_EQ(s.checkAll, before);
        EXPECT_EQ(s.stopBackup, !before);
        EXPECT_EQ(s.uncheckAll, !before);
    }
}

using C = TreeCommand;

// Collects every command the menu leaves disabled by walking 0 up to Count, so TreeCommand values
// must run contiguously from 0 with Count last.
std::set<C> disabledOf(const TreeMenuState &m)
{
    std::set<C> out;
    for (int i = 0; i < static_cast<int>(C::Count); ++i) {
        if (!m.isEnabled(static_cast<C>(i)))
            out.insert(static_cast<C>(i));
    }
    return out;
}

TEST(TreeMenuRules, NodesWithoutMenu)
{
    // These nodes show no menu even with both optional log dialogs available, the two true
    // arguments.
    for (const TreeNodeFacts &n : { node(K::Root, R::DvrSystems), node(K::Root, R::BackupSystems),
             node(K::Day, R::DvrSystems, 1), node(K::Day, R::BackupSystems), node(K::Group, R::BackupSystems),
             node(K::Dvr, R::BackupSystems, 1), node(K::RemovedGroup, R::BackupSystems) })
        EXPECT_FALSE(treeMenuState(n, true, true).shown);
}

TEST(TreeMenuRules, DisabledItemsByNode)
{
    // Items a DVR Systems group never offers: the file list, backup and log commands.
    const std::set<C> groupOff { C::RefreshFileList, C::StopBackup, C::StartBackup, C::BackupSystemLog,
        C::BackupEventLog, C::LogSearch, C::ImportMarrowLog, C::ImportOldLog };
    // A DVR that is not logged in disables Logout and the file list, backup and backup-log items,
    // but keeps Login and the log dialogs.
    const std::set<C> notLoggedInOff { C::Logout, C::RefreshFileList, C::StopBackup, C::StartBackup, C::BackupSystemLog,
        C::BackupEventLog };
    // Takes the set by value, so the shared base sets stay unchanged.
    const auto with = [](std::set<C> s, std::initializer_list<C> more) {
        s.insert(more);
        return s;
    };
    struct Case
    {
        const char *name;
        TreeNodeFacts node;
        std::set<C> disabled;
    };
    // first disables MoveFirst and MoveUp, last disables MoveDown and MoveLast, and an only group
    // loses all four; a log job disables the two backup-log items and copying disables
    // RefreshFileList.
    const Case cases[] = {
        { "group in the middle", node(K::Group, R::DvrSystems), groupOff },
        { "first group", node(K::Group, R::DvrSystems, 0, true, true, false),
            with(groupOff, { C::MoveFirst, C::MoveUp }) },
        { "last group", node(K::Group, R::DvrSystems, 0, true, false, true),
            with(groupOff, { C::MoveDown, C::MoveLast }) },
        { "only group", node(K::Group, R::DvrSystems, 0, false, true, true),
            with(groupOff, { C::MoveFirst, C::MoveUp, C::MoveDown, C::MoveLast }) },
        { "DVR logged in", node(K::Dvr, R::DvrSystems, dvrstate::LoggedIn), { C::Login } },
        { "DVR logged in with a log job", node(K::Dvr, R::DvrSystems, dvrstate::LoggedIn, false, false, false, true),
            { C::Login, C::BackupSystemLog, C::BackupEventLog } },
        { "DVR copying", node(K::Dvr, R::DvrSystems, dvrstate::LoggedIn | dvrstate::Copying),
            { C::Login, C::RefreshFileList } },
        { "DVR halted", node(K::Dvr, R::DvrSystems, dvrstate::LoggedIn | dvrstate::Halted), { C::Login } },
        { "first DVR logged in", node(K::Dvr, R::DvrSystems, dvrstate::LoggedIn, false, true, false),
            { C::Login, C::MoveFirst, C::MoveUp } },
        { "DVR not logged in", node(K::Dvr, R::DvrSystems, dvrstate::NotLoggedIn), notLoggedInOff },
        { "DVR failed, last", node(K::Dvr, R::DvrSystems, dvrstate::Failed, false, false, true),
            with(notLoggedInOff, { C::MoveDown, C::MoveLast }) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both log dialogs are available, so only the node facts decide the disabled set.
        const TreeMenuState m = treeMenuState(c.node, true, true);
        EXPECT_TRUE(m.shown);
        EXPECT_EQ(disabledOf(m), c.disabled);
    }
}

TEST(TreeMenuRules, LogDialogsMissingFromTheBuildStayDisabled)
{
    // Against the logged-in DVR case above, which disables only Login, passing false for both
    // dialogs adds LogSearch and the two import items.
    const TreeMenuState m = treeMenuState(node(K::Dvr, R::DvrSystems, dvrstate::LoggedIn), false, false);
    EXPECT_EQ(disabledOf(m), (std::set<C> { C::Login, C::LogSearch, C::ImportMarrowLog, C::ImportOldLog }));
}

} // namespace
} // namespace kestrel::gui
