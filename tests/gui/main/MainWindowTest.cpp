// The main frame over the real engine: command enabling by login state, the tree's context menu
// on real nodes, menu numbers, system errors, the close sequence and the layout.
#include "gui/main/MainWindowFixture.h"

#include "gui/WidgetIds.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTabBar>

#include <gtest/gtest.h>

#include <set>

namespace kestrel::gui {
namespace {

using MainFrame = MainWindowTest;

// The window opens with no login and no manager rights. Each case then sets a login state, and
// every command listed in all must be enabled exactly when it is in that case's set.
TEST_F(MainFrame, CommandsFollowTheLoginState)
{
    const int key = addDvrAs(1, QStringLiteral("Yard"), true);
    openWindow(LoginState::NotYet, false);
    ASSERT_TRUE(waitForNode(key));
    // The test waits until the DVR node shows icon 4 or 5 before selecting it, since the tree
    // buttons also depend on the current node.
    ASSERT_TRUE(test::waitFor([&] { return iconOf(key) == 4 || iconOf(key) == 5; }));
    window->treeView()->setCurrentIndex(dvrNode(key));

    struct Case
    {
        LoginState login;
        bool manager;
        std::set<int> enabled; ///< of the commands below
    };
    // These six commands are enabled in every case.
    const std::set<int> always { ids::MenuLoginLogout, ids::ToolLoginLogout, ids::MenuExit, ids::ToolExit,
        ids::MenuAbout, ids::ToolAbout };
    // with copies the always set, so that each case lists only its extra commands.
    const auto with = [&always](std::initializer_list<int> more) {
        std::set<int> s = always;
        s.insert(more);
        return s;
    };
    const std::set<int> treeButtons { ids::ToolStartBackup, ids::ToolStopBackup, ids::ToolCheckAll,
        ids::ToolUncheckAll };
    // Locked with manager rights enables the menu's Configuration entry but not its toolbar
    // button.
    const Case cases[] = {
        { LoginState::NotYet, false, always },
        { LoginState::LoggedOut, false, always },
        { LoginState::Locked, false, always },
        { LoginState::Locked, true, with({ ids::MenuConfiguration }) },
        { LoginState::LoggedIn, false,
            with({ ids::MenuLogViewer, ids::ToolLogViewer, ids::ToolStartBackup, ids::ToolStopBackup, ids::ToolCheckAll,
                ids::ToolUncheckAll }) },
        { LoginState::LoggedIn, true,
            with({ ids::MenuLogViewer, ids::ToolLogViewer, ids::MenuConfiguration, ids::ToolConfiguration,
                ids::ToolStartBackup, ids::ToolStopBackup, ids::ToolCheckAll, ids::ToolUncheckAll }) },
    };
    // Every command to check, so commands missing from a case's set are expected to be disabled.
    const int all[] = { ids::MenuLoginLogout, ids::ToolLoginLogout, ids::MenuExit, ids::ToolExit, ids::MenuAbout,
        ids::ToolAbout, ids::MenuLogViewer, ids::ToolLogViewer, ids::MenuConfiguration, ids::ToolConfiguration,
        ids::ToolStartBackup, ids::ToolStopBackup, ids::ToolCheckAll, ids::ToolUncheckAll };
    for (const Case &c : cases) {
        window->setLogin(c.login, c.manager);
        for (int id : all) {
            ASSERT_NE(window->action(id), nullptr) << id;
            EXPECT_EQ(window->action(id)->isEnabled(), c.enabled.count(id) == 1)
                << "command " << id << " login " << static_cast<int>(c.login) << " manager " << c.manager;
        }
    }
    // The tree rule: the root disables the four buttons again.
    window->treeView()->setCurrentIndex(tree().rootIndex(TreeRoot::DvrSystems));
    for (int id : treeButtons)
        EXPECT_FALSE(window->action(id)->isEnabled()) << id;
}

/// The commands of a menu that are disabled, by command number.
std::set<int> disabledIn(QMenu *menu)
{
    // A submenu entry counts as disabled when it or its parent entry is disabled; separators are
    // skipped. Entries are reported by menuId.
    std::set<int> out;
    for (QAction *a : menu->actions()) {
        if (a->menu()) {
            for (QAction *sub : a->menu()->actions()) {
                if (!sub->isEnabled() || !a->isEnabled())
                    out.insert(menuId(sub));
            }
        } else if (!a->isSeparator() && !a->isEnabled()) {
            out.insert(menuId(a));
        }
    }
    return out;
}

TEST_F(MainFrame, TreeMenuOnRealNodes)
{
    const int in = addDvrAs(1, QStringLiteral("Yard"), true);
    const int out = addDvrAs(0, QStringLiteral("Yard"), false);
    // Simulated DVR 2 is the one whose password the fixture changes, so its login fails. It is the
    // only DVR in group Dock.
    const int failed = addDvrAs(2, QStringLiteral("Dock"), true);
    openWindow();
    ASSERT_TRUE(waitForNode(in) && waitForNode(out) && waitForNode(failed));
    // Logging in against the simulator can take a while, hence the 30-second wait for the
    // logged-in icon 4 and the failed icon 6.
    ASSERT_TRUE(test::waitFor([&] { return iconOf(in) == 4 && iconOf(failed) == 6; }, std::chrono::seconds(30)));

    using namespace ids;
    // "Log Search" is there for every DVR, logged in or not; the log import is not built yet.
    const std::set<int> logDialogs { TreeImportMarrowLog, TreeImportOldLog };
    const auto plus = [](std::set<int> s, std::initializer_list<int> more) {
        s.insert(more);
        return s;
    };
    // Commands that are off on any group node. Log Search is among them here, though it stays on
    // for DVR nodes.
    const std::set<int> groupOff = plus(logDialogs,
        { TreeRefreshFileList, TreeStopBackup, TreeStartBackup, TreeBackupSystemLog, TreeBackupEventLog, TreeLogSearch });
    // A DVR that is not logged in loses Logout and the backup and log commands, but keeps Log
    // Search.
    const std::set<int> notInOff = plus(logDialogs,
        { TreeLogout, TreeRefreshFileList, TreeStopBackup, TreeStartBackup, TreeBackupSystemLog, TreeBackupEventLog });
    struct Case
    {
        const char *name;
        QModelIndex node;
        std::set<int> disabled;
    };
    // Yard is added first and Dock second. in precedes out within Yard, and failed is alone in
    // Dock, so the move commands are disabled by position.
    const Case cases[] = {
        { "first group", tree().groupIndex(TreeRoot::DvrSystems, QStringLiteral("Yard")),
            plus(groupOff, { TreeMoveFirst, TreeMoveUp }) },
        { "last group", tree().groupIndex(TreeRoot::DvrSystems, QStringLiteral("Dock")),
            plus(groupOff, { TreeMoveDown, TreeMoveLast }) },
        { "first DVR, logged in", dvrNode(in), plus(logDialogs, { TreeLogin, TreeMoveFirst, TreeMoveUp }) },
        { "last DVR, not logged in", dvrNode(out), plus(notInOff, { TreeMoveDown, TreeMoveLast }) },
        { "only DVR, failed", dvrNode(failed),
            plus(notInOff, { TreeMoveFirst, TreeMoveUp, TreeMoveDown, TreeMoveLast }) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The caller owns the returned menu; unique_ptr deletes it after each case.
        std::unique_ptr<QMenu> menu(window->treeMenuFor(c.node));
        ASSERT_TRUE(menu);
        EXPECT_EQ(menuNumber(menu.get()), TreeMenu);
        EXPECT_EQ(disabledIn(menu.get()), c.disabled);
        // Position 10 is the "Import Log Database" pop-up (its own key is 136_0_10).
        ASSERT_GE(menu->actions().size(), 16);
        EXPECT_NE(menu->actions().at(10)->menu(), nullptr);
        EXPECT_EQ(menuId(menu->actions().at(0)), TreeLogin);
        EXPECT_EQ(menuId(menu->actions().at(15)), TreeMoveLast);
    }
    // No menu on the roots, on days or anywhere under "Backup Systems".
    EXPECT_EQ(window->treeMenuFor(tree().rootIndex(TreeRoot::DvrSystems)), nullptr);
    EXPECT_EQ(window->treeMenuFor(tree().rootIndex(TreeRoot::BackupSystems)), nullptr);
    EXPECT_EQ(window->treeMenuFor(dvrNode(in, TreeRoot::BackupSystems)), nullptr);
    EXPECT_EQ(window->treeMenuFor(tree().groupIndex(TreeRoot::BackupSystems, QStringLiteral("Yard"))), nullptr);
    // Day rows appear only after the DVR's file list arrives, so the test waits for them before
    // asking for a menu on one.
    ASSERT_TRUE(test::waitFor([&] { return tree().rowCount(dvrNode(in)) > 0; }));
    EXPECT_EQ(window->treeMenuFor(tree().index(0, 0, dvrNode(in))), nullptr);
}

TEST_F(MainFrame, LogSearchOnADvrNotLoggedInAsksForItsDialog)
{
    // Added without auto-login, this DVR stays not logged in.
    const int out = addDvrAs(0, QStringLiteral("Yard"), false);
    openWindow();
    ASSERT_TRUE(waitForNode(out));
    std::vector<TreeSelection> asked;
    QObject::connect(window.get(), &MainWindow::logSearchRequested, window.get(),
                     [&](const TreeSelection &s) { asked.push_back(s); });
    std::unique_ptr<QMenu> menu(window->treeMenuFor(dvrNode(out)));
    ASSERT_TRUE(menu);
    QAction *search = nullptr;
    // Keeps the last action whose number is TreeLogSearch.
    for (QAction *a : menu->actions())
        search = menuId(a) == ids::TreeLogSearch ? a : search;
    ASSERT_TRUE(search);
    EXPECT_TRUE(search->isEnabled());
    // asked is read right after trigger, so the request must be emitted synchronously, carrying
    // the node's key and kind.
    search->trigger();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].key, out);
    EXPECT_EQ(asked[0].kind, TreeNodeKind::Dvr);
}

TEST_F(MainFrame, LogoutOnAGroupLogsOutItsDvrsAndLoginBringsThemBack)
{
    const int a = addDvrAs(0, QStringLiteral("Yard"), true);
    const int b = addDvrAs(1, QStringLiteral("Yard"), true);
    openWindow();
    ASSERT_TRUE(waitForNode(a) && waitForNode(b));
    ASSERT_TRUE(test::waitFor([&] { return iconOf(a) == 4 && iconOf(b) == 4; }, std::chrono::seconds(30)));
    const QModelIndex group = tree().groupIndex(TreeRoot::DvrSystems, QStringLiteral("Yard"));
    // A command on a group node acts on every DVR in that group.
    window->runTreeCommand(TreeCommand::Logout, group);
    ASSERT_TRUE(test::waitFor([&] { return iconOf(a) == 3 && iconOf(b) == 3; }));
    EXPECT_EQ(tree().rowCount(dvrNode(a)), 0); // the days go with the login
    // Login on the same group brings both DVRs back to icon 4.
    window->runTreeCommand(TreeCommand::Login, group);
    EXPECT_TRUE(test::waitFor([&] { return iconOf(a) == 4 && iconOf(b) == 4; }, std::chrono::seconds(30)));
}

TEST_F(MainFrame, MenuBarAndToolbarCarryTheirNumbers)
{
    openWindow();
    EXPECT_EQ(menuNumber(window->menuBar()), ids::MainMenu);
    const QList<QAction *> top = window->menuBar()->actions();
    // Two top-level menus; the first holds four commands with a separator at position 3.
    ASSERT_EQ(top.size(), 2);
    const QList<QAction *> program = top[0]->menu()->actions();
    ASSERT_EQ(program.size(), 5);
    EXPECT_EQ(menuId(program[0]), ids::MenuLoginLogout);
    EXPECT_EQ(menuId(program[1]), ids::MenuLogViewer);
    EXPECT_EQ(menuId(program[2]), ids::MenuConfiguration);
    EXPECT_TRUE(program[3]->isSeparator());
    EXPECT_EQ(menuId(program[4]), ids::MenuExit); // key 128_0_4
    EXPECT_EQ(menuId(top[1]->menu()->actions().value(0)), ids::MenuAbout);
    // Toolbar texts: the status text before the line break, the tooltip after it.
    EXPECT_EQ(window->action(ids::ToolStartBackup)->toolTip(), QStringLiteral("Start/Resume Backup"));
    EXPECT_EQ(window->action(ids::ToolAbout)->statusTip(), QStringLiteral("About ..."));
    EXPECT_EQ(window->windowTitle(), texts.text(57344));
    EXPECT_EQ(window->tabBar()->tabText(0), QStringLiteral("Backup System"));
    EXPECT_EQ(window->tabBar()->tabText(1), QStringLiteral("Network"));
}

TEST_F(MainFrame, SplittersTakeTheProfileSizesOrTheirDefaults)
{
    startEngine();
    struct Case
    {
        int treeWidth, topHeight, expectedTree, expectedTop;
    };
    // Zero or negative profile sizes fall back to the defaults 200 and 300; positive ones are used
    // as given.
    for (const Case c : { Case { 0, 0, 200, 300 }, Case { 260, 340, 260, 340 }, Case { -4, -1, 200, 300 } }) {
        MainWindow::Options o;
        o.treeWidth = c.treeWidth;
        o.topHeight = c.topHeight;
        MainWindow w(*facade, texts, o);
        w.resize(1000, 700);
        w.show();
        // The always-false predicate just runs the event loop for 50 ms, so that the splitter
        // sizes are applied after show.
        test::waitFor([&] { return false; }, std::chrono::milliseconds(50)); // the first turns of the event loop
        EXPECT_EQ(w.innerSplitter()->sizes().value(0), c.expectedTree);
        EXPECT_EQ(w.outerSplitter()->sizes().value(0), c.expectedTop);
    }
}

TEST_F(MainFrame, SystemErrorsAreShownWithTheirText)
{
    openWindow();
    Q_EMIT facade->systemError({ 28, QStringLiteral("No space left on device"), QStringLiteral("/media/x/file") });
    ASSERT_NE(window->errorBox(), nullptr);
    EXPECT_EQ(window->errorBox()->windowTitle(), QStringLiteral("Error"));
    // The box uses the information icon even though its title is "Error".
    EXPECT_EQ(window->errorBox()->icon(), QMessageBox::Information);
    EXPECT_TRUE(window->errorBox()->text().contains(QStringLiteral("No space left on device")));
    // A second error joins the open box instead of stacking another one.
    QMessageBox *first = window->errorBox();
    Q_EMIT facade->systemError({ 5, QStringLiteral("Input/output error"), {} });
    EXPECT_EQ(window->errorBox(), first);
    EXPECT_TRUE(first->text().contains(QStringLiteral("Input/output error")));
}

TEST_F(MainFrame, CloseSequence)
{
    struct Case
    {
        LoginState login;
        std::uint8_t flags;
        bool answer; ///< what the exit check says
        bool asked, closes;
    };
    // Only LoggedIn and Locked consult the exit check, and a false answer keeps the window open.
    // LoggedOut, NotYet, and flags 2 close without asking.
    const Case cases[] = {
        { LoginState::LoggedIn, 0, false, true, false },
        { LoginState::LoggedIn, 0, true, true, true },
        { LoginState::Locked, 0, false, true, false },
        { LoginState::LoggedOut, 0, false, false, true },
        { LoginState::NotYet, 0, false, false, true },
        { LoginState::LoggedIn, 2, false, false, true },
    };
    // The engine is started once; each case builds its own window over it.
    startEngine();
    for (const Case &c : cases) {
        MainWindow::Options o;
        o.loginFlags = c.flags;
        MainWindow w(*facade, texts, o);
        w.setLogin(c.login, true);
        bool asked = false, closing = false;
        w.setExitCheck([&] {
            asked = true;
            return c.answer;
        });
        QObject::connect(&w, &MainWindow::closing, &w, [&] { closing = true; });
        w.show();
        // Exit is triggered directly, and the results are read right after, so the close sequence
        // runs synchronously.
        w.action(ids::MenuExit)->trigger();
        // The trace value is login * 10 + flags, so a failing case can be identified.
        SCOPED_TRACE(static_cast<int>(c.login) * 10 + c.flags);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(closing, c.closes);
        EXPECT_EQ(w.isVisible(), !c.closes);
    }
}

} // namespace
} // namespace kestrel::gui
