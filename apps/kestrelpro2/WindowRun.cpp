// The program with its window: the application object, the single-instance check, the engine
// and the main window wired together.
#include "WindowRun.h"

#include "app/Application.h"
#include "app/SignalWatcher.h"
#include "app/SingleInstance.h"
#include "app/Version.h"
#include "directory/DvrDirectory.h"
#include "engine/Engine.h"
#include "gui/main/MainWindow.h"
#include "gui/main/WindowPlacement.h"

#include <QApplication>
#include <QSettings>

namespace kestrel {

namespace {

/// Who works when the window opens. Until the operator login lands this is the default
/// administrator; the login's session replaces this one function.
void loginAtStart(app::Application &application, gui::MainWindow &window)
{
    application.currentOperator().set(QStringLiteral("admin"), QStringLiteral("Administrator"));
    window.setLogin(gui::LoginState::LoggedIn, true);
}

/// The splitter sizes of the profile (read, never written): section SPLIT, HSPLIT and VSPLIT.
void readSplitSizes(gui::MainWindow::Options &o)
{
    QSettings profile(QStringLiteral("Quorint"), QStringLiteral("KestrelPRO2"));
    profile.beginGroup(QStringLiteral("SPLIT"));
    o.topHeight = profile.value(QStringLiteral("HSPLIT"), 0).toInt();
    o.treeWidth = profile.value(QStringLiteral("VSPLIT"), 0).toInt();
}

} // namespace

int runWindow(const app::CommandLine &cl, QTextStream &err)
{
    app::Application::Config config;
    config.dataDir = cl.dataDir;
    app::Application application(std::move(config));

    // A second start only brings the running window to the front, without a message.
    app::SingleInstance instance(application.directory().path());
    if (!instance.claim())
        return 0;

    // SIGTERM or SIGINT (a session ending, a service stop) ends the program as its last window would.
    app::SignalWatcher signals;
    QObject::connect(&signals, &app::SignalWatcher::stopRequested, &signals, [](int) { QApplication::quit(); });

    QString error;
    if (!application.start(&error)) {
        err << QStringLiteral("kestrelpro2: %1").arg(error) << Qt::endl;
        return 1;
    }

    engine::Engine facade(application.engineServices(core::EngineIntervals {}));
    gui::MainWindow::Options options;
    options.versionText = app::Version::displayText();
    options.loginFlags = application.options().loginFlags;
    const store::DatabaseFiles &files = application.databases();
    const lang::StringTable &texts = application.strings();
    options.records = [&files, &texts](int key) {
        return directory::DvrDirectory(files, directory::DvrDirectory::Target::Live, texts).read(key);
    };
    readSplitSizes(options);

    gui::MainWindow window(facade, application.strings(), std::move(options));
    QObject::connect(&instance, &app::SingleInstance::raiseRequested, &window, &gui::MainWindow::bringToFront);
    QObject::connect(
        &window, &gui::MainWindow::closing, &window, [&application] { application.currentOperator().clear(); });
    gui::centreOnMonitor(&window);
    window.show();
    facade.start();
    loginAtStart(application, window);

    const int code = QApplication::exec();
    facade.stop(); // the sessions' last log entries come before the exit entry
    application.finish();
    return code;
}

} // namespace kestrel
