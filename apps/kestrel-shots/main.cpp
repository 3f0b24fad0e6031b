// kestrel-shots: opens the main window on a program directory exactly as kestrelpro2 does, waits
// until the DVRs have settled (logged in, copying, failed), and writes PNGs of the window in both
// bottom-list modes and of a DVR's tooltip. Run under an X server (Xvfb) for the desktop's fonts.
//
//   kestrel-shots --data-dir DIR --out DIR [--copying NAME]
//   kestrel-shots --data-dir DIR --out DIR --files NAME
//
// With --files, the file list instead: four files of the DVR's first day are marked, one is copied,
// the next is stopped part-way (main-window-copies.png, its backed-up copies), then the copy goes
// on (main-window-files.png, the DVR's files of the day). The copied file's "File Information"
// (file-information.png, file-information-long.png) and "Convert File" (convert-file.png) windows
// are taken in between.
#include "app/Application.h"
#include "app/Version.h"
#include "directory/DvrDirectory.h"
#include "engine/Engine.h"
#include "files/PlayerImageProvider.h"
#include "gui/files/FileInformationOpener.h"
#include "gui/files/FileListView.h"
#include "gui/main/MainWindow.h"
#include "gui/main/WindowPlacement.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QTabBar>
#include <QThread>
#include <QToolTip>
#include <QTreeView>
#include <QUrl>

#include <cstdio>

using namespace kestrel;

namespace {
/// A stand-in for the playback program: "MZ" and its own length, enough to open the conversion window.
class StandInPlayer final : public files::PlayerImageProvider
{
public:
    QByteArray playerImage(QString *) const override
    {
        QByteArray image(4096, '\0');
        image[0] = 'M';
        image[1] = 'Z';
        image[0x1D] = 0x10; // 4096, little-endian at 0x1C
        return image;
    }
};

bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return done();
}
void settle(int ms)
{
    waitUntil([] { return false; }, ms);
}

/// The DVR's first day under `root`, once the tree shows it (the DVR node is opened first).
QModelIndex firstDay(gui::MainWindow &window, int key, gui::TreeRoot root)
{
    gui::DvrTreeModel &tree = *window.treeModel();
    window.treeView()->setCurrentIndex(tree.dvrIndex(root, key));
    window.treeView()->expand(tree.dvrIndex(root, key));
    waitUntil([&] { return tree.rowCount(tree.dvrIndex(root, key)) > 0; }, 20000);
    return tree.index(0, 0, tree.dvrIndex(root, key));
}

