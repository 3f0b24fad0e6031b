// The bottom list over the real engine: disks, running copies, the tabs and F5.
#include "gui/main/MainWindowFixture.h"

#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

namespace kestrel::gui {
namespace {

using BottomList = MainWindowTest;

TEST_F(BottomList, ShowsTheBackupDisks)
{
    // The bottom list starts in disk mode; its rows arrive after the window opens, so the row
    // count is polled rather than read once.
    openWindow();
    BottomListModel &m = *window->bottomModel();
    EXPECT_EQ(m.mode(), BottomListModel::Mode::Disks);
    ASSERT_TRUE(test::waitFor([&] { return m.rowCount() == 1; }));
    // Five disk columns; DiskState shows the percentage as text and also as an int under
    // PercentRole.
    EXPECT_EQ(m.columnCount(), 5);
    EXPECT_EQ(m.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    EXPECT_EQ(m.index(0, BottomListModel::DiskName).data().toString(), diskRoot);
    EXPECT_EQ(m.index(0, BottomListModel::DiskState).data().toString(), QStringLiteral("100 %"));
    EXPECT_EQ(m.index(0, BottomListModel::DiskState).data(BottomListModel::PercentRole).toInt(), 100);
    // Only the AlignRight bit is compared, since the alignment value may also carry other flags.
    EXPECT_EQ(
        m.index(0, BottomListModel::DiskFree).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight);
    // The disk goes away and F5 reads the disks again at once.
    volumesPresent = false;
    // F5 is handled on key release, so a release alone is sent to the list; the count then drops
    // to 0 as the disk is no longer reported.
    QTest::keyRelease(window->findChild<QWidget *>(QStringLiteral("bottomList")), Qt::Key_F5);
    EXPECT_TRUE(test::waitFor([&] { return m.rowCount() == 0; }));
}

TEST_F(BottomList, TabsSwitchToRunningCopiesOnlyWhileLoggedIn)
{
    // One DVR in group "Yard"; its bandwidth is capped at 50 KiB per second so the copy is still
    // running when the Network tab opens.
    const int key = addDvrAs(0, QStringLiteral("Yard"), true);
    simulator->dvr(0).faults().bandwidth = 50 * 1024;
    openWindow(LoginState::Locked);
    BottomListModel &m = *window->bottomModel();
    ASSERT_TRUE(waitForNode(key));
    ASSERT_TRUE(test::waitFor([&] { return !facade->transfers().isEmpty(); }));

    // tabBarClicked is emitted directly, as a click would emit it; while Locked the window ignores
    // it.
    window->tabBar()->tabBarClicked(1);
    EXPECT_EQ(m.mode(), BottomListModel::Mode::Disks); // locked: the Network tab does nothing
    // A condition that is never true just runs the event loop for 20 ms, giving any queued tab
    // change time to show.
    test::waitFor([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(window->tabBar()->currentIndex(), 0);

    window->setLogin(LoginState::LoggedIn, false);
    window->tabBar()->tabBarClicked(1);
    // Logged in, the same click switches the model to transfers, with ten columns.
    ASSERT_EQ(m.mode(), BottomListModel::Mode::Transfers);
    EXPECT_EQ(m.columnCount(), 10);
    ASSERT_TRUE(test::waitFor([&] { return m.rowCount() == 1; }));
    EXPECT_EQ(m.index(0, BottomListModel::TransferGroup).data().toString(), QStringLiteral("Yard"));
    EXPECT_EQ(m.index(0, BottomListModel::TransferDvr).data().toString(), QStringLiteral("Gate 0"));
    EXPECT_TRUE(m.index(0, BottomListModel::TransferSpeed).data().toString().endsWith(QStringLiteral(" Kbps")));
    // The percentage moves on from one tick to the next while the copy runs.
    const QString state = m.index(0, BottomListModel::TransferState).data().toString();
    // A copy that has already finished shows "OK" instead of a percentage.
    EXPECT_TRUE(state.endsWith(u'%') || state == QStringLiteral("OK")) << state.toStdString();
    EXPECT_TRUE(m.index(0, BottomListModel::TransferElapsed).data().toString().contains(u':'));

    // Clicking tab 0 returns to disk mode and its five columns.
    window->tabBar()->tabBarClicked(0);
    EXPECT_EQ(m.mode(), BottomListModel::Mode::Disks);
    EXPECT_EQ(m.columnCount(), 5);
}

} // namespace
} // namespace kestrel::gui
