// How long the caller's thread is ever held up while the engine works hard on its own thread.
//
// A window stand-in on the main thread ticks every 10 ms and keeps, like a window's models, every
// snapshot the façade sends. Meanwhile: DVRS simulated DVRs (a larkspire-sim process) copy into a
// backup disk that is unmounted and mounted again every few seconds (a bind mount; needs root),
// NAMES DVRs have dynamic-DNS names whose name server never answers, and a catalogue of 524,288
// rows is loaded and listed by day. Prints the longest gap between two ticks beyond the 10 ms
// and the share of late ticks.
//
//   bench_engine_stall [DVRS=50] [SECONDS=30] [NAMES=5] [DIRECTORY]
#include "../backup/SessionBenchHost.h"
#include "backup/CatalogueTable.h"
#include "engine/Engine.h"
#include "logs/ProgramLogRelay.h"
#include "store/Table.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>

#include <sys/mount.h>

#include <algorithm>
#include <cstdio>

using namespace kestrel;

namespace {

// Starts the simulator and waits for its "ports " line, which lists one port per simulated DVR;
// for example, "ports 40001 40002" yields {40001, 40002}. It returns an empty vector if the line
// never comes or if the count differs from dvrs, and the caller treats that as a failed start.
std::vector<quint16> startSimulator(QProcess &sim, int dvrs)
{
    // Only stdout is read for the ports line, so the simulator's stderr goes straight to this
    // process's stderr.
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral(LARKSPIRE_SIM_PATH),
              {QStringLiteral("--dvrs"), QString::number(dvrs), QStringLiteral("--port"), QStringLiteral("0"),
               QStringLiteral("--files"), QStringLiteral("40"), QStringLiteral("--set"),
               QStringLiteral("recordingNow=0"), QStringLiteral("--set"), QStringLiteral("minFileSize=4M"),
               QStringLiteral("--set"), QStringLiteral("maxFileSize=8M"), QStringLiteral("--no-stdin")});
    std::vector<quint16> ports;
    // Each wait allows up to 60 s without output; the loop ends after the first batch of lines
    // that holds a "ports " line, or when output stops coming.
    while (ports.empty() && sim.waitForReadyRead(60000)) {
        while (sim.canReadLine()) {
            const QByteArray line = sim.readLine().trimmed();
            if (line.startsWith("ports "))
                for (const QByteArray &p : line.mid(6).split(' '))
                    ports.push_back(static_cast<quint16>(p.toUInt()));
        }
    }
    // A partial port list would leave some DVR rows without a port, so any mismatch counts as
    // failure.
    if (static_cast<int>(ports.size()) != dvrs)
        ports.clear();
    return ports;
}

