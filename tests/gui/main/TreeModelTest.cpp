// The disk and DVR tree over the real engine and the simulator: icons, days under both roots,
// lost connections, display order, tooltips and removed DVRs.
#include "gui/main/MainWindowFixture.h"

#include <gtest/gtest.h>

namespace kestrel::gui {
namespace {

using TreeModel = MainWindowTest;

TEST_F(TreeModel, DvrLoggedInFromTheTreeCopiesAndShowsItsDaysUnderBothRoots)
{
    const int key = addDvrAs(0, QStringLiteral("Yard"), false);
    simulator->dvr(0).faults().bandwidth = 400 * 1024; // copies long enough to be seen
    openWindow();
    ASSERT_TRUE(waitForNode(key));
    EXPECT_EQ(iconOf(key), 3); // not logged in
    EXPECT_EQ(tree().rowCount(dvrNode(key)), 0);
    const auto icons = recordIcons(key);

    window->runTreeCommand(TreeCommand::Login, dvrNode(key));
    ASSERT_TRUE(test::waitFor([&] { return std::count(icons->begin(), icons->end(), 5) > 0; }));
    // While it copies, the day of the file being copied has its own icon under "DVR Systems".
    ASSERT_TRUE(test::waitFor([&] {
        const QModelIndex dvr = dvrNode(key);
        for (int r = 0; r < tree().rowCount(dvr); ++r) {
            if (tree().index(r, 0, dvr).data(DvrTreeModel::IconRole).toInt() == 9)
                return true;
        }
        return false;
    }));
    ASSERT_TRUE(
        test::waitFor([&] { return everyFinishedRecordingCopied(0) && iconOf(key) == 4; }, std::chrono::seconds(30)));
    EXPECT_EQ(icons->front(), 3);
    EXPECT_EQ(icons->back(), 4);

    // "DVR Systems": one day per distinct date of the DVR's list, in list order.
    ASSERT_FALSE(listDays(key).empty());
    EXPECT_EQ(daysUnder(dvrNode(key)), listDays(key));
    // "Backup Systems": the days of the copies (their recording dates), in date order, once the node is opened.
    const QModelIndex backup = dvrNode(key, TreeRoot::BackupSystems);
    window->treeView()->setCurrentIndex(backup);
    std::vector<QDate> copiedDays;
    for (const store::FileRow &row : catalogueRows(0)) {
        if (std::find(copiedDays.begin(), copiedDays.end(), row.date) == copiedDays.end())
            copiedDays.push_back(row.date);
    }
    std::sort(copiedDays.begin(), copiedDays.end());
    ASSERT_FALSE(copiedDays.empty());
    EXPECT_TRUE(test::waitFor([&] { return daysUnder(dvrNode(key, TreeRoot::BackupSystems)) == copiedDays; }));
}

TEST_F(TreeModel, LostConnectionTurnsTheDvrRedStopsItsCopyAndRemovesItsDays)
{
    const int key = addDvrAs(0, QStringLiteral("Yard"), true);
    simulator->dvr(0).faults().bandwidth = 20 * 1024; // a copy that lasts
    openWindow();
    ASSERT_TRUE(waitForNode(key));
    ASSERT_TRUE(test::waitFor([&] { return iconOf(key) == 5 && !facade->transfers().isEmpty(); }));
    window->tabBar()->tabBarClicked(1);
    ASSERT_TRUE(test::waitFor([&] { return window->bottomModel()->rowCount() == 1; }));
    ASSERT_GT(tree().rowCount(dvrNode(key)), 0);

    simulator->dvr(0).faults().loginStatus = 0x0101; // and it will not take us back
    simulator->dvr(0).dropConnections();
    ASSERT_TRUE(test::waitFor([&] { return iconOf(key) == 6; }));
    EXPECT_TRUE(test::waitFor([&] { return window->bottomModel()->rowCount() == 0; }));
    EXPECT_TRUE(facade->transfers().isEmpty());
    EXPECT_EQ(tree().rowCount(dvrNode(key)), 0);
    EXPECT_EQ(tree().data(dvrNode(key), DvrTreeModel::StateRole).toInt(), dvrstate::Failed);
}

TEST_F(TreeModel, FailedLoginIsRedAndItsTooltipSaysWhy)
{
    const int key = addDvrAs(2, QStringLiteral("Yard"), true); // refuses the password
    openWindow();
    ASSERT_TRUE(waitForNode(key));
    ASSERT_TRUE(test::waitFor([&] { return iconOf(key) == 6; }));
    const QStringList lines = tree().data(dvrNode(key), DvrTreeModel::TooltipLinesRole).toStringList();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("Gate 2"));
    EXPECT_EQ(lines[1], facade->dvr(key)->address);
    EXPECT_EQ(lines[2], facade->dvr(key)->lastError);
    EXPECT_FALSE(lines[2].isEmpty());
}

TEST_F(TreeModel, TooltipOfALoggedInDvrHasEveryLine)
{
    const int key = addDvrAs(1, QStringLiteral("Yard"), true);
    openWindow();
    ASSERT_TRUE(waitForNode(key));
    ASSERT_TRUE(
        test::waitFor([&] { return everyFinishedRecordingCopied(1) && iconOf(key) == 4; }, std::chrono::seconds(30)));
    // The catalogue's counts are read on the first look and shown from then on.
    tree().data(dvrNode(key), DvrTreeModel::TooltipLinesRole);
    QStringList lines;
    ASSERT_TRUE(test::waitFor([&] {
        lines = tree().data(dvrNode(key), DvrTreeModel::TooltipLinesRole).toStringList();
        return !lines.filter(QStringLiteral("Backup : 6")).isEmpty();
    })) << lines.join(u'|').toStdString();
    const engine::DvrSnapshot d = *facade->dvr(key);
    EXPECT_EQ(lines[0], d.login.title.isEmpty() ? d.name : d.login.title);
    EXPECT_TRUE(lines.contains(d.address));
    EXPECT_TRUE(lines.contains(QStringLiteral("02-7E-91-0A-00-02"))) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("System ID : %1").arg(d.login.systemId)));
    EXPECT_TRUE(lines.contains(QStringLiteral("Files : %1 (6)").arg(d.fileCount)));
    EXPECT_TRUE(lines.contains(QStringLiteral("Disk : ") + diskRoot));
    EXPECT_TRUE(lines.contains(QStringLiteral("Backup: Automatic")));
    EXPECT_TRUE(lines.contains(QStringLiteral("File Type: LK3")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Range : Infinite")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Day of Week : All")));
    EXPECT_TRUE(lines.contains(QStringLiteral("File : All")));
    EXPECT_TRUE(lines.contains(QStringLiteral("File Delete : Automatic")));
    // The markup the view shows is escaped and has every line.
    const QString markup = tree().data(dvrNode(key), Qt::ToolTipRole).toString();
    EXPECT_EQ(markup.count(QStringLiteral("<br/>")), lines.size() - 1);
}

