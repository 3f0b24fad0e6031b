// Many backup sessions copying at once: SESSIONS simulated DVRs in a larkspire-sim process of
// their own (so this process's CPU time is the client's alone), SESSIONS DvrSessions on this one
// engine thread, each logging in and copying its DVR's FILES finished recordings of FILE_MIB MiB
// (automatic backup, 262,144-byte blocks) into one backup disk directory.
//
// Prints sessions, bytes copied, wall seconds from the logins to the last copy on disk, aggregate
// throughput, the process's CPU (user + system, and the engine thread's share), CPU per GiB, the
// peak resident memory, and for comparison the simulator process's CPU over the same time (both
// share the machine's cores).
//
//   bench_backup_many [SESSIONS=50] [FILES=2] [FILE_MIB=64] [DIRECTORY]
//
// DIRECTORY defaults to the temporary directory, or /var/tmp when that is held in memory.
#include "SessionBenchHost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace kestrel;

namespace {

/// Starts larkspire-sim with `dvrs` DVRs of `files` finished recordings of `mib` MiB each and
/// returns their ports (empty when it did not start).
std::vector<quint16> startSimulator(QProcess &sim, int dvrs, int files, qint64 mib)
{
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString size = QStringLiteral("%1M").arg(mib);
    sim.start(QStringLiteral(LARKSPIRE_SIM_PATH),
              {QStringLiteral("--dvrs"), QString::number(dvrs), QStringLiteral("--port"), QStringLiteral("0"),
               QStringLiteral("--files"), QString::number(files), QStringLiteral("--generation"),
               QStringLiteral("mixed"), QStringLiteral("--set"), QStringLiteral("recordingNow=0"),
               QStringLiteral("--set"), QStringLiteral("minFileSize=") + size, QStringLiteral("--set"),
               QStringLiteral("maxFileSize=") + size, QStringLiteral("--no-stdin")});
    std::vector<quint16> ports;
    while (ports.empty() && sim.waitForReadyRead(60000)) {
        while (sim.canReadLine()) {
            const QByteArray line = sim.readLine().trimmed();
            if (line.startsWith("ports "))
                for (const QByteArray &p : line.mid(6).split(' '))
                    ports.push_back(static_cast<quint16>(p.toUInt()));
        }
    }
    if (static_cast<int>(ports.size()) != dvrs)
        ports.clear();
    return ports;
}

/// CPU seconds (user + system) of another process so far, from /proc; -1 when unreadable.
double processCpu(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces: state is the
    // first, utime and stime the 12th and 13th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong())
        / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int sessions = args.size() > 1 ? std::clamp(args[1].toInt(), 1, 1000) : 50;
    const int files = args.size() > 2 ? std::clamp(args[2].toInt(), 1, 1000) : 2;
    const qint64 mib = args.size() > 3 ? std::clamp<qint64>(args[3].toLongLong(), 1, 4000) : 64;
    const QString base = bench::benchDirectory(args.size() > 4 ? args[4] : QString());
    QTemporaryDir work(base + QStringLiteral("/bench_backup_many_XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot create a directory under %s\n", qPrintable(base));
        return 1;
    }

    QProcess sim;
    const std::vector<quint16> ports = startSimulator(sim, sessions, files, mib);
    if (ports.empty()) {
        std::fprintf(stderr, "larkspire-sim did not start\n");
        return 1;
    }

    bench::SessionHost host(work.path());
    if (!host.prepare())
        return 1;
    std::vector<std::unique_ptr<backup::DvrSession>> list;
    QEventLoop loop;
    const int expected = sessions * files;
    int ended = 0;
    int failed = 0;
    int loginsFailed = 0;
    qint64 bytes = 0;
    for (int i = 0; i < sessions; ++i) {
        const std::optional<int> key = host.addDvr(QStringLiteral("Bench %1").arg(i + 1, 3, 10, QLatin1Char('0')),
                                                   ports[static_cast<std::size_t>(i)]);
        if (!key) {
            std::fprintf(stderr, "cannot add DVR record %d\n", i + 1);
            return 1;
        }
        auto session = std::make_unique<backup::DvrSession>(*key, host.services());
        QObject::connect(session.get(), &backup::DvrSession::copyEnded, &loop, [&](int, int code, qint64 b) {
            if (code == 0)
                bytes += b;
            else
                ++failed;
            if (++ended == expected)
                loop.quit();
        });
        QObject::connect(session.get(), &backup::DvrSession::loginResult, &loop, [&](int, bool ok, int detail) {
            if (!ok) {
                std::fprintf(stderr, "a login failed (%d)\n", detail);
                if (++loginsFailed == sessions)
                    loop.quit();
            }
        });
        list.push_back(std::move(session));
    }
    QTimer::singleShot(std::chrono::minutes(10), &loop, &QEventLoop::quit);

    std::printf("%d sessions on one engine thread, %d recordings of %lld MiB each per DVR, into %s\n", sessions, files,
                static_cast<long long>(mib), qPrintable(work.path()));
    std::fflush(stdout);
    const double cpu0 = bench::cpuSeconds();
    const double engine0 = bench::cpuSeconds(RUSAGE_THREAD);
    const double sim0 = processCpu(sim.processId());
    const bench::MachineTimes machine0 = bench::MachineTimes::now();
    QElapsedTimer clock;
    clock.start();
    for (auto &s : list)
        s->login(false);
    loop.exec();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const double cpu = bench::cpuSeconds() - cpu0;
    const double engine = bench::cpuSeconds(RUSAGE_THREAD) - engine0;
    const double simCpu = processCpu(sim.processId()) - sim0;
    const QString machine = bench::MachineTimes::now().sharesSince(machine0);
    for (auto &s : list)
        s->logoutByUser();
    list.clear();

    const double gib = static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0);
    std::printf("%8s %12s %8s %10s %8s %10s %10s %10s %10s\n", "sessions", "bytes", "wall s", "MiB/s", "CPU s",
                "engine s", "CPU s/GiB", "peak RSS", "sim CPU s");
    std::printf("%8d %12lld %8.1f %10.1f %8.2f %10.2f %10.2f %6ld MiB %10.2f\n", sessions,
                static_cast<long long>(bytes), seconds, gib * 1024.0 / seconds, cpu, engine, gib > 0 ? cpu / gib : 0.0,
                bench::peakRssKiB() / 1024, simCpu);
    std::printf("the machine (all cores, every process) meanwhile: %s\n", qPrintable(machine));
    if (ended != expected || failed != 0)
        std::printf("copies ended %d of %d, %d failed, %d logins failed\n", ended, expected, failed, loginsFailed);
    sim.terminate();
    sim.waitForFinished(10000);
    return ended == expected && failed == 0 ? 0 : 1;
}
