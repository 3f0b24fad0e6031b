// kestrel-shots: opens the main window on a program directory exactly as kestrelpro2 does, waits
// until the DVRs have settled (logged in, copying, failed), and writes PNGs of the window in both
// bottom-list modes and of a DVR's tooltip. Run under an X server (Xvfb) for the desktop's fonts.
//
//   kestrel-shots --data-dir DIR --out DIR [--copying NAME]
#include "app/Application.h"
#include "app/Version.h"
#include "directory/DvrDirectory.h"
#include "engine/Engine.h"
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

#include <cstdio>

using namespace kestrel;

namespace {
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
} // namespace

int main(int argc, char **argv)
{
    QApplication qapp(argc, argv);
    QCommandLineParser parser;
    parser.addOption({ QStringLiteral("data-dir"), QStringLiteral("Program directory."), QStringLiteral("dir") });
    parser.addOption({ QStringLiteral("out"), QStringLiteral("Where the PNGs go."), QStringLiteral("dir") });
    parser.addOption({ QStringLiteral("copying"), QStringLiteral("A DVR that copies."), QStringLiteral("name") });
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
