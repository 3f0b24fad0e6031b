// The file list as the operator uses it: the context menu and its rules, "Delete File" with its
// question, "Play" handing copies to the player, the drill-down, and the bars it draws.
#include "FileListFixture.h"

#include "../../files/TestPlayerImage.h"
#include "../operators/DialogAnswers.h"
#include "gui/files/FileInformationOpener.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

namespace kestrel::gui::filelist {
namespace {

using Mode = FileListModel::Mode;
using FileListViewTest = FileListTest;

/// The menu's items by command number: enabled or not; absent items are missing.
std::map<int, bool> itemsOf(QMenu *menu)
{
    // Maps each non-separator action's command number to whether it is enabled, so a test can
    // compare a whole menu against one expected map; an item missing from the map was not in the
    // menu, and if two actions shared a number only the last one's state would remain.
    std::map<int, bool> out;
    for (QAction *a : menu->actions()) {
        if (!a->isSeparator())
            out[menuId(a)] = a->isEnabled();
    }
    return out;
}
// Scans the actions in menu order and returns the first whose command number equals id, or nullptr
// when no action carries it.
QAction *itemOf(QMenu *menu, int id)
{
    for (QAction *a : menu->actions()) {
        if (menuId(a) == id)
            return a;
    }
    return nullptr;
}

// Follows one copy from end to end: offered from the DVR's day list, played through the recorded
// launcher, inspected, converted, played over a listening socket, and finally removed from disk
// behind the list's back.
TEST_F(FileListViewTest, ContextMenuFollowsTheRowAndPlayHandsTheCopyToThePlayer)
{
    const int key = addManualDvr(0);
    openList();
    ASSERT_TRUE(waitLoggedIn(key));
    // File 2 gets a copy and file 3 never does, so their two rows show how the menu differs.
    const QString copied = fileName(0, 2), never = fileName(0, 3);
    ASSERT_TRUE(copy(key, { copied }));
    const QDate day = recordingDay(key);

    // The DVR's files: only a file with a copy on disk offers information and play; never deletion.
    ASSERT_TRUE(selectDay(key, day));
    // The day's copies become known asynchronously; without this wait the copied row's menu could
    // be built before its copy is known and show Play disabled.
    ASSERT_TRUE(kestrel::test::waitFor([&] { return !model().copies().isEmpty(); }));
    // Asking for the menu also makes that row the only selection, as the next checks show; the
    // unique_ptr owns each returned menu and deletes it on reset.
    std::unique_ptr<QMenu> menu(list->contextMenuFor(rowOf(never)));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menuNumber(menu.get()), ids::FileMenu);
    EXPECT_EQ(list->selectedRowNumbers(), QList<int> { rowOf(never) });
    EXPECT_EQ(itemsOf(menu.get()),
        (std::map<int, bool> {
            { ids::FileInformation, false }, { ids::FilePlay, false }, { ids::FileDelete, false } }));
    menu.reset(list->contextMenuFor(rowOf(copied)));
    EXPECT_EQ(itemsOf(menu.get()),
        (std::map<int, bool> { { ids::FileInformation, true }, { ids::FilePlay, true }, { ids::FileDelete, false } }));
    // No server listens on player.sock yet, so the start callback set in openList records the
    // program and its arguments instead of launching anything.
    itemOf(menu.get(), ids::FilePlay)->trigger();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(
        started[0], QStringLiteral("/opt/kestrel/kestrel-player ") + fileOf(0, copied) + QStringLiteral("*00000000"));
    // A row without a copy must not reach the launcher, so the recorded count stays at one.
    list->play(rowOf(never)); // no copy: nothing happens
    EXPECT_EQ(started.size(), 1u);

