#pragma once

// The file list in the main window over the real engine, the in-process simulator and real
// catalogues; the player is a recorded stand-in unless a test listens on the player's socket.
#include "../main/MainWindowFixture.h"
#include "gui/WidgetIds.h"
#include "gui/files/FileListDelegate.h"
#include "gui/files/FileListView.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QTest>

namespace kestrel::gui::filelist {

class FileListTest : public MainWindowTest
{
protected:
    /// DVR `i` logged in at the start, with manual backup: nothing is copied until asked.
    int addManualDvr(int i, const QString &group = QStringLiteral("Yard"))
    {
        const int key = addDvrAs(i, group, true);
        directory::DvrDirectory dir(files, directory::DvrDirectory::Target::Live, texts);
        directory::DvrEditorRows rows = dir.rowsOf(*dir.read(key));
        rows.backup = texts.text(20031); // "Manual"
        EXPECT_TRUE(dir.update(key, rows));
        return key;
    }

    void openList()
    {
        openWindow();
        PlayLauncher::Options o;
        o.socketName = path("player.sock");
        o.program = QStringLiteral("/opt/kestrel/kestrel-player");
        o.start = [this](const QString &program, const QStringList &arguments, QString *) {
            started.push_back(program + u' ' + arguments.join(u' '));
            return true;
        };
        list = installFileList(*window, *facade, texts, PlayLauncher(o));
        listTester = std::make_unique<QAbstractItemModelTester>(
            list->listModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    void TearDown() override
    {
        listTester.reset();
        MainWindowTest::TearDown();
    }

    /// Logged in with its whole list.
    bool waitLoggedIn(int key)
    {
        return test::waitFor([&] {
            const auto d = facade->dvr(key);
            return d && d->state == engine::DvrState::LoggedIn && d->fileCount == 7 && dvrNode(key).isValid();
        });
    }

    FileListModel &model() const { return *list->listModel(); }
    void select(const QModelIndex &node) const { window->treeView()->setCurrentIndex(node); }
    /// Selects the DVR's day under `root`, opening the DVR first.
    bool selectDay(int key, QDate day, TreeRoot root = TreeRoot::DvrSystems)
    {
        select(dvrNode(key, root));
        QModelIndex found;
        const bool ok = test::waitFor([&] {
            const QModelIndex dvr = dvrNode(key, root);
            for (int r = 0; r < tree().rowCount(dvr); ++r) {
                const QModelIndex d = tree().index(r, 0, dvr);
                if (d.data(DvrTreeModel::DayRole).toDate() == day)
                    found = d;
            }
            return found.isValid();
        });
        if (ok)
            select(found);
        return ok;
    }
    QString cell(int row, int column) const { return model().index(row, column).data().toString(); }
    /// The row showing the DVR file (DvrFiles) or its copy (BackupFiles); -1 when none.
    int rowOf(const QString &name) const
    {
        for (int r = 0; r < model().rowCount(); ++r) {
            if (model().index(r, 0).data(FileListModel::NameRole).toString() == name)
                return r;
        }
        return -1;
    }
    bool checkedAt(int row) const { return model().index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked; }
    /// The day of the DVR's recordings (the simulator records all of them on one day).
    QDate recordingDay(int key) const { return facade->files(key).front().begin.date(); }
    QString fileName(int dvr, int i) const { return simulator->dvr(dvr).files()[static_cast<std::size_t>(i)].name; }
    /// Clicks the check box of a row.
    void clickCheckBox(int row, Qt::KeyboardModifiers modifiers = {}) const
    {
        const QRect cellRect = list->visualRect(model().index(row, 0));
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, modifiers, FileListDelegate::checkBoxRect(cellRect).center());
    }
    void selectRows(const QList<int> &rows) const
    {
        list->selectionModel()->clear();
        for (int r : rows)
            list->selectionModel()->select(
                model().index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    /// Copies the DVR's files named, and waits until they are copied.
    bool copy(int key, const QStringList &names)
    {
        if (!await(facade->setMarks(key, engine::MarkScope::ofNames(names), true)).ok)
            return false;
        if (!await(facade->startBackup(key)).ok)
            return false;
        return test::waitFor(
            [&] {
                int done = 0;
                for (const backup::BackupFileEntry &e : facade->files(key))
                    done += names.contains(e.name) && e.state == backup::BackupFileEntry::Copied ? 1 : 0;
                return done == names.size() && facade->dvr(key)->state == engine::DvrState::LoggedIn;
            },
            std::chrono::seconds(30));
    }

    FileListView *list = nullptr;
    std::unique_ptr<QAbstractItemModelTester> listTester;
    std::vector<QString> started; ///< every player start: program and argument
};

} // namespace kestrel::gui::filelist
