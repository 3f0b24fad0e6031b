// The program with its window: the application object, the single-instance check, the engine
// and the main window wired together.
#include "WindowRun.h"

#include "app/Application.h"
#include "app/SignalWatcher.h"
#include "app/SingleInstance.h"
#include "app/Version.h"
#include "directory/DvrDirectory.h"
#include "directory/admin/DvrAddressCheck.h"
#include "engine/Engine.h"
#include "gui/config/ConfigurationDialog.h"
#include "gui/files/FileListView.h"
#include "gui/localise/Localiser.h"
#include "gui/logs/LogSearchDialog.h"
#include "gui/logs/LogSearchPage.h"
#include "gui/logs/LogViewerDialog.h"
#include "gui/main/DvrTreeModel.h"
#include "gui/main/MainWindow.h"
#include "gui/main/WindowPlacement.h"
#include "gui/operators/OperatorSession.h"
#include "gui/update/UpdateFlow.h"
#include "logs/ProgramLog.h"
#include "users/OperatorAccounts.h"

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
    // The state turns to "logged in" before the account's level is read: the level comes with this.
    QObject::connect(&session, &gui::operators::OperatorSession::operatorChanged, &window, show);
    QObject::connect(&window, &gui::MainWindow::loginLogoutRequested, &session,
                     [&session, &window] { session.loginLogout(&window); });
    window.setExitCheck([&session, &window] { return session.confirmExit(&window); });
    show();
}

