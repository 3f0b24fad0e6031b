// Copy throughput of one backup session (DvrSession: log in, file list, automatic backup of the
// DVR's one recording through the copy worker, 262,144-byte blocks) beside the plain blocking
// request/reply loop of bench/common, both fetching the same recording from a simulated DVR that
// runs on a thread of its own, so the session's engine thread serves the session alone.
//
// Both write into the same directory and count until the data is on disk (fsync / fdatasync); each
// run's copy is removed just before the next run starts its clock.
// Each figure is the best of REPEAT runs, the sides taking turns, so that a busy machine disturbs
// the ratio less. CPU is the process's user + system time during a run less the simulator
// thread's, that is the client side alone.
//
// Variations of the plain loop show where the session's time goes: hashing each block with
// SHA-256 after writing it (as the copy worker does); the same asking for the next block before
// writing and hashing the one that arrived (still one request outstanding); and the write and
// hash handed to a second thread that the loop waits for (the worker's hand-off, without Qt).
//
//   bench_backup_copy [SIZE_MIB=1024] [DIRECTORY] [REPEAT=3] [all|both|plain|session|sizes]
//
// DIRECTORY defaults to the temporary directory, or /var/tmp when that is held in memory. The
// last argument chooses what runs: all (default), both (plain and session without the
// variations), or one side alone, for profiling it; `sizes` runs the plain loop, one session and
// the kestrel-dvr "get" at each of the eight block sizes a DVR can be set to and prints both
// ratios to the plain loop per size.
#include "../common/OneRecordingDvr.h"
#include "../common/PlainFileGet.h"
#include "SessionBenchHost.h"

#include "directory/SettingWords.h"
#include "dvr/DvrTool.h"
#include "sim/SimulatedDvr.h"
#include "sim/Simulator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

using namespace kestrel;

namespace {

constexpr std::uint32_t Block = 262144;

struct Run
{
    double mibPerSecond = -1;
    double cpu = 0;     ///< client CPU seconds
    double setupMs = 0; ///< session: login until the copy started
};

/// The output of the run before, removed only when the next run is about to start its clock: the
/// memory the kernel frees with a deleted copy is handed to the next copy's page cache, and how
/// much that costs depends on how long ago it was freed (a virtual machine may give freed memory
/// back to its host). Removing it at the same moment before every run keeps the sides comparable.
class Outputs
{
public:
    ~Outputs() { removePrevious(); }
    /// A new directory for one run's output, kept until removePrevious() after the next run.
    QString next(const QString &work, const QString &pattern)
    {
        QTemporaryDir dir(work + u'/' + pattern);
        dir.setAutoRemove(false);
        m_pending.push_back(dir.path());
        return dir.path();
    }
    /// Removes every output but the newest (the one about to be written).
    void removePrevious()
    {
        while (m_pending.size() > 1 || (m_pending.size() == 1 && m_final)) {
            QDir(m_pending.front()).removeRecursively();
            m_pending.erase(m_pending.begin());
        }
    }
    void finish()
    {
        m_final = true;
        removePrevious();
    }

private:
    std::vector<QString> m_pending;
    bool m_final = false;
};

/// CPU seconds of the simulator's thread so far.
double simulatorCpu(sim::Simulator &simulator)
{
    double seconds = 0;
    simulator.invoke([&] { seconds = bench::cpuSeconds(RUSAGE_THREAD); });
    return seconds;
}

/// SHA-256 of the blocks, with the library and call the copy worker uses.
class BlockHash
{
public:
    BlockHash()
        : m_ctx(EVP_MD_CTX_new())
    {
        EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr);
    }
    ~BlockHash() { EVP_MD_CTX_free(m_ctx); }
    BlockHash(const BlockHash &) = delete;
    BlockHash &operator=(const BlockHash &) = delete;
    void add(const char *data, size_t size) { EVP_DigestUpdate(m_ctx, data, size); }

private:
    EVP_MD_CTX *m_ctx;
};

