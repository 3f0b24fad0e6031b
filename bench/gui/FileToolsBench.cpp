// bench_filetools: the file list's tools on the user-interface thread.
//   - The file list's one-second refresh with 10,000 backed-up copies in the day shown while a copy
//     of the same DVR runs: a simulator child plays one DVR on a slow link, `kestrelpro2` registers
//     it with a backup folder, 10,000 catalogue rows of one of its days are written, and the window
//     shows that day under "Backup Systems" while a file of it copies. Each tick's refresh() is
//     timed, and with it the events it causes (the redraw of the changed cells).
//   - "File Information" of a one-hour recording of 1 GiB: the time until the window is shown, and
//     the longest stall of the user-interface thread meanwhile (the file is indexed on a worker).
// Prints a table. Run it on a release build:  bench_filetools [--rows 10000] [--ticks 10] [--mib 1024]
#include "KestrelProgram.h"

#include "app/Application.h"
#include "directory/DvrDirectory.h"
#include "engine/Engine.h"
#include "files/SyntheticRecording.h"
#include "gui/files/FileInformationOpener.h"
#include "gui/files/FileListView.h"
#include "gui/main/MainWindow.h"
#include "store/Records.h"
#include "store/Schema.h"
#include "store/Table.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <vector>

using namespace kestrel;
using bench::loadText;
using bench::runProgram;

