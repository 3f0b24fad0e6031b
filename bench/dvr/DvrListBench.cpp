// Time and peak memory of listing 1,048,576 files (the client's limit) from a simulated DVR on a
// thread of its own that fills every page: DvrClient alone (count, 1,024 pages, the list kept),
// then the kestrel-dvr "list" command (plain and JSON, written to a sink that keeps nothing).
// Each side runs in a process of its own, so each peak is its own: the program starts itself once
// per side. Aims: under 1 s and under 100 MB.
// Usage: bench_dvr_list [FILES=1048576]
#include "dvr/DvrClient.h"
#include "dvr/DvrTool.h"
#include "sim/SimulatedDvr.h"
#include "sim/Simulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTextStream>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

using namespace kestrel;

namespace {

// Write-only device that counts newline bytes and keeps nothing, so the list command's output
// takes no memory; `lines` is read only after the text stream is flushed.
class Sink final : public QIODevice
{
public:
    // Opened here because a QIODevice accepts no writes until it is open.
    Sink() { open(QIODevice::WriteOnly); }
    qint64 lines = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        // Only '\n' bytes are counted, so a line split across two writeData calls still counts
        // once.
        lines += std::count(data, data + size, '\n');
        return size;
    }
};

double cpuSeconds()
{
    rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    // Seconds and microseconds are summed separately, e.g. 1 s 600000 µs user plus 0 s 500000 µs
    // system gives 1 + 1.1 = 2.1 s.
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long peakKib()
{
    rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    // ru_maxrss is the process's peak resident size so far (KiB on Linux) and never falls, so the
    // peak of listing alone needs the earlier value as a base.
    return u.ru_maxrss;
}

QString loadText()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    // The first three space-separated fields (the 1, 5 and 15 minute load averages), or an empty
    // string when the file cannot be read.
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

/// One side, in this process: prints "side seconds peak-MiB base-MiB records".
int runSide(const QString &side, quint32 files)
{
    sim::DvrConfig c;
    // The DVR holds three real files; the faults set below make it claim `files` and fill every
    // page.
    c.fileCount = 3;
    c.recordingNow = 0;
    sim::SimulatorConfig cfg;
    cfg.dvrs = { c };
    sim::Simulator simulator(cfg);
    if (!simulator.startInThread(QHostAddress(QHostAddress::LocalHost), 0))
        return 1;
    // Faults are changed through invoke so that they are touched only on the simulator's own
    // thread.
    simulator.invoke([&] {
        simulator.dvr(0).faults().claimFileCount = files;
        simulator.dvr(0).faults().fullPages = true;
    });
    // Peak so far: Qt, the simulator and its thread, before any listing.
    const long base = peakKib();
    double cpu0 = 0;
    QElapsedTimer clock;
    qint64 records = -1;
    if (side == QLatin1String("client")) {
        dvr::DvrClient client(1);
        QEventLoop loop;
        QObject::connect(&client, &dvr::DvrClient::dvrEvent, &loop, [&](const dvr::DvrEvent &e) {
            // The clock and CPU count start only at a successful login, so login time is left out
            // of the figures.
            if (e.is(dvr::EventClass::Connection, dvr::code::LoggedIn, dvr::detail::LoginOk)) {
                clock.start();
                cpu0 = cpuSeconds();
                client.requestFileList();
            } else if (e.eventClass == dvr::EventClass::FileList || e.eventClass == dvr::EventClass::Connection) {
                if (client.fileList())
                    records = client.fileList()->size();
                loop.quit();
            }
        });
        client.connectTo(QHostAddress(QHostAddress::LocalHost), simulator.port(0), "admin", "1234");
        // After five minutes the loop ends regardless and the side fails unless a list arrived.
        QTimer::singleShot(std::chrono::minutes(5), &loop, &QEventLoop::quit);
        loop.exec();
    } else {
        Sink sink;
        QString errText;
        QTextStream out(&sink);
        QTextStream err(&errText);
        dvr::DvrTool::Io io;
        io.out = &out;
        io.err = &err;
        io.hasPasswordInEnvironment = true;
        io.passwordFromEnvironment = "1234";
        dvr::DvrTool tool(io, core::Settings::defaults());
        QStringList args { QStringLiteral("--user=admin"), QStringLiteral("list"),
            QStringLiteral("127.0.0.1:%1").arg(simulator.port(0)) };
        if (side == QLatin1String("list-json"))
            args << QStringLiteral("--json");
        clock.start();
        cpu0 = cpuSeconds();
        if (tool.run(args) == 0) {
            out.flush();
            // Lines written to the sink stand for records; with --json two lines are taken off as
            // not being records.
            records = sink.lines - (side == QLatin1String("list-json") ? 2 : 0);
        }
    }
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    // CPU of the whole process: the client and the simulator's thread serving it.
    std::printf("%s %.3f %.1f %.1f %lld %.3f\n", qPrintable(side), seconds, static_cast<double>(peakKib()) / 1024.0,
        static_cast<double>(base) / 1024.0, static_cast<long long>(records), cpuSeconds() - cpu0);
    // Stopped on its own thread before the simulator object is destroyed.
    simulator.invoke([&] { simulator.stop(); });
    return records >= 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Child mode, reached when the program starts itself: `--side NAME [FILES]`.
    if (args.size() > 2 && args[1] == QLatin1String("--side"))
        return runSide(args[2], args.size() > 3 ? args[3].toUInt() : 1048576u);
    const quint32 files = args.size() > 1 ? args[1].toUInt() : 1048576u;
    std::printf("listing %u files from a simulated DVR that fills every page; machine load before: %s\n", files,
        qPrintable(loadText()));
    std::printf(
        "%-26s %10s %12s %14s %14s %12s\n", "side", "seconds", "CPU s (+sim)", "peak MiB", "of it at start", "records");
    int rc = 0;
    for (const char *side : { "client", "list", "list-json" }) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A fresh process per side, so each ru_maxrss peak belongs to that side alone.
        p.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--side"), QString::fromLatin1(side), QString::number(files) });
        p.waitForFinished(-1);
        // The child prints "side seconds peak base records cpu", so f[1]..f[5] are reordered below
        // into seconds, CPU, peak, base and records.
        const QStringList f = QString::fromLatin1(p.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
        // A nonzero exit or fewer than six fields marks this side failed; the remaining sides
        // still run.
        if (p.exitCode() != 0 || f.size() < 6) {
            std::printf("%-26s failed\n", side);
            rc = 1;
            continue;
        }
        const char *label = QByteArray(side) == "client" ? "DvrClient (list kept)"
            : QByteArray(side) == "list"                 ? "kestrel-dvr list"
                                                         : "kestrel-dvr list --json";
        std::printf("%-26s %10s %12s %14s %14s %12s\n", label, qPrintable(f[1]), qPrintable(f[5]), qPrintable(f[2]),
            qPrintable(f[3]), qPrintable(f[4]));
        std::fflush(stdout);
    }
    std::printf("machine load after: %s\n", qPrintable(loadText()));
    return rc;
}