/// A second thread that writes and hashes each block while the loop waits for it: the hand-off
/// of the session's copy worker (a condition variable one way, a wake-up back) without Qt.
class HandOffWriter
{
public:
    HandOffWriter()
        : m_thread([this] { run(); })
    {
    }
    ~HandOffWriter()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    HandOffWriter(const HandOffWriter &) = delete;
    HandOffWriter &operator=(const HandOffWriter &) = delete;

    /// Hands one block over and waits until it is written and hashed.
    bool write(int fd, const char *data, size_t size)
    {
        std::unique_lock lock(m_mutex);
        m_fd = fd;
        m_data = data;
        m_size = size;
        m_pending = true;
        m_wake.notify_all();
        m_wake.wait(lock, [this] { return !m_pending; });
        return m_ok;
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_quit || m_pending; });
            if (!m_pending)
                return;
            const int fd = m_fd;
            const char *data = m_data;
            const size_t size = m_size;
            lock.unlock();
            const bool ok = ::write(fd, data, size) == static_cast<ssize_t>(size);
            m_hash.add(data, size);
            lock.lock();
            m_ok = ok;
            m_pending = false;
            m_wake.notify_all();
        }
    }

    BlockHash m_hash;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    bool m_pending = false;
    bool m_ok = false;
    int m_fd = -1;
    const char *m_data = nullptr;
    size_t m_size = 0;
    std::thread m_thread; // last: starts once everything above exists
};

enum class Variant { Plain, PlainHash, PlainHashAhead, PlainHashWorker };

Run plainRun(sim::Simulator &simulator, quint16 port, const QByteArray &name, quint64 size, Outputs &outputs,
             const QString &work, Variant variant = Variant::Plain, std::uint32_t block = Block)
{
    BlockHash hash;
    std::optional<HandOffWriter> worker;
    bench::PlainGetOptions options;
    if (variant == Variant::PlainHash || variant == Variant::PlainHashAhead)
        options.afterWrite = [&hash](const char *data, size_t n) { hash.add(data, n); };
    options.requestAhead = variant == Variant::PlainHashAhead;
    if (variant == Variant::PlainHashWorker) {
        worker.emplace();
        options.write = [&worker](int fd, const char *data, size_t n) { return worker->write(fd, data, n); };
    }
    const QDir dir(outputs.next(work, QStringLiteral("plain_XXXXXX")));
    outputs.removePrevious();
    const double sim0 = simulatorCpu(simulator);
    const double cpu0 = bench::cpuSeconds();
    Run r;
    r.mibPerSecond = bench::plainFileGet(port, name, size, block, dir.filePath(QStringLiteral("copy.lk3")), options);
    r.cpu = (bench::cpuSeconds() - cpu0) - (simulatorCpu(simulator) - sim0);
    return r;
}

