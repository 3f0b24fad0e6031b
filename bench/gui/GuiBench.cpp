// bench_gui: the main window with a fleet. A simulator child plays N DVRs on loopback addresses,
// `kestrelpro2 dvr import-csv` registers them and a backup folder is assigned to C of them; then
// this process opens the main window on that directory as the program does and measures
//   - the time from the start of the application object to the first paint of the main window;
//   - the longest stall of the user-interface thread (the largest gap between the ticks of a
//     5 ms timer, less 5 ms) while every DVR logs in and the C copy;
// and prints a table. Run it on a release build:  bench_gui [--dvrs 200] [--copying 50]
#include "KestrelProgram.h"

#include "app/Application.h"
#include "directory/DvrDirectory.h"
#include "engine/Engine.h"
#include "gui/main/MainWindow.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QProcess>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <sys/resource.h>

using namespace kestrel;
using bench::loadText;
using bench::runProgram;

namespace {

/// Notes the first paint of the window.
class FirstPaint final : public QObject
{
public:
    explicit FirstPaint(const QElapsedTimer &clock)
        : m_clock(clock)
    {
    }
    qint64 at = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (at < 0 && event->type() == QEvent::Paint)
            at = m_clock.nsecsElapsed();
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer &m_clock;
};

/// Times every event the application delivers at the outermost level, grouped by receiver class
/// and event type, since the last pulse of the stall timer: the longest stall can then be told
/// apart by what filled it.
class TimedApplication final : public QApplication
{
public:
    using QApplication::QApplication;

    struct Cost
    {
        qint64 count = 0;
        qint64 ns = 0;
    };
    QHash<QString, Cost> sincePulse;

