#include "app/HeadlessRun.h"

#include "app/Application.h"
#include "core/SizeText.h"
#include "app/SignalWatcher.h"
#include "app/SingleInstance.h"
#include "app/Version.h"
#include "engine/Engine.h"

#include <QCoreApplication>
#include <QTimer>

#include <mutex>

namespace kestrel::app {

QString programLogLine(const store::ProgramLogRow &row)
{
    QString line = QStringLiteral("%1 %2 %3 %4").arg(row.date.toString(Qt::ISODate), row.time.toString(Qt::ISODate),
                                                     row.type, row.desc);
    if (!row.dvr.isEmpty() || !row.ip.isEmpty() || !row.mac.isEmpty())
        line += QStringLiteral(" [%1 %2 %3]").arg(row.dvr, row.ip, row.mac);
    if (!row.remark.isEmpty())
        line += QStringLiteral(" - ") + row.remark;
    return line;
}

QString progressLine(const engine::TransferSnapshot &t)
{
    QString line = QStringLiteral("  %1: %2 %3% of %4, %5 kbit/s")
                       .arg(t.dvrName, t.fileName)
                       .arg(t.percent)
                       .arg(core::sizeText(t.size).trimmed())
                       .arg(t.currentKbps);
    if (t.rateLimit > 0)
        line += QStringLiteral(" (limited to %1 kbit/s)").arg(t.rateLimit);
    return line;
}

int runHeadless(const CommandLine &cl, QTextStream &out, QTextStream &err)
{
    std::mutex outMutex;
    Application::Config config;
    config.dataDir = cl.dataDir;
    // Program-log rows are written from worker threads too; keep their lines whole.
    config.logObserver = [&out, &outMutex](const store::ProgramLogRow &row) {
        std::lock_guard lock(outMutex);
        out << programLogLine(row) << Qt::endl;
    };
    Application application(std::move(config));

    // Before any file is touched: a second start only asks the first to come forward.
    SingleInstance instance(application.directory(), QLatin1String(SingleInstance::HeadlessMode));
    QString claimError;
    switch (instance.claim(&claimError)) {
    case SingleInstance::Claim::Claimed:
        break;
    case SingleInstance::Claim::Running:
        out << QStringLiteral("KestrelPRO2 is already running for %1").arg(application.directory().path())
            << Qt::endl;
        return 0;
    case SingleInstance::Claim::Failed:
        err << QStringLiteral("kestrelpro2: %1").arg(claimError) << Qt::endl;
        return 1;
    }
    QObject::connect(&instance, &SingleInstance::raiseRequested, &instance, [&out, &outMutex] {
        std::lock_guard lock(outMutex);
        out << QStringLiteral("another start asked this instance to come forward (no window to show)") << Qt::endl;
    });

    // From here on a stop request is taken, however early: it ends the event loop once that runs.
    SignalWatcher signals;
    QObject::connect(&signals, &SignalWatcher::stopRequested, &signals, [](int) { QCoreApplication::quit(); });

    QString error;
    if (!application.start(&error)) {
        err << QStringLiteral("kestrelpro2: %1").arg(error) << Qt::endl;
        return 1;
    }
    {
        std::lock_guard lock(outMutex);
        out << QStringLiteral("KestrelPRO2 %1 running headless in %2 (Ctrl+C stops)")
                   .arg(Version::displayText(), application.directory().path())
            << Qt::endl;
    }

    // The engine runs on its own thread; this thread prints what it reports.
    engine::EngineServices services = application.engineServices(core::EngineIntervals{});
    services.watchDirectoryFile = true; // `dvr add` and friends change the directory from outside
    engine::Engine facade(services);
    const auto print = [&out, &outMutex](const QString &line) {
        std::lock_guard lock(outMutex);
        out << line << Qt::endl;
    };
    QObject::connect(&facade, &engine::Engine::started, &facade,
                     [print](int dvrs) { print(QStringLiteral("%1 DVR(s) in the directory").arg(dvrs)); });
    QObject::connect(&facade, &engine::Engine::operatorMessage, &facade, [print](int, const QString &text) {
        print(QStringLiteral("message: ") + text.simplified()); // one line on a console
    });
    QObject::connect(&facade, &engine::Engine::systemError, &facade, [print](const engine::SystemError &e) {
        print(QStringLiteral("system error: %1: %2").arg(e.context, e.text));
    });
    QObject::connect(&signals, &SignalWatcher::reloadRequested, &facade, [&facade, print] {
        print(QStringLiteral("reading the DVR directory again"));
        facade.reloadDirectory();
    });
    // A progress line per running copy every few seconds, for an operator watching the console.
    QTimer progress;
    progress.setInterval(std::chrono::seconds(5));
    QObject::connect(&progress, &QTimer::timeout, &facade, [&facade, print] {
        for (const engine::TransferSnapshot &t : facade.transfers())
            print(progressLine(t));
    });
    progress.start();
    facade.start();

    const int code = QCoreApplication::exec();
    progress.stop();
    facade.stop(); // the sessions' last log entries come before the exit entry
    application.finish();
    return code;
}

} // namespace kestrel::app