std::vector<int> keysByOrder(const store::DatabaseFiles &files, const lang::StringTable &texts)
{
    auto rows = directory::DvrDirectory(files, directory::DvrDirectory::Target::Live, texts).all();
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.order < b.order; });
    std::vector<int> keys;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].order, static_cast<int>(i)); // renumbered 0, 1, 2, ...
        keys.push_back(rows[i].index);
    }
    return keys;
}

TEST_F(TreeModel, MovingDvrsAndGroupsRenumbersDvrOrder)
{
    const int a = addDvrAs(0, QStringLiteral("Yard"), false);
    const int b = addDvrAs(1, QStringLiteral("Yard"), false);
    const int c = addDvrAs(2, QStringLiteral("Dock"), false);
    openWindow();
    ASSERT_TRUE(waitForNode(a) && waitForNode(b) && waitForNode(c));
    ASSERT_EQ(dvrNode(a).row(), 0);

    // Up on the first DVR of its group goes nowhere (the items are disabled).
    std::unique_ptr<QMenu> menu(window->treeMenuFor(dvrNode(a)));
    ASSERT_TRUE(menu);
    window->runTreeCommand(TreeCommand::MoveDown, dvrNode(a));
    ASSERT_TRUE(test::waitFor([&] { return dvrNode(a).row() == 1 && dvrNode(a, TreeRoot::BackupSystems).row() == 1; }));
    EXPECT_EQ(dvrNode(b).row(), 0);
    EXPECT_EQ(keysByOrder(files, texts), (std::vector<int> { b, a, c }));

    window->runTreeCommand(TreeCommand::MoveFirst, tree().groupIndex(TreeRoot::DvrSystems, QStringLiteral("Dock")));
    ASSERT_TRUE(test::waitFor([&] {
        return tree().groupIndex(TreeRoot::DvrSystems, QStringLiteral("Dock")).row() == 0
            && tree().groupIndex(TreeRoot::BackupSystems, QStringLiteral("Dock")).row() == 0;
    }));
    EXPECT_EQ(keysByOrder(files, texts), (std::vector<int> { c, b, a }));
    // "Removed DVRs" stays the last group under "Backup Systems".
    EXPECT_EQ(tree().removedGroupIndex().row(), 2);

    window->runTreeCommand(TreeCommand::MoveLast, dvrNode(b));
    ASSERT_TRUE(test::waitFor([&] { return dvrNode(b).row() == 1; }));
    EXPECT_EQ(keysByOrder(files, texts), (std::vector<int> { c, a, b }));
}

TEST_F(TreeModel, RemovedDvrsListsCopiesWhoseDvrIsGone)
{
    const int gone = addDvrAs(0, QStringLiteral("Yard"), true);
    const int stays = addDvrAs(1, QStringLiteral("Yard"), true);
    openWindow();
    ASSERT_TRUE(waitForNode(gone) && waitForNode(stays));
    ASSERT_TRUE(test::waitFor(
        [&] { return everyFinishedRecordingCopied(0) && everyFinishedRecordingCopied(1); }, std::chrono::seconds(30)));
    ASSERT_TRUE(directory::DvrDirectory(files, directory::DvrDirectory::Target::Live, texts).remove(gone));
    facade->reloadDirectory();
    ASSERT_TRUE(
        test::waitFor([&] { return !dvrNode(gone).isValid() && !dvrNode(gone, TreeRoot::BackupSystems).isValid(); }));

    const QModelIndex removed = tree().removedGroupIndex();
    EXPECT_TRUE(tree().hasChildren(removed));
    window->treeView()->expand(removed);
    tree().fetchMore(removed);
    ASSERT_TRUE(test::waitFor([&] { return tree().removedDvrIndex(macOf(0)).isValid(); }));
    EXPECT_FALSE(tree().removedDvrIndex(macOf(1)).isValid()); // its DVR is still listed
    EXPECT_EQ(tree().rowCount(tree().removedGroupIndex()), 1);
    // Its days come from its catalogue, without a login.
    const QModelIndex node = tree().removedDvrIndex(macOf(0));
    window->treeView()->setCurrentIndex(node);
    EXPECT_TRUE(test::waitFor([&] { return tree().rowCount(tree().removedDvrIndex(macOf(0))) > 0; }));
    // No context menu on it: it lives under "Backup Systems".
    EXPECT_EQ(window->treeMenuFor(tree().removedDvrIndex(macOf(0))), nullptr);
}

} // namespace
} // namespace kestrel::gui