    // Its copies: an existing copy offers everything, "Convert to" naming the other form.
    ASSERT_TRUE(selectDay(key, day, TreeRoot::BackupSystems));
    ASSERT_TRUE(kestrel::test::waitFor([&] { return model().rowCount() == 1; }));
    // Only one file was copied, so row 0 is that copy.
    menu.reset(list->contextMenuFor(0));
    EXPECT_EQ(itemsOf(menu.get()),
        (std::map<int, bool> { { ids::FileInformation, true }, { ids::FilePlay, true }, { ids::FileConvert, true },
            { ids::FileDelete, true } }));
    // The copy ends in .lk3, as the path rewrite for the .exe shows, so "Convert to" names the
    // other form.
    EXPECT_EQ(itemOf(menu.get(), ids::FileConvert)->text(), QStringLiteral("Convert to.EXE"));
    QStringList informed;
    // Connected before the trigger so the signal from the Information item is caught; it carries
    // the copy's local path.
    QObject::connect(list, &FileListView::fileInformationRequested, list, [&](const QString &p) { informed << p; });
    itemOf(menu.get(), ids::FileInformation)->trigger();
    EXPECT_EQ(informed, QStringList { fileOf(0, copied) });
    // The list opens the copy's information window itself; OK closes it.
    ASSERT_TRUE(kestrel::test::waitFor([&] { return list->fileInformation()->dialog() != nullptr; }));
    EXPECT_EQ(list->fileInformation()->dialog()->channelList()->topLevelItemCount(),
        list->fileInformation()->dialog()->information().channelCount);
    EXPECT_NE(list->fileInformation()->dialog()->information().videoChannelMask, 0);
    // Accepting the dialog closes it, and the opener no longer holds the file.
    list->fileInformation()->dialog()->accept();
    EXPECT_FALSE(list->fileInformation()->holdsFile());

    // "Convert to.EXE" makes a self-playing file beside the copy and opens its folder.
    const QByteArray image = files::test::fakeExecutableImage();
    std::vector<QUrl> folders;
    ConvertServices convert;
    convert.player = std::make_shared<files::test::FakeImageProvider>(image);
    // The folder request is captured instead of opening a file manager, so the test can check that
    // exactly one folder, the .exe's own, was asked for.
    convert.openFolder = [&folders](const QUrl &folder) { folders.push_back(folder); };
    list->setConvertServices(convert);
    itemOf(menu.get(), ids::FileConvert)->trigger();
    // QPointer becomes null when the dialog is destroyed, which is how the wait below learns that
    // the conversion has ended.
    QPointer<ConvertDialog> converting = list->convertDialog();
    ASSERT_TRUE(converting);
    converting->convert();
    ASSERT_TRUE(kestrel::test::waitFor([&] { return converting.isNull(); }, std::chrono::seconds(30)));
    const QString exe = QString(fileOf(0, copied)).replace(QStringLiteral(".lk3"), QStringLiteral(".exe"));
    QFile plain(fileOf(0, copied)), selfPlaying(exe);
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly) && selfPlaying.open(QIODevice::ReadOnly));
    EXPECT_TRUE(selfPlaying.readAll() == image + plain.readAll());
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0], QUrl::fromLocalFile(QFileInfo(exe).absolutePath()));
    // Removing the .exe keeps the day's copies as they were for the rest of the test.
    ASSERT_TRUE(QFile::remove(exe));

    // A double click plays it; a running player gets it on its socket instead of a second player.
    QLocalServer player;
    // With a server listening on the socket path given in openList, playing goes over the socket;
    // received accumulates because the request may arrive in several reads, and a trailing newline
    // marks a complete request.
    ASSERT_TRUE(player.listen(path("player.sock")));
    QByteArray received;
    QObject::connect(&player, &QLocalServer::newConnection, &player, [&] {
        QLocalSocket *s = player.nextPendingConnection();
        QObject::connect(s, &QLocalSocket::readyRead, s, [&, s] { received += s->readAll(); });
    });
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model().index(0, 1)).center());
    ASSERT_TRUE(kestrel::test::waitFor([&] { return received.endsWith('\n'); }));
    // The decoded request names the copy at position 0, and the still single recorded start shows
    // that no second player was launched.
    EXPECT_EQ(PlayLauncher::decode(received), (PlayRequest { fileOf(0, copied), 0 }));
    EXPECT_EQ(started.size(), 1u);
    player.close();

    // A copy removed behind our back: no information, play or conversion; "Play" marks it deleted.
    ASSERT_TRUE(QFile::remove(fileOf(0, copied)));
    menu.reset(list->contextMenuFor(0));
    EXPECT_EQ(itemsOf(menu.get()),
        (std::map<int, bool> { { ids::FileInformation, false }, { ids::FilePlay, false }, { ids::FileDelete, true } }));
    // Remembering the log size shows that playing a missing copy only changes its state and writes
    // no deletion record.
    const std::size_t logsBefore = seen.logRows.size();
    list->play(0);
    // Refreshing on each poll lets the State cell pick up the Deleted state as soon as it is
    // stored.
    ASSERT_TRUE(kestrel::test::waitFor([&] {
        model().refresh();
        return cell(0, 4) == QStringLiteral("DEL");
    }));
    EXPECT_EQ(started.size(), 1u);
    EXPECT_EQ(catalogueRows(0).front().state, backup::BackupFileEntry::Deleted);
    EXPECT_EQ(seen.logRows.size(), logsBefore); // nothing was deleted, so nothing is logged

    // No menu outside the two file modes.
    select(dvrNode(key));
    // Summary modes such as the DVR's days have no file menu at all.
    EXPECT_EQ(list->contextMenuFor(0), nullptr);
}