/// The update checks: after a manager's login with the update mode "Start Up", and from the About
/// box. A started update closes the window without the exit password (the logout is still recorded).
void followUpdates(app::Application &application, gui::operators::OperatorSession &session, gui::MainWindow &window)
{
    const core::ProgramDirectory &dir = application.directory();
    auto *flow = new gui::UpdateFlow({update::UpdateServer::fromSettings(application.settings(), dir),
                                      update::ReleaseSignature::fromKeyFile(application.settings().updatePublicKeyPath),
                                      update::UpdateHandOver(QCoreApplication::applicationDirPath(), dir.path()),
                                      {app::Version::Major, app::Version::Minor, app::Version::Build,
                                       app::Version::Revision},
                                      app::Version::updateFeaturesOff()},
                                     &window);
    window.setUpdateChecker(flow->checker());
    // The update mode as it is at each login (the option page may have changed it).
    QObject::connect(&session, &gui::operators::OperatorSession::operatorChanged, flow,
                     [flow, &session, &application](const users::Operator &op, bool loggingIn) {
                         if (loggingIn)
                             flow->afterLogin(session.state() == gui::operators::OperatorSession::State::LoggedIn,
                                              op.isManager(), application.options().updateMode);
                     });
    QObject::connect(flow, &gui::UpdateFlow::updateStarted, &window, [&session, &window] {
        session.setLoginFlags(session.loginFlags() | users::loginflag::AutoExit);
        window.close();
    });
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
    app::SingleInstance instance(application.directory(), QLatin1String(app::SingleInstance::WindowMode));
    QString claimError;
    switch (instance.claim(&claimError)) {
    case app::SingleInstance::Claim::Claimed:
        break;
    case app::SingleInstance::Claim::Running:
        return 0;
    case app::SingleInstance::Claim::Failed:
        err << QStringLiteral("kestrelpro2: %1").arg(claimError) << Qt::endl;
        return 1;
    }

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
    // The window always asks the operator session at closing; the session knows "Auto Exit" and
    // records the logout at exit either way.
    options.loginFlags = 0;
    const store::DatabaseFiles &files = application.databases();
    const lang::StringTable &texts = application.strings();
    options.records = [&files, &texts](int key) {
        return directory::DvrDirectory(files, directory::DvrDirectory::Target::Live, texts).read(key);
    };
    readSplitSizes(options);

    gui::MainWindow window(facade, application.strings(), std::move(options));
    QObject::connect(&instance, &app::SingleInstance::raiseRequested, &window, &gui::MainWindow::bringToFront);
    // The player's socket lives in the runtime directory, or else in the program directory.
    gui::filelist::PlayLauncher::Options play;
    play.programDirectory = application.directory().path();
    gui::filelist::FileListView *fileList
        = gui::filelist::installFileList(window, facade, application.strings(), gui::filelist::PlayLauncher(play));
    // "File Information" and "Convert to" of the file list record their file errors in the program log.
    fileList->setLogWriter([&application](const logs::ProgramLogEntry &e) { application.programLog().WriteProgramLog(e); });
    QObject::connect(&window, &gui::MainWindow::logViewerRequested, &window, [&application, &files, &texts, &window] {
        const logs::CurrentOperator::Identity who = application.currentOperator().get();
        auto *viewer = new gui::logs::LogViewerDialog(files, texts, who.id, who.name, &window);
        viewer->setAttribute(Qt::WA_DeleteOnClose);
        viewer->open();
    });
    // "Log Search" of the tree: the DVR's downloaded logs, modal to the window. Play on its event
    // page goes to the player as the file list's Play does, at the event's channel and time.
    QObject::connect(&window, &gui::MainWindow::logSearchRequested, &window,
                     [&application, &facade, &files, &texts, &window, fileList](const gui::TreeSelection &s) {
                         if (s.key < 0)
                             return;
                         const logs::CurrentOperator::Identity who = application.currentOperator().get();
                         auto *search =
                             new gui::logs::LogSearchDialog(facade, s.key, files, texts, who.id, who.name, &window);
                         search->setAttribute(Qt::WA_DeleteOnClose);
                         QObject::connect(search, &gui::logs::LogSearchDialog::playRequested, fileList,
                                          [fileList](const gui::logs::PlaybackStart &start) {
                                              fileList->playPath(start.path, start.code());
                                          });
                         gui::localise::localiseDialog(search, texts);
                         for (int tab : {gui::logs::LogSearchDialog::SystemTab, gui::logs::LogSearchDialog::EventTab})
                             gui::localise::localiseDialog(search->page(tab), texts);
                         search->open();
                     });
    // The operator session starts the engine's DVR sessions at the first login and closes them at a logout.
    gui::operators::OperatorSession session({files, application.settings(), texts, application.programLog(),
                                             application.currentOperator(), &facade},
                                            application.options().loginFlags);
    followOperator(session, window);
    followUpdates(application, session, window);
    // Configuration: managers only (the command is disabled for others; this holds if it is reached anyway).
    QObject::connect(&window, &gui::MainWindow::configurationRequested, &window,
                     [&application, &files, &texts, &window, &session, &facade] {
                         if (!session.currentOperator().isManager())
                             return;
                         const app::OptionValues now = application.options();
                         gui::config::OptionLinks options;
                         options.current = { now.languagePath, now.loginFlags, now.updateMode };
                         options.updateFeatures = !app::Version::updateFeaturesOff();
                         // Apply: the program goes on with the new options at once; a new
                         // language re-localises every open window (menu, tree roots, tabs).
                         options.applied = [&application, &session](const gui::config::ProgramOptions &applied,
                                                                    bool languageChanged) {
                             application.setOptions({ applied.languagePath, applied.loginFlags, applied.updateMode });
                             session.setLoginFlags(applied.loginFlags);
                             if (languageChanged) {
                                 application.strings().setLanguageFile(applied.languagePath);
                                 gui::localise::localiseAll(application.strings());
                             }
                         };
                         auto *dialog = new gui::config::ConfigurationDialog(
                             { files, texts, application.programLog(), application.clock(),
                               directory::admin::resolvingAddressCheck(application.settings()), {}, {},
                               session.currentOperator(), std::move(options), &application.settings() },
                             &window);
                         dialog->setAttribute(Qt::WA_DeleteOnClose);
                         QObject::connect(dialog, &gui::config::ConfigurationDialog::configurationApplied, &window,
                                          [&facade, &window] {
                                              window.treeModel()->forgetRecords();
                                              facade.reloadDirectory();
                                              facade.refreshDisks(); // folders added on the DISK page
                                          });
                         dialog->open();
                     });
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
