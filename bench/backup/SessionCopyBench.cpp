// Copy throughput of one backup session (DvrSession: log in, file list, automatic backup of the
// DVR's one recording through the copy worker, 262,144-byte blocks) beside the plain blocking
// request/reply loop of bench/common, both fetching the same recording from a simulated DVR that
// runs on a thread of its own, so the session's engine thread serves the session alone.
//
// Both write into the same directory and count until the data is on disk (fsync / fdatasync).
// Each figure is the best of REPEAT runs, the two taking turns, so that a busy machine disturbs
// the ratio less. CPU is the process's user + system time during a run less the simulator
// thread's, that is the client side alone.
//
//   bench_backup_copy [SIZE_MIB=1024] [DIRECTORY] [REPEAT=3] [both|plain|session]
//
// DIRECTORY defaults to the temporary directory, or /var/tmp when that is held in memory. The
// last argument runs one side only, for profiling one of them.
#include "../common/PlainFileGet.h"
#include "SessionBenchHost.h"

#include "sim/SimulatedDvr.h"
#include "sim/Simulator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace kestrel;

namespace {

constexpr std::uint32_t Block = 262144;

struct Run
{
    double mibPerSecond = -1;
    double cpu = 0;     ///< client CPU seconds
    double setupMs = 0; ///< session: login until the copy started
};

/// CPU seconds of the simulator's thread so far.
double simulatorCpu(sim::Simulator &simulator)
{
    double seconds = 0;
    simulator.invoke([&] { seconds = bench::cpuSeconds(RUSAGE_THREAD); });
    return seconds;
}

Run plainRun(sim::Simulator &simulator, quint16 port, const QByteArray &name, quint64 size, const QString &work)
{
    QTemporaryDir dir(work + QStringLiteral("/plain_XXXXXX"));
    const double sim0 = simulatorCpu(simulator);
    const double cpu0 = bench::cpuSeconds();
    Run r;
    r.mibPerSecond = bench::plainFileGet(port, name, size, Block, dir.filePath(QStringLiteral("copy.lk3")));
    r.cpu = (bench::cpuSeconds() - cpu0) - (simulatorCpu(simulator) - sim0);
    return r;
}

/// One session in a fresh program directory and disk: log in, wait for the automatic backup of
/// the one recording to end, log out.
Run sessionRun(sim::Simulator &simulator, quint16 port, quint64 size, const QString &work)
{
    QTemporaryDir dir(work + QStringLiteral("/session_XXXXXX"));
    bench::SessionHost host(dir.path());
    if (!host.prepare())
        return {};
    const std::optional<int> key = host.addDvr(QStringLiteral("Bench"), port);
    if (!key) {
        std::fprintf(stderr, "cannot add the DVR record\n");
        return {};
    }
    backup::DvrSession session(*key, host.services());
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 copyStartNs = -1;
    int code = -1;
    qint64 bytes = 0;
    QObject::connect(&session, &backup::DvrSession::copyingChanged, &loop, [&](int, bool copying) {
        if (copying && copyStartNs < 0)
            copyStartNs = clock.nsecsElapsed();
    });
    QObject::connect(&session, &backup::DvrSession::copyEnded, &loop, [&](int, int c, qint64 b) {
        code = c;
        bytes = b;
        loop.quit();
    });
    QObject::connect(&session, &backup::DvrSession::loginResult, &loop, [&](int, bool ok, int detail) {
        if (!ok) {
            std::fprintf(stderr, "login failed (%d): %s\n", detail, qPrintable(session.lastError()));
            loop.quit();
        }
    });
    QTimer::singleShot(std::chrono::minutes(10), &loop, &QEventLoop::quit);

    const double sim0 = simulatorCpu(simulator);
    const double cpu0 = bench::cpuSeconds();
    clock.start();
    session.login(false);
    loop.exec();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    Run r;
    r.cpu = (bench::cpuSeconds() - cpu0) - (simulatorCpu(simulator) - sim0);
    r.setupMs = static_cast<double>(copyStartNs) / 1e6;
    session.logoutByUser();

    const QString copy = host.backupDirectory(session.mac6()) + session.mac6() + u'_'
        + (session.dvrFiles().empty() ? QString() : session.dvrFiles().front().name) + QStringLiteral(".lk3");
    if (code != 0 || bytes != static_cast<qint64>(size) || QFileInfo(copy).size() != static_cast<qint64>(size)) {
        std::fprintf(stderr, "session copy failed: code %d, %lld of %llu bytes, local file %lld bytes\n", code,
                     static_cast<long long>(bytes), static_cast<unsigned long long>(size),
                     static_cast<long long>(QFileInfo(copy).size()));
        return r;
    }
    r.mibPerSecond = static_cast<double>(size) / (1024.0 * 1024.0) / seconds;
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 mib = args.size() > 1 ? std::max<qint64>(1, args[1].toLongLong()) : 1024;
    const QString base = bench::benchDirectory(args.size() > 2 ? args[2] : QString());
    const int repeat = args.size() > 3 ? std::max(1, args[3].toInt()) : 3;
    const QString which = args.size() > 4 ? args[4] : QStringLiteral("both");
    const bool runPlain = which != QLatin1String("session");
    const bool runSession = which != QLatin1String("plain");
    QTemporaryDir work(base + QStringLiteral("/bench_backup_copy_XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot create a directory under %s\n", qPrintable(base));
        return 1;
    }

    sim::DvrConfig c;
    c.fileCount = 1;
    c.recordingNow = 0;
    c.minFileSize = mib * 1024 * 1024;
    c.maxFileSize = mib * 1024 * 1024;
    sim::SimulatorConfig cfg;
    cfg.dvrs = {c};
    sim::Simulator simulator(cfg);
    if (!simulator.startInThread(QHostAddress(QHostAddress::LocalHost), 0)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(simulator.errorString()));
        return 1;
    }
    QString name;
    quint64 size = 0;
    simulator.invoke([&] {
        name = simulator.dvr(0).files().front().name;
        size = static_cast<quint64>(simulator.dvr(0).files().front().size);
    });
    const quint16 port = simulator.port(0);
    std::printf("one recording %s of %.1f MiB in %u-byte blocks, into %s, best of %d\n", qPrintable(name),
                static_cast<double>(size) / 1048576.0, Block, qPrintable(work.path()), repeat);
    std::printf("%4s %12s %12s %12s %12s %14s\n", "run", "plain MiB/s", "plain CPU s", "session MiB/s",
                "session CPU s", "session setup");
    Run bestPlain;
    Run bestSession;
    bool failed = false;
    for (int i = 0; i < repeat; ++i) {
        const Run p = runPlain ? plainRun(simulator, port, name.toLatin1(), size, work.path()) : Run{};
        const Run s = runSession ? sessionRun(simulator, port, size, work.path()) : Run{};
        failed = failed || (runPlain && p.mibPerSecond < 0) || (runSession && s.mibPerSecond < 0);
        std::printf("%4d %12.1f %12.2f %12.1f %12.2f %11.1f ms\n", i + 1, p.mibPerSecond, p.cpu, s.mibPerSecond, s.cpu,
                    s.setupMs);
        std::fflush(stdout);
        if (p.mibPerSecond > bestPlain.mibPerSecond)
            bestPlain = p;
        if (s.mibPerSecond > bestSession.mibPerSecond)
            bestSession = s;
    }
    std::printf("\n%10s %12s %14s %8s %12s %14s\n", "size MiB", "plain MiB/s", "session MiB/s", "ratio", "plain CPU s",
                "session CPU s");
    std::printf("%10.0f %12.1f %14.1f %8.2f %12.2f %14.2f\n", static_cast<double>(size) / 1048576.0,
                bestPlain.mibPerSecond, bestSession.mibPerSecond,
                bestPlain.mibPerSecond > 0 ? bestSession.mibPerSecond / bestPlain.mibPerSecond : 0.0, bestPlain.cpu,
                bestSession.cpu);
    simulator.invoke([&] { simulator.stop(); });
    return failed ? 1 : 0;
}