TEST_F(FileListViewTest, DeleteFileAsksFirstAndDeletesEverySelectedCopyWithALogRecord)
{
    const int key = addManualDvr(0);
    openList();
    ASSERT_TRUE(waitLoggedIn(key));
    const QStringList names { fileName(0, 0), fileName(0, 1), fileName(0, 2) };
    ASSERT_TRUE(copy(key, names));
    ASSERT_TRUE(selectDay(key, recordingDay(key), TreeRoot::BackupSystems));
    // The three copies appear asynchronously after the day is selected.
    ASSERT_TRUE(kestrel::test::waitFor([&] { return model().rowCount() == 3; }));
    selectRows({ 0, 1, 2 });

    // The question: the number of files, and No leaves everything as it is.
    gui::test::DialogAnswers answers;
    QString asked, caption;
    // The handler gets the dialog deleteSelected opens, records its text and caption, and answers
    // No.
    answers.then([&](QDialog *d) {
        auto *box = qobject_cast<QMessageBox *>(d);
        ASSERT_TRUE(box);
        asked = box->text();
        caption = box->windowTitle();
        box->button(QMessageBox::No)->click();
    });
    list->deleteSelected();
    // The question is answered before deleteSelected returns, so asked is already filled here.
    EXPECT_EQ(asked, QStringLiteral("3 Files Do you want to delete?"));
    EXPECT_EQ(caption, QStringLiteral("Backup Systems"));
    for (const QString &n : names)
        EXPECT_TRUE(QFile::exists(fileOf(0, n)));

    // Yes: every copy goes, its rows show "DEL" and each deletion is in the program log.
    const std::size_t logsBefore = seen.logRows.size();
    answers.then([](QDialog *d) { qobject_cast<QMessageBox *>(d)->button(QMessageBox::Yes)->click(); });
    list->deleteSelected();
    // Deleted copies stay in the list as rows marked "DEL", so the row count remains three.
    ASSERT_TRUE(kestrel::test::waitFor([&] {
        model().refresh();
        return model().rowCount() == 3 && cell(0, 4) == QStringLiteral("DEL") && cell(1, 4) == QStringLiteral("DEL")
            && cell(2, 4) == QStringLiteral("DEL");
    }));
    for (const QString &n : names)
        EXPECT_FALSE(QFile::exists(fileOf(0, n)));
    // Counts log rows added since logsBefore whose remark is one of the copies' local paths; three
    // deleted copies should give three.
    const auto deletionLogs = [&] {
        int n = 0;
        for (std::size_t i = logsBefore; i < seen.logRows.size(); ++i) {
            for (const QString &name : names)
                n += seen.logRows[i].remark == fileOf(0, name) ? 1 : 0;
        }
        return n;
    };
    ASSERT_TRUE(kestrel::test::waitFor([&] { return deletionLogs() == 3; }));
    EXPECT_EQ(answers.unexpected(), 0);
    // Every catalogue row of the DVR must end in the Deleted state.
    for (const store::FileRow &row : catalogueRows(0))
        EXPECT_EQ(row.state, backup::BackupFileEntry::Deleted);
}