    bool notify(QObject *receiver, QEvent *event) override
    {
        // Every thread's events pass here; only the user-interface thread's are timed: those
        // delivered by the event loop, and (marked "within") those they deliver in turn, such as
        // the paint events of one update of the window.
        if (m_depth > 1 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        // Named before delivery: the event may delete its receiver (and itself). A scroll area's
        // viewport is named after its view.
        QString what = QString::fromLatin1(receiver->metaObject()->className());
        if (auto *area = qobject_cast<QAbstractScrollArea *>(receiver->parent()); area && area->viewport() == receiver)
            what = QString::fromLatin1(area->metaObject()->className()) + QStringLiteral(" viewport");
        const QString name = QStringLiteral("%1%2 (event %3)")
                                 .arg(m_depth > 0 ? QStringLiteral("within: ") : QString(), what)
                                 .arg(int(event->type()));
        ++m_depth;
        QElapsedTimer t;
        t.start();
        const bool result = QApplication::notify(receiver, event);
        const qint64 ns = t.nsecsElapsed();
        --m_depth;
        Cost &c = sincePulse[name];
        ++c.count;
        c.ns += ns;
        return result;
    }

private:
    int m_depth = 0;
};

} // namespace

int main(int argc, char **argv)
{
    TimedApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({ QStringLiteral("dvrs"), QStringLiteral("DVR records (default 200)."), QStringLiteral("n"),
        QStringLiteral("200") });
    p.addOption({ QStringLiteral("copying"), QStringLiteral("DVRs with a backup disk (default 50)."),
        QStringLiteral("n"), QStringLiteral("50") });
    p.addOption({ QStringLiteral("first"), QStringLiteral("First loopback address (default 127.0.3.1)."),
        QStringLiteral("ip"), QStringLiteral("127.0.3.1") });
    p.addOption({ QStringLiteral("copy-seconds"),
        QStringLiteral("Seconds of copying measured after all logged in (default 10)."), QStringLiteral("s"),
        QStringLiteral("10") });
    p.process(app);
    const int dvrs = p.value(QStringLiteral("dvrs")).toInt();
    const int copying = std::min(dvrs, p.value(QStringLiteral("copying")).toInt());
    const quint32 first = QHostAddress(p.value(QStringLiteral("first"))).toIPv4Address();
    rlimit nofile {};
    if (getrlimit(RLIMIT_NOFILE, &nofile) == 0 && nofile.rlim_cur < nofile.rlim_max) {
        nofile.rlim_cur = nofile.rlim_max;
        setrlimit(RLIMIT_NOFILE, &nofile);
    }

    QTemporaryDir tmp;
    const QString dataDir = tmp.filePath(QStringLiteral("data"));
    const QString diskDir = tmp.filePath(QStringLiteral("disk"));
    QDir().mkpath(diskDir);
    QProcess sim;
    sim.start(QStringLiteral(LARKSPIRE_SIM_PATH),
        { QStringLiteral("--address-range"),
            QStringLiteral("%1-%2").arg(
                QHostAddress(first).toString(), QHostAddress(first + quint32(dvrs) - 1).toString()),
            QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--files"), QStringLiteral("4"),
            QStringLiteral("--set"), QStringLiteral("maxFileSize=2M"), QStringLiteral("--set"),
            QStringLiteral("minFileSize=1M"), QStringLiteral("--no-stdin") });
    QStringList csv { QStringLiteral("name,group,address,port,user") };
    QStringList names;
    bool ready = false;
    while (!ready && sim.waitForReadyRead(60000)) {
        while (sim.canReadLine()) {
            const QByteArray line = sim.readLine().trimmed();
            if (line.startsWith("dvr ")) {
                const QList<QByteArray> w = line.split(' ');
                const QList<QByteArray> at = w.value(2).split(':');
                const QString name = QStringLiteral("Site %1").arg(w.value(1).toInt() + 1, 4, 10, QLatin1Char('0'));
                names << name;
                csv << QStringLiteral("%1,Region %2,%3,%4,admin")
                           .arg(name)
                           .arg(w.value(1).toInt() / 25 + 1)
                           .arg(QString::fromLatin1(at.value(0)), QString::fromLatin1(at.value(1)));
            }
            ready = ready || line.startsWith("ports ");
        }
    }
    if (names.size() != dvrs) {
        QTextStream(stderr) << "the simulator did not start " << dvrs << " DVRs" << Qt::endl;
        return 1;
    }
    QFile csvFile(tmp.filePath(QStringLiteral("fleet.csv")));
    csvFile.open(QIODevice::WriteOnly);
    csvFile.write(csv.join(u'\n').toUtf8() + '\n');
    csvFile.close();
    QByteArray added;
    if (!runProgram(dataDir, { QStringLiteral("dvr"), QStringLiteral("import-csv"), csvFile.fileName() })
        || !runProgram(dataDir, { QStringLiteral("disk"), QStringLiteral("add"), diskDir }, &added)
        || !runProgram(dataDir,
            QStringList { QStringLiteral("disk"), QStringLiteral("assign"), QString::fromLatin1(added.left(1)) }
                + names.mid(0, copying)))
        return 1;

    // From here on: what the program does at its start, timed.
    QElapsedTimer clock;
    clock.start();
    app::Application::Config config;
    config.dataDir = dataDir;
    app::Application application(std::move(config));
    QString error;
    if (!application.start(&error)) {
        QTextStream(stderr) << error << Qt::endl;
        return 1;
    }
    engine::Engine facade(application.engineServices(core::EngineIntervals {}));
    gui::MainWindow::Options options;
    const store::DatabaseFiles &files = application.databases();
    const lang::StringTable &texts = application.strings();
    options.records = [&files, &texts](int key) {
        return directory::DvrDirectory(files, directory::DvrDirectory::Target::Live, texts).read(key);
    };
    gui::MainWindow window(facade, texts, std::move(options));
    FirstPaint paint(clock);
    window.installEventFilter(&paint);
    window.show();
    facade.start();
    window.setLogin(gui::LoginState::LoggedIn, true);
    window.tabBar()->setCurrentIndex(1);
    Q_EMIT window.tabBar()->tabBarClicked(1); // the running copies, redrawn every second

    // The user-interface thread's pulse: a 5 ms timer; a late tick is a stall.
    qint64 last = clock.nsecsElapsed(), worst = 0, over50 = 0, ticks = 0;
    qint64 paintedAt = -1, worstAfterPaint = 0, over50AfterPaint = 0;
    QHash<QString, TimedApplication::Cost> worstBreakdown;
    QTimer pulse;
    pulse.setTimerType(Qt::PreciseTimer);
    pulse.setInterval(5);
    QObject::connect(&pulse, &QTimer::timeout, &pulse, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 gap = now - last - 5'000'000;
        last = now;
        ++ticks;
        worst = std::max(worst, gap);
        over50 += gap > 50'000'000 ? 1 : 0;
        const QHash<QString, TimedApplication::Cost> since = std::exchange(app.sincePulse, {});
        if (paint.at >= 0 && paintedAt < 0) {
            paintedAt = now; // the first show and paint are measured above; stalls after them here
            return;
        }
        if (paintedAt >= 0) {
            if (gap > worstAfterPaint)
                worstBreakdown = since;
            worstAfterPaint = std::max(worstAfterPaint, gap);
            over50AfterPaint += gap > 50'000'000 ? 1 : 0;
        }
    });
    pulse.start();

