// The file list's rows in every mode, its marks, and its refresh, over the real engine, the
// simulator and real catalogues.
#include "FileListFixture.h"

#include "core/SizeText.h"

#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kestrel::gui::filelist {
namespace {

using Mode = FileListModel::Mode;
using FileListModelTest = FileListTest;

TEST_F(FileListModelTest, EveryModeShowsItsRowsAndTexts)
{
    const int yard = addManualDvr(0, QStringLiteral("Yard"));
    const int office = addManualDvr(1, QStringLiteral("Office"));
    openList();
    ASSERT_TRUE(waitLoggedIn(yard) && waitLoggedIn(office));
    const QString copied = fileName(0, 1);
    ASSERT_TRUE(copy(yard, { copied }));
    const QDate day = recordingDay(yard);

    // "DVR Systems": the groups with the number of their DVRs.
    select(tree().rootIndex(TreeRoot::DvrSystems));
    EXPECT_EQ(model().mode(), Mode::DvrGroups);
    ASSERT_EQ(model().columnCount(), 2);
    EXPECT_EQ(model().headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    EXPECT_EQ(model().headerData(1, Qt::Horizontal).toString(), QStringLiteral("Property"));
    EXPECT_EQ(list->columnWidth(0), 150);
    EXPECT_GE(list->columnWidth(1), 300); // the last column takes the rest of the pane
    ASSERT_EQ(model().rowCount(), 2);
    EXPECT_EQ(cell(0, 0), QStringLiteral("Yard"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("1 DVR Systems"));
    EXPECT_EQ(cell(1, 0), QStringLiteral("Office"));

    // A group: its DVRs, the property repeating the name. Within one column set the operator's
    // widths stay.
    list->setColumnWidth(0, 170);
    select(tree().groupIndex(TreeRoot::DvrSystems, QStringLiteral("Yard")));
    EXPECT_EQ(model().mode(), Mode::DvrGroup);
    EXPECT_EQ(list->columnWidth(0), 170);
    ASSERT_EQ(model().rowCount(), 1);
    EXPECT_EQ(cell(0, 0), QStringLiteral("Gate 0"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("Gate 0"));

    // A DVR: its recording days with their files, and a check box per day.
    select(dvrNode(yard));
    EXPECT_EQ(model().mode(), Mode::DvrDays);
    ASSERT_TRUE(test::waitFor([&] { return model().rowCount() == 1; }));
    EXPECT_EQ(cell(0, 1), QStringLiteral("7 Files"));
    EXPECT_FALSE(checkedAt(0));
    EXPECT_EQ(model().treeIndexOf(0).data(DvrTreeModel::DayRole).toDate(), day);

    // A day: the DVR's files with their times, sizes and states, in list order.
    ASSERT_TRUE(selectDay(yard, day));
    EXPECT_EQ(model().mode(), Mode::DvrFiles);
    ASSERT_EQ(model().columnCount(), 6);
    const std::array<const char *, 6> headers { "File Name", "Begin Time", "End Time", "File Size", "State",
        "Description" };
    const std::array<int, 6> widths { 200, 60, 60, 80, 100, 200 };
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(model().headerData(c, Qt::Horizontal).toString(), QString::fromLatin1(headers[std::size_t(c)]));
        // At least the given width; wider where the font needs it (never a cut-off time or header).
        EXPECT_GE(list->columnWidth(c), widths[std::size_t(c)]) << c;
    }
    const auto entries = facade->files(yard);
    ASSERT_EQ(model().rowCount(), entries.size());
    for (int r = 0; r < model().rowCount(); ++r) {
        const backup::BackupFileEntry &e = entries[r];
        SCOPED_TRACE(e.name.toStdString());
        EXPECT_EQ(cell(r, 0), e.name);
        EXPECT_EQ(cell(r, 1), e.begin.time().toString(QStringLiteral("HH:mm:ss")));
        EXPECT_EQ(cell(r, 3), core::sizeText(e.size));
        EXPECT_EQ(model().index(r, 3).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
        EXPECT_EQ(cell(r, 5), QString());
        if (e.state == backup::BackupFileEntry::Recording) {
            EXPECT_EQ(cell(r, 2), QStringLiteral("--:--:--"));
            EXPECT_EQ(cell(r, 4), QStringLiteral("Recording"));
        } else {
            EXPECT_EQ(cell(r, 2), e.end.time().toString(QStringLiteral("HH:mm:ss")));
            EXPECT_EQ(cell(r, 4), e.name == copied ? QStringLiteral("OK") : QString());
        }
        EXPECT_FALSE(model().index(r, 4).data(FileListModel::PercentRole).isValid());
    }
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                  [](const auto &e) { return e.state == backup::BackupFileEntry::Recording; }),
        1);
    // Another column set takes its own widths again.
    select(tree().rootIndex(TreeRoot::BackupSystems));
    EXPECT_EQ(model().mode(), Mode::BackupGroups);
    EXPECT_EQ(list->columnWidth(0), 150);

    // "Backup Systems": the groups, then "Removed DVRs".
    ASSERT_EQ(model().rowCount(), 3);
    EXPECT_EQ(cell(0, 0), QStringLiteral("Yard"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("1 DVR Systems"));
    EXPECT_EQ(cell(2, 0), QStringLiteral("Removed DVRs"));
    select(tree().groupIndex(TreeRoot::BackupSystems, QStringLiteral("Office")));
    EXPECT_EQ(model().mode(), Mode::BackupGroup);
    select(tree().removedGroupIndex());
    EXPECT_EQ(model().mode(), Mode::RemovedDvrs);

    // A DVR under "Backup Systems": the days with copies and their number.
    select(dvrNode(yard, TreeRoot::BackupSystems));
    EXPECT_EQ(model().mode(), Mode::BackupDays);
    ASSERT_TRUE(test::waitFor([&] { return model().rowCount() == 1 && cell(0, 1) == QStringLiteral("1 Files"); }));
    EXPECT_FALSE(model().index(0, 0).data(Qt::CheckStateRole).isValid());

    // Its day: the copies, named by their local file, with their folder as the description.
    ASSERT_TRUE(selectDay(yard, day, TreeRoot::BackupSystems));
    EXPECT_EQ(model().mode(), Mode::BackupFiles);
    EXPECT_GE(list->columnWidth(0), 200);
    EXPECT_GE(list->columnWidth(0), list->fontMetrics().horizontalAdvance(QFileInfo(fileOf(0, copied)).fileName()));
    EXPECT_GE(list->columnWidth(1), list->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")));
    ASSERT_TRUE(test::waitFor([&] { return model().rowCount() == 1; }));
    const QString local = fileOf(0, copied);
    EXPECT_EQ(cell(0, 0), QFileInfo(local).fileName());
    EXPECT_EQ(cell(0, 5), diskRoot + QStringLiteral("Backup/%1/").arg(macOf(0)));
    EXPECT_EQ(cell(0, 4), QStringLiteral("OK"));
    EXPECT_EQ(model().index(0, 0).data(FileListModel::LocalPathRole).toString(), local);
    for (const backup::BackupFileEntry &e : entries) {
        if (e.name == copied) {
            EXPECT_EQ(cell(0, 3), core::sizeText(e.size));
        }
    }
}

TEST_F(FileListModelTest, MarksGoToTheSessionAndADayRowMarksItsWholeDay)
{
    const int key = addManualDvr(0);
    openList();
    ASSERT_TRUE(waitLoggedIn(key));
    const QDate day = recordingDay(key);
    const auto checkedInSession = [&] {
        int n = 0;
        for (const backup::BackupFileEntry &e : facade->files(key))
            n += e.checked ? 1 : 0;
        return n;
    };

    // A day row: Space on it marks every file of the day, and unmarks them again.
    select(dvrNode(key));
    ASSERT_TRUE(test::waitFor([&] { return model().rowCount() == 1; }));
    selectRows({ 0 });
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_TRUE(test::waitFor([&] { return checkedInSession() == 7 && checkedAt(0); }));
    clickCheckBox(0);
    ASSERT_TRUE(test::waitFor([&] { return checkedInSession() == 0 && !checkedAt(0); }));

    // The day's files: a click on the check box of an unselected row selects it alone and marks it.
    ASSERT_TRUE(selectDay(key, day));
    ASSERT_EQ(model().rowCount(), 7);
    selectRows({ 1, 2 });
    clickCheckBox(0);
    EXPECT_EQ(list->selectedRowNumbers(), QList<int> { 0 });
    ASSERT_TRUE(test::waitFor([&] { return checkedAt(0) && checkedInSession() == 1; }));
    EXPECT_TRUE(facade->files(key)[0].checked);

    // With Shift and Ctrl held the unselected row stays out: the selected rows are inverted.
    selectRows({ 0, 3 });
    clickCheckBox(5, Qt::ShiftModifier | Qt::ControlModifier);
    ASSERT_TRUE(test::waitFor([&] { return checkedAt(3) && !checkedAt(0); }));
    EXPECT_FALSE(checkedAt(5));
    EXPECT_EQ(checkedInSession(), 1);
    EXPECT_TRUE(facade->files(key)[3].checked);

    // Every file marked one by one marks the day row.
    selectRows({ 0, 1, 2, 4, 5, 6 });
    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_TRUE(test::waitFor([&] { return checkedInSession() == 7; }));
    select(dvrNode(key));
    ASSERT_TRUE(test::waitFor([&] { return model().rowCount() == 1 && checkedAt(0); }));

    // The toolbar's "Uncheck All" and "Check All" act on the list shown.
    ASSERT_TRUE(selectDay(key, day));
    window->action(ids::ToolUncheckAll)->trigger();
    ASSERT_TRUE(test::waitFor([&] {
        for (int r = 0; r < model().rowCount(); ++r) {
            if (checkedAt(r))
                return false;
        }
        return checkedInSession() == 0;
    }));
    window->action(ids::ToolCheckAll)->trigger();
    ASSERT_TRUE(test::waitFor([&] {
        for (int r = 0; r < model().rowCount(); ++r) {
            if (!checkedAt(r))
                return false;
        }
        return checkedInSession() == 7;
    }));
}

TEST_F(FileListModelTest, RefreshTouchesOnlyTheCellsThatChanged)
{
    const int key = addManualDvr(0);
    simulator->dvr(0).faults().bandwidth = 20 * 1024; // a copy that lasts
    openList();
    ASSERT_TRUE(waitLoggedIn(key));
    ASSERT_TRUE(selectDay(key, recordingDay(key)));
    ASSERT_EQ(model().rowCount(), 7);

    struct Change
    {
        int top, left, bottom, right;
    };
    std::vector<Change> changes;
    int resets = 0;
    QObject::connect(&model(), &QAbstractItemModel::dataChanged, list, [&](const QModelIndex &a, const QModelIndex &b) {
        changes.push_back({ a.row(), a.column(), b.row(), b.column() });
    });
    QObject::connect(&model(), &QAbstractItemModel::modelReset, list, [&] { ++resets; });

    // Nothing changed: nothing is repainted.
    model().refresh();
    model().refresh();
    EXPECT_TRUE(changes.empty());

    // One mark: the first cell of its row alone.
    ASSERT_TRUE(await(facade->setMarks(key, engine::MarkScope::ofNames({ fileName(0, 4) }), true)).ok);
    ASSERT_TRUE(test::waitFor([&] { return checkedAt(4); }));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].top, 4);
    EXPECT_EQ(changes[0].bottom, 4);
    EXPECT_EQ(changes[0].left, 0);
    EXPECT_EQ(changes[0].right, 0);

    // A copy starts: its State cell becomes a bar, and only its row's cells are repainted. (How the
    // copy ends is left out: a stop on the slow link reconnects and brings a new list.)
    changes.clear();
    ASSERT_TRUE(await(facade->startBackup(key)).ok);
    ASSERT_TRUE(test::waitFor(
        [&] {
            model().refresh();
            return model().index(4, 4).data(FileListModel::PercentRole).isValid();
        },
        std::chrono::seconds(30)));
    const int percent = model().index(4, 4).data(FileListModel::PercentRole).toInt();
    EXPECT_EQ(cell(4, 4), QStringLiteral("%1 %").arg(percent));
    EXPECT_FALSE(changes.empty());
    for (const Change &c : changes) {
        EXPECT_EQ(c.top, 4);
        EXPECT_EQ(c.bottom, 4);
        EXPECT_EQ(c.left, c.right);
    }
    EXPECT_EQ(resets, 0);
}

TEST_F(FileListModelTest, AFileThatChangesInItsPlaceShowsItsNewTexts)
{
    // The list keeps the texts of unchanged files from one second to the next; a file that is still
    // the same row but has finished recording must show its end and its final size.
    const int key = addManualDvr(0);
    openList();
    ASSERT_TRUE(waitLoggedIn(key));
    ASSERT_TRUE(selectDay(key, recordingDay(key)));
    int recording = -1;
    for (int r = 0; r < model().rowCount(); ++r)
        recording = cell(r, 2) == QStringLiteral("--:--:--") ? r : recording;
    ASSERT_GE(recording, 0);
    const QString name = model().index(recording, 0).data(FileListModel::NameRole).toString();
    const int rows = model().rowCount();
    model().refresh();
    ASSERT_TRUE(simulator->dvr(0).finishRecording(name));
    ASSERT_TRUE(await(facade->refreshFileList(key)).ok);
    ASSERT_TRUE(test::waitFor([&] {
        model().refresh();
        return cell(recording, 2) != QStringLiteral("--:--:--");
    }));
    ASSERT_EQ(model().rowCount(), rows);
    ASSERT_EQ(rowOf(name), recording);
    for (const backup::BackupFileEntry &e : facade->files(key)) {
        if (e.name != name)
            continue;
        EXPECT_EQ(cell(recording, 2), e.end.time().toString(QStringLiteral("HH:mm:ss")));
        EXPECT_EQ(cell(recording, 3), core::sizeText(e.size));
        EXPECT_EQ(cell(recording, 4), QString());
    }
}

} // namespace
} // namespace kestrel::gui::filelist