TEST_F(FileListViewTest, DeletingTheCopyBeingMadeEndsItsCopyAndReturnsTheFileToTheList)
{
    const int key = addManualDvr(0);
    // The slowed link keeps the copy running long enough to delete it part way.
    simulator->dvr(0).faults().bandwidth = 20 * 1024; // a copy that lasts
    openList();
    ASSERT_TRUE(waitLoggedIn(key));
    const QString name = fileName(0, 1);
    ASSERT_TRUE(await(facade->setMarks(key, engine::MarkScope::ofNames({ name }), true)).ok);
    ASSERT_TRUE(await(facade->startBackup(key)).ok);
    ASSERT_TRUE(kestrel::test::waitFor([&] { return !facade->transfers().isEmpty(); }));

    // Its row shows the transfer's bar.
    ASSERT_TRUE(selectDay(key, recordingDay(key), TreeRoot::BackupSystems));
    ASSERT_TRUE(kestrel::test::waitFor([&] {
        model().refresh();
        return model().rowCount() == 1 && model().index(0, 4).data(FileListModel::PercentRole).isValid();
    }));
    // A running copy draws its bar without the stopped look.
    EXPECT_FALSE(model().index(0, 4).data(FileListModel::StoppedRole).toBool());
    selectRows({ 0 });
    // The question is replaced by a callback given the number of files; answering yes only for
    // exactly one file also checks that one file was counted.
    list->setDeleteQuestion([](int files) { return files == 1; });
    list->deleteSelected();

    // Deleting the partial copy sends the file back to OnDvr, unmarked, with no local path, and
    // leaves no transfer.
    ASSERT_TRUE(kestrel::test::waitFor([&] {
        for (const backup::BackupFileEntry &e : facade->files(key)) {
            if (e.name == name)
                return e.state == backup::BackupFileEntry::OnDvr && !e.checked && e.localPath.isEmpty()
                    && facade->transfers().isEmpty();
        }
        return false;
    }));
    EXPECT_FALSE(QFile::exists(fileOf(0, name)));
}

TEST_F(FileListViewTest, AStoppedCopyShowsItsPercentageOnAGreyBar)
{
    const int key = addManualDvr(0);
    // Faster than the other slowed tests, yet slow enough to stop the copy part way.
    simulator->dvr(0).faults().bandwidth = 40 * 1024;
    openList();
    ASSERT_TRUE(waitLoggedIn(key));
    const QString name = fileName(0, 0);
    ASSERT_TRUE(await(facade->setMarks(key, engine::MarkScope::ofNames({ name }), true)).ok);
    ASSERT_TRUE(await(facade->startBackup(key)).ok);
    // Waiting for at least 5 % makes sure the stopped percentage is above zero.
    ASSERT_TRUE(
        kestrel::test::waitFor([&] { return !facade->transfers().isEmpty() && facade->transfers()[0].percent >= 5; }));
    ASSERT_TRUE(await(facade->stopBackup(key)).ok);
    backup::BackupFileEntry stopped;
    // Keeps the entry once it reaches Stopped; the wait ends as soon as one is found.
    ASSERT_TRUE(kestrel::test::waitFor([&] {
        for (const backup::BackupFileEntry &e : facade->files(key)) {
            if (e.name == name && e.state == backup::BackupFileEntry::Stopped)
                stopped = e;
        }
        return stopped.state == backup::BackupFileEntry::Stopped;
    }));

    ASSERT_TRUE(selectDay(key, recordingDay(key), TreeRoot::BackupSystems));
    ASSERT_TRUE(kestrel::test::waitFor([&] { return model().rowCount() == 1; }));
    // How far it came, as its catalogue row says: DVR bytes copied against the file's size.
    const std::vector<store::FileRow> rows = catalogueRows(0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, backup::BackupFileEntry::Stopped);
    // Integer percentage of DVR bytes copied against the file's size: csize 30000 of size 100000
    // gives 3000000 / 100000 = 30; the role and the cell text must both show that value.
    const int percent = static_cast<int>(rows[0].csize * 100 / rows[0].size);
    EXPECT_GT(percent, 0);
    EXPECT_LT(percent, 100);
    EXPECT_EQ(model().index(0, 4).data(FileListModel::PercentRole).toInt(), percent);
    EXPECT_TRUE(model().index(0, 4).data(FileListModel::StoppedRole).toBool());
    EXPECT_EQ(cell(0, 4), QStringLiteral("%1 %").arg(percent));

    // The DVR's own day list says the same of the file: stopped, and how far it came.
    ASSERT_TRUE(selectDay(key, recordingDay(key), TreeRoot::DvrSystems));
    // The row is found by name rather than assuming its position in the DVR's list.
    int row = -1;
    ASSERT_TRUE(kestrel::test::waitFor([&] {
        for (int r = 0; r < model().rowCount(); ++r) {
            if (cell(r, 0) == name)
                row = r;
        }
        return row >= 0;
    }));
    EXPECT_TRUE(model().index(row, 4).data(FileListModel::StoppedRole).toBool());
    // Here the value is not compared with the catalogue's; the cell text must match the role, and
    // the role must be above zero.
    EXPECT_EQ(cell(row, 4), QStringLiteral("%1 %").arg(model().index(row, 4).data(FileListModel::PercentRole).toInt()));
    EXPECT_GT(model().index(row, 4).data(FileListModel::PercentRole).toInt(), 0);
}