    qint64 allIn = -1, copiesSeen = 0, endAt = -1;
    const qint64 copyNs = p.value(QStringLiteral("copy-seconds")).toLongLong() * 1'000'000'000;
    QTimer watch;
    watch.setInterval(100);
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        int in = 0;
        for (const engine::DvrSnapshot &d : facade.dvrs())
            in += d.state == engine::DvrState::LoggedIn || d.state == engine::DvrState::Copying ? 1 : 0;
        copiesSeen = std::max<qint64>(copiesSeen, facade.transfers().size());
        if (allIn < 0 && in == dvrs)
            allIn = clock.nsecsElapsed();
        if (allIn >= 0 && endAt < 0)
            endAt = allIn + copyNs;
        if ((endAt >= 0 && clock.nsecsElapsed() > endAt) || clock.nsecsElapsed() > 180'000'000'000)
            QApplication::quit();
    });
    watch.start();
    QApplication::exec();
    pulse.stop();
    facade.stop();

    QTextStream out(stdout);
    const auto ms = [](qint64 ns) { return QString::number(double(ns) / 1e6, 'f', 1); };
    out << "| measure | value |\n|---|---|\n";
    out << "| DVR records | " << dvrs << " |\n";
    out << "| DVRs with a backup disk | " << copying << " |\n";
    out << "| start to first painted main window (ms) | " << ms(paint.at) << " |\n";
    out << "| start to all DVRs logged in (ms) | " << (allIn < 0 ? QStringLiteral("not reached") : ms(allIn)) << " |\n";
    out << "| most copies running at once | " << copiesSeen << " |\n";
    out << "| longest UI-thread stall (ms) | " << ms(worst) << " |\n";
    out << "| stalls over 50 ms | " << over50 << " |\n";
    out << "| longest stall after the first paint (ms) | " << ms(worstAfterPaint) << " |\n";
    out << "| stalls over 50 ms after the first paint | " << over50AfterPaint << " |\n";
    out << "| UI pulses (5 ms timer) | " << ticks << " |\n";
    out << "| load average at the end | " << loadText() << " |\n";
    out << "| platform | " << QGuiApplication::platformName() << " |" << Qt::endl;

    // What the longest stall after the first paint was spent on, largest first.
    QVector<std::pair<QString, TimedApplication::Cost>> parts;
    for (auto it = worstBreakdown.cbegin(); it != worstBreakdown.cend(); ++it)
        parts.push_back({ it.key(), it.value() });
    std::sort(parts.begin(), parts.end(), [](const auto &a, const auto &b) { return a.second.ns > b.second.ns; });
    out << "\n| longest stall: receiver (event type) | events | ms |\n|---|---|---|\n";
    for (qsizetype i = 0; i < std::min<qsizetype>(parts.size(), 12); ++i)
        out << "| " << parts[i].first << " | " << parts[i].second.count << " | " << ms(parts[i].second.ns) << " |\n";
    out.flush();
    return 0;
}