/// One session in a fresh program directory and disk: log in, wait for the automatic backup of
/// the one recording to end, log out.
Run sessionRun(sim::Simulator &simulator, quint16 port, quint64 size, Outputs &outputs, const QString &work,
               int blockIndex = 0)
{
    bench::SessionHost host(outputs.next(work, QStringLiteral("session_XXXXXX")));
    if (!host.prepare())
        return {};
    const std::optional<int> key = host.addDvr(QStringLiteral("Bench"), port, blockIndex);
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

    outputs.removePrevious();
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

/// The kestrel-dvr "get" of the same recording (log in, list, open, block loop, writes), until the
/// data is on the disk.
Run getRun(sim::Simulator &simulator, quint16 port, const QString &name, quint64 size, Outputs &outputs,
           const QString &work, std::uint32_t block)
{
    const QString path = QDir(outputs.next(work, QStringLiteral("get_XXXXXX"))).filePath(QStringLiteral("copy.lk3"));
    QString outText;
    QString errText;
    QTextStream o(&outText);
    QTextStream e(&errText);
    dvr::DvrTool::Io io;
    io.out = &o;
    io.err = &e;
    io.hasPasswordInEnvironment = true;
    io.passwordFromEnvironment = "1234";
    dvr::DvrTool tool(io, core::Settings::defaults());
    outputs.removePrevious();
    const double sim0 = simulatorCpu(simulator);
    const double cpu0 = bench::cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    const int rc = tool.run({QStringLiteral("--user=admin"), QStringLiteral("get"),
                             QStringLiteral("127.0.0.1:%1").arg(port), name, QStringLiteral("-o"), path,
                             QStringLiteral("--block=%1").arg(block)});
    Run r;
    if (rc == 0) {
        if (const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY); fd >= 0) {
            ::fdatasync(fd);
            ::close(fd);
        }
    }
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    r.cpu = (bench::cpuSeconds() - cpu0) - (simulatorCpu(simulator) - sim0);
    if (rc != 0 || QFileInfo(path).size() != static_cast<qint64>(size)) {
        std::fprintf(stderr, "kestrel-dvr get failed (%d): %s\n", rc, qPrintable(errText));
        return r;
    }
    r.mibPerSecond = static_cast<double>(size) / (1024.0 * 1024.0) / seconds;
    return r;
}