namespace {

// Pumps the event loop in slices of up to 20 ms, with a 5 ms sleep between them, until done()
// holds or ms milliseconds have passed. The result re-checks done(), so a condition met right at
// the deadline still counts. Given a condition that is never true, it becomes a pause that keeps
// delivering events, which is how the one-second ticks below are spaced.
bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

// Nanoseconds to milliseconds with two decimals, e.g. 1,234,567 ns gives "1.23".
QString ms(qint64 ns)
{
    return QString::number(double(ns) / 1e6, 'f', 2);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({ QStringLiteral("rows"), QStringLiteral("Copies in the day shown (default 10000)."), QStringLiteral("n"),
        QStringLiteral("10000") });
    p.addOption({ QStringLiteral("ticks"), QStringLiteral("Refreshes timed (default 10)."), QStringLiteral("n"),
        QStringLiteral("10") });
    p.addOption({ QStringLiteral("mib"), QStringLiteral("Size of the recording opened (default 1024)."),
        QStringLiteral("n"), QStringLiteral("1024") });
    p.process(app);
    // The values are taken as given. A non-numeric value reads as 0, so rows 0 writes no catalogue
    // rows and the wait for the list is met at once.
    const int rows = p.value(QStringLiteral("rows")).toInt();
    const int ticks = p.value(QStringLiteral("ticks")).toInt();
    const std::uint64_t mib = p.value(QStringLiteral("mib")).toULongLong();
    QTextStream out(stdout);

    QTemporaryDir tmp;
    const QString dataDir = tmp.filePath(QStringLiteral("data"));
    const QString diskDir = tmp.filePath(QStringLiteral("disk"));
    QDir().mkpath(diskDir);
    // Every link of the simulator is limited to 400K, so a copy started from it stays running
    // across the timed ticks.
    QFile conf(tmp.filePath(QStringLiteral("slow.conf")));
    conf.open(QIODevice::WriteOnly);
    conf.write("[all]\nfault.bandwidth = 400K\n");
    conf.close();
    QProcess sim;
    // One DVR on a port the simulator picks, with 8 files of 40 to 60M. Its mac is the same one
    // used for the catalogue table written below.
    sim.start(QStringLiteral(LARKSPIRE_SIM_PATH),
        { QStringLiteral("--dvrs"), QStringLiteral("1"), QStringLiteral("--address"), QStringLiteral("127.0.0.1"),
            QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--files"), QStringLiteral("8"),
            QStringLiteral("--set"), QStringLiteral("minFileSize=40M"), QStringLiteral("--set"),
            QStringLiteral("maxFileSize=60M"), QStringLiteral("--set"), QStringLiteral("mac=0B1C31"),
            QStringLiteral("--config"), conf.fileName(), QStringLiteral("--no-stdin") });
    QString port;
    // Each wait for output lasts up to 60 s. The port is the first word after "ports ", so "ports
    // 40123 ..." gives "40123". If no such line arrives, port stays empty and the run stops.
    while (port.isEmpty() && sim.waitForReadyRead(60000)) {
        while (sim.canReadLine()) {
            const QByteArray line = sim.readLine().trimmed();
            if (line.startsWith("ports "))
                port = QString::fromLatin1(line.mid(6)).section(u' ', 0, 0);
        }
    }
    if (port.isEmpty()) {
        QTextStream(stderr) << "the simulator did not start" << Qt::endl;
        return 1;
    }
    QByteArray added;
    // The steps run in order and the run stops at the first failure: add the disk, register the
    // DVR on the simulator's port, then assign the disk to it. The disk letter is the first
    // character of the last line printed by "disk add".
    if (!runProgram(dataDir, { QStringLiteral("disk"), QStringLiteral("add"), diskDir }, &added)
        || !runProgram(dataDir,
            { QStringLiteral("dvr"), QStringLiteral("add"), QStringLiteral("North Gate"), QStringLiteral("--group"),
                QStringLiteral("Yard"), QStringLiteral("--address"), QStringLiteral("127.0.0.1"),
                QStringLiteral("--port"), port, QStringLiteral("--user"), QStringLiteral("admin"),
                QStringLiteral("--backup"), QStringLiteral("Manual") })
        || !runProgram(dataDir,
            { QStringLiteral("disk"), QStringLiteral("assign"), QString::fromLatin1(added.trimmed().split('\n').last().left(1)),
                QStringLiteral("North Gate") }))
        return 1;

    // The application opens the same data directory the command-line steps just filled, so it sees
    // that DVR and disk.
    app::Application::Config config;
    config.dataDir = dataDir;
    app::Application application(std::move(config));
    QString error;
    if (!application.start(&error)) {
        QTextStream(stderr) << error << Qt::endl;
        return 1;
    }
    // The day's copies: the simulator records its files from 2006-07-14 08:00 on.
    const QDate day(2006, 7, 14);
    const QString mac = QStringLiteral("0B1C31");
    {
        const store::DatabaseFiles &files = application.databases();
        files.prepareFileCatalogue(mac);
        store::Database db = files.openFileCatalogue();
        // The rows are appended between BEGIN and COMMIT, as one transaction.
        db.exec(QStringLiteral("BEGIN"));
        const QString folder = QDir(diskDir).filePath(QStringLiteral("Backup/%1/").arg(mac));
        for (int i = 0; i < rows; ++i) {
            store::FileRow r;
            r.dir = folder;
            r.name = QStringLiteral("%1_X%2").arg(mac).arg(i, 6, 10, QLatin1Char('0'));
            r.ext = QStringLiteral(".lk3");
            r.date = day;
            // Start times step by 8 s from midnight and wrap at 86400, so past 10,800 rows they
            // repeat: row 10,800 starts at 00:00 again. Each copy lasts 8 s and is 1 MiB.
            r.btime = r.bdate = QDateTime(day, QTime(0, 0).addSecs(i * 8 % 86400));
            r.etime = r.btime.addSecs(8);
            r.size = r.osize = r.csize = 1 << 20;
            r.state = 3;
            store::appendRow(db, store::schema::fileTable(mac), r);
        }
        db.exec(QStringLiteral("COMMIT"));
    }

    engine::Engine facade(application.engineServices(core::EngineIntervals {}));
    gui::MainWindow::Options options;
    const store::DatabaseFiles &files = application.databases();
    const lang::StringTable &texts = application.strings();
    // Each call reads that DVR's record afresh from the live directory.
    options.records = [&files, &texts](int key) {
        return directory::DvrDirectory(files, directory::DvrDirectory::Target::Live, texts).read(key);
    };
    gui::MainWindow window(facade, texts, std::move(options));
    gui::filelist::FileListView *list = gui::filelist::installFileList(window, facade, texts);
    window.resize(1200, 800);
    window.show();
    facade.start();
    window.setLogin(gui::LoginState::LoggedIn, true);
    int key = -1;
    // Takes the key of a DVR that is logged in and has files, keeping any earlier key otherwise.
    // It waits up to 60 s.
    waitUntil(
        [&] {
            for (const engine::DvrSnapshot &d : facade.dvrs())
                key = d.state == engine::DvrState::LoggedIn && d.fileCount > 0 ? d.key : key;
            return key >= 0;
        },
        60000);
    if (key < 0) {
        QTextStream(stderr) << "the DVR did not log in" << Qt::endl;
        return 1;
    }
    // Marks the day's files and starts a backup, then waits until a transfer shows, so the
    // refreshes below run while a copy is in progress.
    facade.setMarks(key, engine::MarkScope::ofDay(day), true);
    facade.startBackup(key);
    waitUntil([&] { return !facade.transfers().isEmpty(); }, 60000);
    gui::DvrTreeModel &tree = *window.treeModel();
    const QModelIndex dvr = tree.dvrIndex(gui::TreeRoot::BackupSystems, key);
    // Selects the DVR under Backup Systems and expands it. When its day rows arrive, the first one
    // is selected and the list is awaited until it holds at least rows entries.
    window.treeView()->setCurrentIndex(dvr);
    window.treeView()->expand(dvr);
    waitUntil([&] { return tree.rowCount(tree.dvrIndex(gui::TreeRoot::BackupSystems, key)) > 0; }, 60000);
    window.treeView()->setCurrentIndex(tree.index(0, 0, tree.dvrIndex(gui::TreeRoot::BackupSystems, key)));
    waitUntil([&] { return list->listModel()->rowCount() >= rows; }, 60000);
    const int shown = list->listModel()->rowCount();

    // The second tick's work, as MainWindow::secondTick does it, and the redraw it causes.
    std::vector<qint64> refresh, withRedraw;
    // The list is made again when the engine says the day changed (a catalogue listing answered).
    int listings = 0;
    // Counts catalogue listings answered while the ticks run, since such an answer rebuilds the
    // list and would mix into the timings.
    QObject::connect(&facade, &engine::Engine::catalogueFilesListed, list, [&] { ++listings; });
    // Each pass waits one second with events flowing, then times refresh() alone. The second
    // figure adds the events it posted, delivered by processEvents.
    for (int i = 0; i < ticks; ++i) {
        waitUntil([] { return false; }, 1000);
        QElapsedTimer t;
        t.start();
        list->listModel()->refresh();
        refresh.push_back(t.nsecsElapsed());
        QCoreApplication::processEvents();
        withRedraw.push_back(t.nsecsElapsed());
    }
    // Read after the ticks, so it tells whether the copy was still running when they ended.
    const bool copying = !facade.transfers().isEmpty();
    std::vector<qint64> reload;
    // Five reloads of the whole day, timed without delivering the events they post.
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        list->listModel()->reload();
        reload.push_back(t.nsecsElapsed());
    }
    // The rest measures the file information alone: no list of thousands, no engine.
    window.treeView()->setCurrentIndex(tree.index(0, 0));
    facade.stop();
    QCoreApplication::processEvents();