void fillCatalogue(const store::DatabaseFiles &files, const QString &mac, int rows)
{
    files.prepareFileCatalogue(mac);
    store::Database db = files.openFileCatalogue();
    backup::cataloguetable::ensure(db, mac);
    // Every row is appended inside one transaction and committed once after the loop, so 524,288
    // rows do not each pay for their own commit.
    store::Transaction tx(db);
    store::RowAppender appender(db, backup::cataloguetable::schema(mac));
    const QDateTime start(QDate(2016, 1, 1), QTime(0, 0));
    for (int i = 0; i < rows; ++i) {
        store::FileRow r;
        r.dir = QStringLiteral("/srv/old/Backup/%1/").arg(mac);
        r.name = mac + QStringLiteral("_%1").arg(i, 9, 10, QLatin1Char('0'));
        r.ext = QStringLiteral(".lk3");
        // Rows start 600 s apart and each ends 599 s after its start, so 144 rows fall in a day
        // and the whole catalogue spans 3,641 days (524,288 / 144 rounded up).
        r.btime = start.addSecs(qint64(i) * 600);
        r.date = r.btime.date();
        r.etime = r.btime.addSecs(599);
        r.bdate = r.btime.addDays(1);
        r.size = r.osize = r.csize = 50'000'000;
        r.state = 3;
        // The appender gets the row's own values followed by one extra 64-character value.
        std::vector<store::SqlValue> v = r.values();
        v.emplace_back(QString(64, u'0'));
        appender.appendValues(v);
    }
    tx.commit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Bad or missing numbers read as 0 and are clamped into range, so "abc" gives 1 DVR and a
    // SECONDS of 0 gives 5.
    const int dvrs = args.size() > 1 ? std::clamp(args[1].toInt(), 1, 1000) : 50;
    const int seconds = args.size() > 2 ? std::clamp(args[2].toInt(), 5, 3600) : 30;
    const int names = args.size() > 3 ? std::clamp(args[3].toInt(), 0, 100) : 5;
    const QString base = bench::benchDirectory(args.size() > 4 ? args[4] : QString());
    QTemporaryDir work(base + QStringLiteral("/bench_engine_stall_XXXXXX"));
    if (!work.isValid())
        return 1;

    QProcess sim;
    const std::vector<quint16> ports = startSimulator(sim, dvrs);
    if (ports.empty()) {
        std::fprintf(stderr, "larkspire-sim did not start\n");
        return 1;
    }
    // A name server that takes every query and answers none.
    QUdpSocket silent;
    // Port 0 lets the system choose a free port. The socket is never read, so every query sent to
    // it goes unanswered.
    silent.bind(QHostAddress(QHostAddress::LocalHost), 0);

    const QString source = work.filePath(QStringLiteral("disk-store"));
    const QString mountPoint = work.filePath(QStringLiteral("disk"));
    QDir().mkpath(source);
    QDir().mkpath(mountPoint);
    const auto mount = [&] {
        return ::mount(QFile::encodeName(source).constData(), QFile::encodeName(mountPoint).constData(), nullptr,
                       MS_BIND, nullptr) == 0;
    };
    const auto unmount = [&] { return ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH) == 0; };
    // Mounting only succeeds with root. The result decides whether the remount timer runs and how
    // the disk gets its letter.
    const bool mounts = mount();

    const core::ProgramDirectory dir = core::ProgramDirectory::at(work.filePath(QStringLiteral("program")));
    dir.ensureExists();
    core::Settings settings = core::Settings::defaults();
    settings.ddnsServer = QStringLiteral("127.0.0.1");
    // Dynamic-DNS lookups go to the silent socket, so every name lookup waits without ever getting
    // a reply.
    settings.ddnsPort = silent.localPort();
    store::DatabaseFiles files(dir, settings, core::SystemClock::instance());
    files.prepareDvrDatabase();
    files.prepareProgramLog();
    files.prepareFileCatalogue();
    lang::StringTable texts;
    logs::CurrentOperator op;
    logs::ProgramLogRelay relay;
    logs::ProgramLog log(files, core::SystemClock::instance(), op, [&relay](const store::ProgramLogRow &r) { relay(r); });

    // The disk's letter, then the DVRs.
    QChar letter;
    {
        backup::DiskTable disks(files);
        disks.refresh();
        // Without a bind mount the folder is added by hand. Either way, the letter comes from
        // whichever listed disk has the mount point as its root, and it stays null if none does.
        if (!mounts)
            disks.addFolder(mountPoint + u'/');
        for (const backup::BackupDisk &d : disks.disks()) {
            if (d.root == mountPoint + u'/')
                letter = d.letter;
        }
    }
    directory::DvrDirectory directory(files, directory::DvrDirectory::Target::Live, texts);
    // The first dvrs rows point at the simulator's ports. The remaining names rows get a six-digit
    // hex label under the configured domain and port 2710, so their addresses must go through the
    // silent name server.
    for (int i = 0; i < dvrs + names; ++i) {
        directory::DvrEditorRows rows = directory::defaultRows(texts, QStringLiteral("Bench"));
        rows.name = QStringLiteral("Bench %1").arg(i + 1, 3, 10, QLatin1Char('0'));
        rows.address = i < dvrs ? QStringLiteral("127.0.0.1")
                                : QStringLiteral("%1.%2").arg(0xC00000 + i, 6, 16, QLatin1Char('0')).arg(settings.ddnsDomain);
        rows.port = QString::number(i < dvrs ? ports[static_cast<std::size_t>(i)] : 2710);
        rows.loginId = QStringLiteral("admin");
        rows.password = QStringLiteral("1234");
        rows.bufferSize = texts.text(directory::words::blockSizeTextId(0));
        const std::optional<int> key = directory.insert(rows);
        // A DVR gets the backup disk only if it was inserted and a letter was found.
        if (key && !letter.isNull())
            directory.assignDisk(*key, letter);
    }
    const QString oldMac = QStringLiteral("0DEAD0");
    std::printf("filling a catalogue of 524,288 rows (not timed)...\n");
    std::fflush(stdout);
    fillCatalogue(files, oldMac, 524288);

    engine::Engine facade(engine::EngineServices{files, texts, log, core::SystemClock::instance(), settings,
                                                 core::EngineIntervals{}, &relay});
    // The window stand-in keeps what a window's models keep.
    QHash<int, engine::DvrSnapshot> dvrModel;
    QHash<int, QVector<backup::BackupFileEntry>> fileModel;
    QVector<engine::TransferSnapshot> transferModel;
    qint64 logRows = 0, changes = 0, copiesEnded = 0;
    // Every handler uses the application object as its context, so it runs on the main thread and
    // its model copying competes with the ticks being measured.
    QObject::connect(&facade, &engine::Engine::dvrChanged, &app, [&](const engine::DvrSnapshot &d) { dvrModel[d.key] = d; });
    QObject::connect(&facade, &engine::Engine::fileListChanged, &app,
                     [&](int key, const QVector<backup::BackupFileEntry> &f) { fileModel[key] = f; });
    QObject::connect(&facade, &engine::Engine::filesChanged, &app, [&](int key, const QVector<engine::FileChange> &c) {
        auto &list = fileModel[key];
        for (const engine::FileChange &x : c) {
            // A change for a row the stored list does not hold is skipped, but it is still counted
            // below if its entry reached Copied.
            if (x.row < list.size())
                list[x.row] = x.entry;
            copiesEnded += x.entry.state == backup::BackupFileEntry::Copied ? 1 : 0;
        }
        changes += c.size();
    });
    QObject::connect(&facade, &engine::Engine::transfersChanged, &app,
                     [&](const QVector<engine::TransferSnapshot> &t) { transferModel = t; });
    QObject::connect(&facade, &engine::Engine::programLogWritten, &app, [&](const store::ProgramLogRow &) { ++logRows; });
    int catalogueDays = 0;
    QObject::connect(&facade, &engine::Engine::catalogueDaysListed, &app,
                     [&](quint64, int, const QVector<engine::CatalogueDay> &d) { catalogueDays = static_cast<int>(d.size()); });

    QElapsedTimer clock;
    std::vector<qint64> lateness; // per tick, ms beyond the 10 ms
    qint64 last = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    // Each tick records how far past 10 ms it came after the previous one; for example, last = 100
    // and now = 137 records 27 ms. An early tick records 0.
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        const qint64 now = clock.nsecsElapsed() / 1000000;
        lateness.push_back(std::max<qint64>(0, now - last - 10));
        last = now;
    });
    int remounts = 0;
    QTimer disk;
    disk.setInterval(std::chrono::seconds(3));
    // Even counts unmount and odd counts mount. The count only moves on success, so a failed call
    // is tried again three seconds later.
    QObject::connect(&disk, &QTimer::timeout, &app, [&] {
        if (remounts % 2 == 0 ? unmount() : mount())
            ++remounts;
    });
    // The catalogue listing starts two seconds into the run, so its work overlaps the measured
    // ticks.
    QTimer::singleShot(std::chrono::seconds(2), &app, [&] { facade.listCatalogueDays(-1, oldMac); });
    QTimer::singleShot(std::chrono::seconds(seconds), &app, &QCoreApplication::quit);

    std::printf("%d DVRs copying, %d unanswered dynamic-DNS names, disk remounts: %s, for %d s\n", dvrs, names,
                mounts ? "every 3 s" : "off (bind mounts need root)", seconds);
    std::fflush(stdout);
    // The clock starts just before the tick timer, so the first tick is measured from zero.
    clock.start();
    tick.start();
    if (mounts)
        disk.start();
    facade.start();
    app.exec();
    tick.stop();
    disk.stop();
    // An odd count means the disk is currently unmounted, so it is mounted again before the engine
    // stops.
    if (mounts && remounts % 2 == 1)
        mount();
    QElapsedTimer stopping;
    stopping.start();
    facade.stop();
    // The stop time is measured after ticking has ended, so it never shows up as tick lateness.
    const qint64 stopMs = stopping.elapsed();
    // The bind mount is removed so the work directory is a plain directory again before it is
    // removed on return.
    if (mounts)
        unmount();

    std::sort(lateness.begin(), lateness.end());
    const auto pick = [&](double q) {
        // The index is floor(q × count), capped at the last slot. With 3,000 ticks, 0.99 picks
        // slot 2,970, and 1.0 picks slot 2,999, which is the maximum.
        return lateness.empty() ? 0 : lateness[std::min(lateness.size() - 1, static_cast<std::size_t>(q * double(lateness.size())))];
    };
    // Counts the ticks that came more than 50 ms late, the same bound shown in the aim column.
    const auto late = std::count_if(lateness.begin(), lateness.end(), [](qint64 l) { return l > 50; });
    std::printf("%8s %10s %10s %10s %10s %12s\n", "ticks", "max ms", "p99 ms", "p50 ms", ">50 ms", "aim");
    std::printf("%8zu %10lld %10lld %10lld %10lld %12s\n", lateness.size(), static_cast<long long>(pick(1.0)),
                static_cast<long long>(pick(0.99)), static_cast<long long>(pick(0.5)), static_cast<long long>(late),
                "max < 50");
    std::printf("meanwhile: %lld file changes, %lld copies finished, %lld program-log rows, %d disk changes, "
                "catalogue of 524,288 rows listed as %d days; the final stop took %lld ms\n",
                static_cast<long long>(changes), static_cast<long long>(copiesEnded), static_cast<long long>(logRows),
                remounts, catalogueDays, static_cast<long long>(stopMs));
    // The simulator is terminated last, after the engine has stopped using its DVRs.
    sim.terminate();
    sim.waitForFinished(10000);
    return 0;
}