// Each double click on a summary row's second column moves the tree down one level: root, group,
// DVR, day.
TEST_F(FileListViewTest, DoubleClickOnASummaryRowOpensItsNodeInTheTree)
{
    const int key = addManualDvr(0);
    openList();
    ASSERT_TRUE(waitLoggedIn(key));
    select(tree().rootIndex(TreeRoot::DvrSystems));
    ASSERT_EQ(model().rowCount(), 1);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model().index(0, 1)).center());
    EXPECT_EQ(window->treeView()->currentIndex(), tree().groupIndex(TreeRoot::DvrSystems, QStringLiteral("Yard")));
    EXPECT_EQ(model().mode(), Mode::DvrGroup);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model().index(0, 1)).center());
    EXPECT_EQ(window->treeView()->currentIndex(), dvrNode(key));
    EXPECT_EQ(model().mode(), Mode::DvrDays);
    // The DVR's day rows load asynchronously before the next double click can hit one.
    ASSERT_TRUE(kestrel::test::waitFor([&] { return model().rowCount() == 1; }));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model().index(0, 1)).center());
    EXPECT_EQ(model().mode(), Mode::DvrFiles);
    EXPECT_EQ(model().rowCount(), 7);
}

TEST(FileListDelegate, BarsOfARunningAndAStoppedCopy)
{
    // A model with one State cell per case, painted by the delegate into an image.
    struct Case
    {
        bool stopped;
        QColor rest;
    };
    // The two cases differ only in StoppedRole and in the expected colour of the unfilled part of
    // the bar.
    for (const Case &c : { Case { false, QColor(32, 94, 134) }, Case { true, QColor(100, 130, 130) } }) {
        QStandardItemModel m(1, 1);
        m.setData(m.index(0, 0), QStringLiteral("45 %"));
        m.setData(m.index(0, 0), 45, FileListModel::PercentRole);
        m.setData(m.index(0, 0), c.stopped, FileListModel::StoppedRole);
        // At 45 % the filled part reaches near the middle of the 204-pixel width, so x=10 falls
        // inside it and x=190 beyond it, while x=2 lies on the frame.
        QImage image(204, 24, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.state = QStyle::State_Enabled;
        FileListDelegate().paint(&p, option, m.index(0, 0));
        p.end();
        // y=12 is the vertical middle of the 24-pixel row, clear of the frame's top and bottom
        // edges.
        EXPECT_EQ(image.pixelColor(2, 12), QColor(0, 0, 0)) << "frame";
        EXPECT_EQ(image.pixelColor(10, 12), QColor(1, 135, 222)) << "done part";
        EXPECT_EQ(image.pixelColor(190, 12), c.rest) << "rest";
    }
}

} // namespace
} // namespace kestrel::gui::filelist