    // File Information of a large recording.
    const QString recording = tmp.filePath(QStringLiteral("big.lk3"));
    files::RecordingShape shape;
    // The size is in bytes: the default 1024 MiB gives 1 GiB.
    shape.approximateSize = mib << 20;
    shape.channels = 16;
    if (!files::SyntheticRecording(11, QStringLiteral("L0000000001_M00"), shape).writeTo(recording, &error)) {
        QTextStream(stderr) << error << Qt::endl;
        return 1;
    }
    gui::filelist::FileInformationOpener opener(texts, &window);
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    // A 1 ms precise timer. Each tick adds its lateness beyond 1 ms to the running maximum. worst
    // is never reset, so the reported stall is the largest across all three openings.
    QTimer pulse;
    pulse.setTimerType(Qt::PreciseTimer);
    pulse.setInterval(1);
    QObject::connect(&pulse, &QTimer::timeout, &pulse, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last - 1'000'000);
        last = now;
    });
    std::vector<qint64> shownAfter;
    for (int i = 0; i < 3; ++i) {
        clock.start();
        // last is zeroed at the clock's start, so the first gap counts from the call to open().
        last = 0;
        pulse.start();
        opener.open({ QStringLiteral("North Gate"), {}, mac }, recording);
        // Waits up to 120 s for the dialog to be visible, then delivers pending events before
        // taking the time, so its first paint is included.
        waitUntil([&] { return opener.dialog() != nullptr && opener.dialog()->isVisible(); }, 120000);
        QCoreApplication::processEvents();
        shownAfter.push_back(clock.nsecsElapsed());
        pulse.stop();
        // Closed before the next pass, so each pass waits for a new dialog.
        opener.close();
        QCoreApplication::processEvents();
    }

    // For an even count this takes the upper middle: 10 values give index 5, the sixth smallest.
    // An empty vector gives 0.
    const auto median = [](std::vector<qint64> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    };
    const auto maxOf = [](const std::vector<qint64> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); };
    out << "| measure | value |\n|---|---|\n";
    out << "| copies in the day shown | " << shown << " |\n";
    out << "| a copy running meanwhile | " << (copying ? "yes" : "no") << " |\n";
    out << "| refresh() per tick, median / max (ms) | " << ms(median(refresh)) << " / " << ms(maxOf(refresh)) << " |\n";
    out << "| refresh() and its redraw, median / max (ms) | " << ms(median(withRedraw)) << " / " << ms(maxOf(withRedraw))
        << " |\n";
    out << "| catalogue listings answered during the " << ticks << " ticks | " << listings << " |\n";
    out << "| reload() of the whole day (after such a listing), median (ms) | " << ms(median(reload)) << " |\n";
    out << "| File Information of " << mib << " MiB: shown after, median of 3 (ms) | " << ms(median(shownAfter))
        << " |\n";
    out << "| longest UI-thread stall meanwhile (ms) | " << ms(worst) << " |\n";
    out << "| load average at the end | " << loadText() << " |\n";
    out << "| platform | " << QGuiApplication::platformName() << " |" << Qt::endl;
    return 0;
}
