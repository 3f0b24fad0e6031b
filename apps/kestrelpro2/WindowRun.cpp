// The program with its window: the application object, the single-instance check, the engine
// and the main window wired together.
#include "WindowRun.h"

#include "app/Application.h"
#include "app/SignalWatcher.h"
#include "app/SingleInstance.h"
#include "app/Version.h"
#include "directory/DvrDirectory.h"
#include "engine/Engine.h"
#include "gui/files/FileListView.h"
#include "gui/localise/Localiser.h"
#include "gui/logs/LogViewerDialog.h"
#include "gui/main/MainWindow.h"
#include "gui/main/WindowPlacement.h"
#include "gui/operators/OperatorSession.h"

#include <QApplication>
#include <QSettings>

namespace kestrel {

namespace {

/// The window follows the operator session: its commands and tabs by the state and the level.
void followOperator(gui::operators::OperatorSession &session, gui::MainWindow &window)
{
    const auto show = [&session, &window] {
        window.setLogin(static_cast<gui::LoginState>(static_cast<int>(session.state())),
                        session.currentOperator().isManager());
    };
    QObject::connect(&session, &gui::operators::OperatorSession::stateChanged, &window, show);
    QObject::connect(&window, &gui::MainWindow::loginLogoutRequested, &session,
                     [&session, &window] { session.loginLogout(&window); });
    window.setExitCheck([&session, &window] { return session.confirmExit(&window); });
    show();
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
    // exit(), not quit(): quit() asks the windows to close, and the main window's exit check would
    // wait for a password nobody types. exit() ends every running loop, a dialog's too (the login
    // at start); the flag keeps the main loop from starting after it.
    app::SignalWatcher signals;
    bool stopRequested = false;
    QObject::connect(&signals, &app::SignalWatcher::stopRequested, &signals, [&stopRequested](int) {
        stopRequested = true;
        QCoreApplication::exit(0);
    });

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
    gui::filelist::installFileList(window, facade, application.strings());
    QObject::connect(&window, &gui::MainWindow::logViewerRequested, &window, [&application, &files, &texts, &window] {
        const logs::CurrentOperator::Identity who = application.currentOperator().get();
        auto *viewer = new gui::logs::LogViewerDialog(files, texts, who.id, who.name, &window);
        viewer->setAttribute(Qt::WA_DeleteOnClose);
        viewer->open();
    });
    // The operator session starts the engine's DVR sessions at the first login and closes them at a logout.
    gui::operators::OperatorSession session({files, application.settings(), texts, application.programLog(),
                                             application.currentOperator(), &facade},
                                            application.options().loginFlags);
    followOperator(session, window);
    gui::localise::localiseAll(texts);
    gui::centreOnMonitor(&window);
    window.show();
    session.logInAtStart(&window);

    const int code = stopRequested ? 0 : QApplication::exec();
    facade.stop(); // the sessions' last log entries come before the exit entry
    application.finish();
    return code;
}

} // namespace kestrel
