#pragma once

// The main window over the real engine: real databases in a sandbox, the in-process simulator,
// the engine on its own thread, and a model tester watching both of the window's models.
#include "engine/EngineFixture.h"
#include "gui/main/MainWindow.h"

#include <QAbstractItemModelTester>
#include <QMenu>
#include <QTreeView>

namespace kestrel::gui {

class MainWindowTest : public engine::EngineTest
{
protected:
    /// Three DVRs; the third one refuses the record's password.
    std::vector<sim::DvrConfig> dvrConfigs() const override
    {
        auto c = EngineTest::dvrConfigs();
        c[2].password = "9999";
        return c;
    }

    /// Registers simulated DVR `i`; without `autoLogin` it waits for the operator.
    int addDvrAs(int i, const QString &group, bool autoLogin)
    {
        directory::DvrDirectory dir(files, directory::DvrDirectory::Target::Live, texts);
        directory::DvrEditorRows rows = test::simulatedDvrRows(texts, simulator->port(i));
        rows.name = QStringLiteral("Gate %1").arg(i);
        rows.group = group;
        rows.bufferSize = QStringLiteral("10 KBytes");
        rows.autoLogin = texts.text(autoLogin ? 20029 : 20028); // "Yes" / "No"
        const int index = dir.insert(rows).value_or(-1);
        dir.assignDisk(index, u'C');
        return index;
    }

    void openWindow(LoginState login = LoginState::LoggedIn, bool manager = true)
    {
        startEngine();
        MainWindow::Options o;
        o.versionText = QStringLiteral("2.0.3(Build 5)");
        o.secondTick = std::chrono::milliseconds(20);
        o.records = [this](int key) {
            return directory::DvrDirectory(files, directory::DvrDirectory::Target::Live, texts).read(key);
        };
        window = std::make_unique<MainWindow>(*facade, texts, std::move(o));
        treeTester = std::make_unique<QAbstractItemModelTester>(
            window->treeModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        bottomTester = std::make_unique<QAbstractItemModelTester>(
            window->bottomModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        window->setLogin(login, manager);
        window->show();
    }

    void TearDown() override
    {
        treeTester.reset();
        bottomTester.reset();
        window.reset();
        EngineTest::TearDown();
    }

    DvrTreeModel &tree() const { return *window->treeModel(); }
    QModelIndex dvrNode(int key, TreeRoot root = TreeRoot::DvrSystems) const { return tree().dvrIndex(root, key); }
    int iconOf(int key, TreeRoot root = TreeRoot::DvrSystems) const
    {
        return tree().data(dvrNode(key, root), DvrTreeModel::IconRole).toInt();
    }
    bool waitForNode(int key)
    {
        return test::waitFor([&] { return dvrNode(key).isValid() && dvrNode(key, TreeRoot::BackupSystems).isValid(); });
    }
    /// Every icon the DVR's node showed, in order, from now on.
    std::shared_ptr<std::vector<int>> recordIcons(int key)
    {
        auto icons = std::make_shared<std::vector<int>>();
        QObject::connect(&tree(), &QAbstractItemModel::dataChanged, window.get(), [this, key, icons] {
            const int now = iconOf(key);
            if (icons->empty() || icons->back() != now)
                icons->push_back(now);
        });
        return icons;
    }
    std::vector<QDate> daysUnder(const QModelIndex &dvr) const
    {
        std::vector<QDate> out;
        for (int r = 0; r < tree().rowCount(dvr); ++r)
            out.push_back(tree().index(r, 0, dvr).data(DvrTreeModel::DayRole).toDate());
        return out;
    }
    /// The distinct days of the DVR's file list, in list order.
    std::vector<QDate> listDays(int key) const
    {
        std::vector<QDate> out;
        for (const backup::BackupFileEntry &e : facade->files(key)) {
            if (std::find(out.begin(), out.end(), e.begin.date()) == out.end())
                out.push_back(e.begin.date());
        }
        return out;
    }

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QAbstractItemModelTester> treeTester;
    std::unique_ptr<QAbstractItemModelTester> bottomTester;
};

} // namespace kestrel::gui