int fileListShots(gui::MainWindow &window, gui::filelist::FileListView &list, engine::Engine &facade,
    const QString &name, const QString &out)
{
    int key = -1;
    for (const engine::DvrSnapshot &d : facade.dvrs()) {
        if (d.name == name)
            key = d.key;
    }
    if (key < 0) {
        std::fprintf(stderr, "kestrel-shots: no DVR named %s\n", qPrintable(name));
        return 1;
    }
    using Entry = backup::BackupFileEntry;
    const auto stateOf = [&](int i) {
        const auto files = facade.files(key);
        return i < files.size() ? files[i].state : 0;
    };
    // Four files marked through the list (Space on the selected rows), as the operator does.
    window.treeView()->setCurrentIndex(firstDay(window, key, gui::TreeRoot::DvrSystems));
    settle(300);
    for (int r = 1; r <= 4; ++r)
        list.selectionModel()->select(list.model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list.toggleSelectedMarks();
    settle(300);
    facade.startBackup(key);
    // The first marked file copied, the second stopped part-way.
    waitUntil(
        [&] {
            const auto t = facade.transfers();
            return stateOf(1) == Entry::Copied && !t.isEmpty() && t.front().percent >= 45;
        },
        60000);
    facade.stopBackup(key);
    waitUntil([&] { return stateOf(2) == Entry::Stopped; }, 20000);
    window.treeView()->setCurrentIndex(firstDay(window, key, gui::TreeRoot::BackupSystems));
    settle(1500);
    window.grab().save(out + QStringLiteral("/main-window-copies.png"));

    // The copied file's information window and its conversion window.
    const QString copied = list.model()->index(0, 0).data(gui::filelist::FileListModel::LocalPathRole).toString();
    list.showFileInformation(copied);
    if (waitUntil([&] { return list.fileInformation()->dialog() != nullptr; }, 20000)) {
        settle(500);
        list.fileInformation()->dialog()->grab().save(out + QStringLiteral("/file-information.png"));
        list.fileInformation()->dialog()->setLongForm(true);
        settle(500);
        list.fileInformation()->dialog()->grab().save(out + QStringLiteral("/file-information-long.png"));
        list.fileInformation()->close();
    } else {
        std::fprintf(stderr, "kestrel-shots: no file information for %s\n", qPrintable(copied));
    }
    list.convertFile(copied);
    if (waitUntil([&] { return list.convertDialog() != nullptr; }, 5000)) {
        settle(500);
        list.convertDialog()->grab().save(out + QStringLiteral("/convert-file.png"));
        list.convertDialog()->reject();
    }
    settle(300);

    // Going on: the stopped copy resumes, the other marked files wait.
    facade.startBackup(key);
    waitUntil([&] { return !facade.transfers().isEmpty(); }, 20000);
    window.treeView()->setCurrentIndex(firstDay(window, key, gui::TreeRoot::DvrSystems));
    list.clearSelection();
    list.selectionModel()->select(list.model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    settle(2500);
    window.grab().save(out + QStringLiteral("/main-window-files.png"));
    facade.stopBackup(key);
    settle(500);
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    QApplication qapp(argc, argv);
    QCommandLineParser parser;
    parser.addOption({ QStringLiteral("data-dir"), QStringLiteral("Program directory."), QStringLiteral("dir") });
    parser.addOption({ QStringLiteral("out"), QStringLiteral("Where the PNGs go."), QStringLiteral("dir") });
    parser.addOption({ QStringLiteral("copying"), QStringLiteral("A DVR that copies."), QStringLiteral("name") });
    parser.addOption({ QStringLiteral("files"), QStringLiteral("The file list of a DVR."), QStringLiteral("name") });
    parser.process(qapp);
    const QString out = parser.value(QStringLiteral("out"));

    app::Application::Config config;
    config.dataDir = parser.value(QStringLiteral("data-dir"));
    app::Application application(std::move(config));
    QString error;
    if (!application.start(&error)) {
        std::fprintf(stderr, "kestrel-shots: %s\n", qPrintable(error));
        return 1;
    }
    engine::Engine facade(application.engineServices(core::EngineIntervals {}));
    gui::MainWindow::Options options;
    options.versionText = app::Version::displayText();
    const store::DatabaseFiles &files = application.databases();
    const lang::StringTable &texts = application.strings();
    options.records = [&files, &texts](int key) {
        return directory::DvrDirectory(files, directory::DvrDirectory::Target::Live, texts).read(key);
    };
    gui::MainWindow window(facade, texts, std::move(options));
    gui::filelist::FileListView *list = gui::filelist::installFileList(window, facade, texts);
    window.resize(1180, 720);
    gui::centreOnMonitor(&window);
    window.show();
    facade.start();
    application.currentOperator().set(QStringLiteral("admin"), QStringLiteral("Administrator"));
    window.setLogin(gui::LoginState::LoggedIn, true);

    // Settled: every DVR logged in or failed, and the named one copying.
    const QString copying = parser.value(QStringLiteral("copying"));
    waitUntil(
        [&] {
            bool copyingSeen = copying.isEmpty();
            for (const engine::DvrSnapshot &d : facade.dvrs()) {
                if (d.state == engine::DvrState::LoggingIn || d.state == engine::DvrState::NotLoggedIn)
                    return false;
                copyingSeen = copyingSeen || (d.name == copying && d.state == engine::DvrState::Copying);
            }
            return copyingSeen && !facade.dvrs().isEmpty();
        },
        60000);
    if (parser.isSet(QStringLiteral("files"))) {
        // The conversion window needs a player image to open; the shots never convert.
        gui::filelist::ConvertServices convert;
        convert.player = std::make_shared<StandInPlayer>();
        convert.openFolder = [](const QUrl &) {};
        list->setConvertServices(convert);
        const int code = fileListShots(window, *list, facade, parser.value(QStringLiteral("files")), out);
        facade.stop();
        application.finish();
        return code;
    }
    // Select the copying DVR so that the right pane shows it, and open its days.
    gui::DvrTreeModel &tree = *window.treeModel();
    QModelIndex shown;
    for (const engine::DvrSnapshot &d : facade.dvrs()) {
        if (d.name == copying || (!shown.isValid() && d.state == engine::DvrState::LoggedIn))
            shown = tree.dvrIndex(gui::TreeRoot::DvrSystems, d.key);
    }
    if (shown.isValid()) {
        window.treeView()->setCurrentIndex(shown);
        window.treeView()->expand(shown);
        tree.data(shown, gui::DvrTreeModel::TooltipLinesRole); // the catalogue counts are asked for
    }
    settle(1500);
    window.grab().save(out + QStringLiteral("/main-window-disks.png"));

    window.tabBar()->setCurrentIndex(1);
    Q_EMIT window.tabBar()->tabBarClicked(1);
    settle(5000);
    window.grab().save(out + QStringLiteral("/main-window-transfers.png"));

    if (shown.isValid()) {
        const QRect r = window.treeView()->visualRect(shown);
        const QPoint at = window.treeView()->viewport()->mapToGlobal(r.center());
        QToolTip::showText(at, tree.data(shown, Qt::ToolTipRole).toString(), window.treeView()->viewport());
        settle(800);
        const QRect area = QRect(window.treeView()->viewport()->mapToGlobal(QPoint(0, r.top() - 10)), QSize(520, 400));
        window.screen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .save(out + QStringLiteral("/main-window-tooltip.png"));
    }
    facade.stop();
    application.finish();
    return 0;
}