/// The eight block sizes: plain loop, one session and kestrel-dvr get, best of `repeat` each.
int runSizes(sim::Simulator &simulator, quint16 port, const QString &name, quint64 size, const QString &work,
             int repeat)
{
    std::printf("one recording %s of %.1f MiB, into %s, best of %d, the three sides taking turns\n",
                qPrintable(name), static_cast<double>(size) / 1048576.0, qPrintable(work), repeat);
    std::printf("%8s %12s %14s %10s %10s %10s %10s %10s\n", "block", "plain MiB/s", "session MiB/s", "get MiB/s",
                "session", "get", "sess CPU s", "get CPU s");
    Outputs outputs;
    bool failed = false;
    const bench::MachineTimes machine0 = bench::MachineTimes::now();
    for (std::size_t index = 0; index < directory::words::BlockSizes.size(); ++index) {
        const auto block = static_cast<std::uint32_t>(directory::words::BlockSizes[index]);
        Run plain, session, get;
        for (int i = 0; i < repeat; ++i) {
            const Run p = plainRun(simulator, port, name.toLatin1(), size, outputs, work, Variant::Plain, block);
            const Run s = sessionRun(simulator, port, size, outputs, work, static_cast<int>(index));
            const Run g = getRun(simulator, port, name, size, outputs, work, block);
            failed = failed || p.mibPerSecond < 0 || s.mibPerSecond < 0 || g.mibPerSecond < 0;
            if (p.mibPerSecond > plain.mibPerSecond)
                plain = p;
            if (s.mibPerSecond > session.mibPerSecond)
                session = s;
            if (g.mibPerSecond > get.mibPerSecond)
                get = g;
        }
        const auto ratio = [&](const Run &r) { return plain.mibPerSecond > 0 ? r.mibPerSecond / plain.mibPerSecond : 0.0; };
        std::printf("%8u %12.1f %14.1f %10.1f %10.2f %10.2f %10.2f %10.2f\n", block, plain.mibPerSecond,
                    session.mibPerSecond, get.mibPerSecond, ratio(session), ratio(get), session.cpu, get.cpu);
        std::fflush(stdout);
    }
    outputs.finish();
    std::printf("ratios: side / plain loop, best runs; the machine (all cores, every process) meanwhile: %s\n",
                qPrintable(bench::MachineTimes::now().sharesSince(machine0)));
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 mib = args.size() > 1 ? std::max<qint64>(1, args[1].toLongLong()) : 1024;
    const QString base = bench::benchDirectory(args.size() > 2 ? args[2] : QString());
    const int repeat = args.size() > 3 ? std::max(1, args[3].toInt()) : 3;
    const QString which = args.size() > 4 ? args[4] : QStringLiteral("all");
    const bool runPlain = which != QLatin1String("session");
    const bool runSession = which != QLatin1String("plain");
    const bool runVariants = which == QLatin1String("all");
    QTemporaryDir work(base + QStringLiteral("/bench_backup_copy_XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot create a directory under %s\n", qPrintable(base));
        return 1;
    }

    bench::OneRecordingDvr source(mib);
    if (!source.start())
        return 1;
    sim::Simulator &simulator = source.simulator();
    const QString name = source.name();
    const quint64 size = source.size();
    const quint16 port = source.port();
    if (which == QLatin1String("sizes"))
        return runSizes(simulator, port, name, size, work.path(), repeat);
    std::printf("one recording %s of %.1f MiB in %u-byte blocks, into %s, best of %d\n", qPrintable(name),
                static_cast<double>(size) / 1048576.0, Block, qPrintable(work.path()), repeat);
    constexpr int Sides = 5;
    constexpr int SessionSide = Sides - 1;
    const char *labels[Sides] = {"plain loop", "plain + SHA-256 of each block after its write",
                                 "the same, next block requested before the write",
                                 "plain + write and SHA-256 handed to a worker thread", "session"};
    std::printf("%4s %8s %8s %8s %8s %8s  (MiB/s: plain, +hash, +ahead, +worker, session)\n", "run", "plain",
                "+hash", "+ahead", "+worker", "session");
    Run best[Sides];
    Outputs outputs;
    bool failed = false;
    const bench::MachineTimes machine0 = bench::MachineTimes::now();
    for (int i = 0; i < repeat; ++i) {
        Run runs[Sides];
        for (int side = 0; side < Sides; ++side) {
            const bool wanted = side == 0 ? runPlain : side == SessionSide ? runSession : runVariants;
            if (!wanted)
                continue;
            runs[side] = side == SessionSide
                ? sessionRun(simulator, port, size, outputs, work.path())
                : plainRun(simulator, port, name.toLatin1(), size, outputs, work.path(), static_cast<Variant>(side));
            failed = failed || runs[side].mibPerSecond < 0;
            if (runs[side].mibPerSecond > best[side].mibPerSecond)
                best[side] = runs[side];
        }
        std::printf("%4d %8.1f %8.1f %8.1f %8.1f %8.1f  (session setup %.1f ms)\n", i + 1, runs[0].mibPerSecond,
                    runs[1].mibPerSecond, runs[2].mibPerSecond, runs[3].mibPerSecond, runs[SessionSide].mibPerSecond,
                    runs[SessionSide].setupMs);
        std::fflush(stdout);
    }
    outputs.finish();
    std::printf("the machine (all cores, every process) meanwhile: %s\n",
                qPrintable(bench::MachineTimes::now().sharesSince(machine0)));
    const auto ratio = [&](int side) {
        return best[0].mibPerSecond > 0 ? best[side].mibPerSecond / best[0].mibPerSecond : 0.0;
    };
    std::printf("\n%10s %12s %14s %8s %12s %14s\n", "size MiB", "plain MiB/s", "session MiB/s", "ratio", "plain CPU s",
                "session CPU s");
    std::printf("%10.0f %12.1f %14.1f %8.2f %12.2f %14.2f\n", static_cast<double>(size) / 1048576.0,
                best[0].mibPerSecond, best[SessionSide].mibPerSecond, ratio(SessionSide), best[0].cpu,
                best[SessionSide].cpu);
    if (runVariants) {
        std::printf("\n%-52s %10s %8s %8s\n", "best of each (CPU of that run)", "MiB/s", "ratio", "CPU s");
        for (int side = 0; side < Sides; ++side)
            std::printf("%-52s %10.1f %8.2f %8.2f\n", labels[side], best[side].mibPerSecond, ratio(side),
                        best[side].cpu);
    }
    return failed ? 1 : 0;
}
