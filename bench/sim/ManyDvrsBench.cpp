// 200 simulated DVRs in one larkspire-sim process, a client logging in and out of them in turn
// (login, information chain, file list, log total, logout) for a while, and the simulator's
// resident memory sampled from /proc as it goes: it must stay flat and every DVR responsive.
//
//   bench_sim_many [seconds=60] [dvrs=200]
#include "BlockingClient.h"

#include "dvr/protocol/FileMessages.h"
#include "dvr/protocol/LivenessBlocks.h"
#include "dvr/protocol/LogMessages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>

using namespace kestrel;
namespace proto = kestrel::dvr::protocol;

namespace {

// Returns the resident set size in KiB from the `VmRSS:` line of /proc/<pid>/status, e.g. `VmRSS:
// 123456 kB` gives 123456. It returns -1 when the file cannot be opened or has no such line.
qint64 rssKiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong();
    return -1;
}

/// One visit: returns false if anything went wrong.
bool visit(quint16 port)
{
    // Every visit opens its own connection and closes it through the client's destructor, so the
    // simulator sees a full session each time.
    sim::bench::BlockingClient c;
    if (!c.connectTo(port) || !c.login("admin", "1234"))
        return false;
    proto::MessageHeader h;
    std::vector<char> p;
    // `h` and `p` are shared by all requests. A request fails on a send or receive error or on any
    // non-zero status.
    auto ask = [&](proto::Command cmd, const QByteArray &payload = {}) {
        return c.send(cmd, payload) && c.receive(h, p) && h.status == 0;
    };
    if (!ask(proto::Command::Information) || !ask(proto::Command::Setup, proto::liveness::encodeSetupRequest(0, c.order())) ||
        !ask(proto::Command::Status) || !ask(proto::Command::FileCount) ||
        !ask(proto::Command::FilePage, proto::FilePageRequest{0, 1024}.encode(c.order())) ||
        !ask(proto::Command::SystemLog, proto::LogRequest{0, 0}.encode(c.order())) ||
        !ask(proto::Command::EventLog, proto::LogRequest{2, 2}.encode(c.order())))
        return false;
    // No reply to the logout is awaited, and its send result is ignored.
    c.send(proto::Command::Logout);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int dvrs = argc > 2 ? std::atoi(argv[2]) : 200;

    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Port 0 lets the simulator pick its ports. It reports them on a line starting with `ports `,
    // which the loop below parses.
    sim.start(QStringLiteral(LARKSPIRE_SIM_PATH), {QStringLiteral("--dvrs"), QString::number(dvrs), QStringLiteral("--port"),
                                                   QStringLiteral("0"), QStringLiteral("--generation"), QStringLiteral("mixed"),
                                                   QStringLiteral("--no-stdin")});
    std::vector<quint16> ports;
    QElapsedTimer startup;
    startup.start();
    // Each wait allows 60 s for more output. The loop stops once a ports line has been parsed or
    // the output stops.
    while (ports.empty() && sim.waitForReadyRead(60000)) {
        while (sim.canReadLine()) {
            const QByteArray line = sim.readLine().trimmed();
            if (line.startsWith("ports "))
                for (const QByteArray &p : line.mid(6).split(' '))
                    ports.push_back(quint16(p.toUInt()));
        }
    }
    if (int(ports.size()) != dvrs) {
        std::fprintf(stderr, "simulator did not start\n");
        return 1;
    }
    const qint64 startupMs = startup.elapsed();

    std::printf("larkspire-sim with %d DVRs (%s), one client visiting them in turn for %d s\n", dvrs,
                "48 files each, generations mixed", seconds);
    std::printf("start-up until listening: %lld ms, RSS after start %lld KiB\n", (long long)startupMs,
                (long long)rssKiB(sim.processId()));

    // Warm-up: one visit to every DVR, so that everything made once is made.
    for (quint16 port : ports)
        if (!visit(port)) {
            std::fprintf(stderr, "visit failed\n");
            return 1;
        }
    // RSS after the warm-up is the baseline, so memory made once per DVR is not counted as growth.
    const qint64 baseline = rssKiB(sim.processId());
    std::printf("%8s %10s %12s %12s %12s %10s\n", "time s", "visits", "p50 ms", "p99 ms", "max ms", "RSS KiB");
    std::printf("%8d %10d %12s %12s %12s %10lld\n", 0, dvrs, "-", "-", "-", (long long)baseline);

    QElapsedTimer total;
    total.start();
    std::vector<double> lat;
    qint64 visits = 0, failures = 0;
    size_t next = 0;
    int reported = 0;
    // A row is printed every tenth of the run, and at most once a second; 60 s gives a row every 6
    // s.
    const int step = std::max(1, seconds / 10);
    qint64 last = baseline;
    while (total.elapsed() < qint64(seconds) * 1000) {
        QElapsedTimer t;
        t.start();
        if (!visit(ports[next]))
            ++failures;
        lat.push_back(double(t.nsecsElapsed()) / 1e6);
        ++visits;
        next = (next + 1) % ports.size();
        // Percentiles cover only the visits since the previous row, because `lat` is cleared after
        // each report. With 1000 samples, p50 is element 500 and p99 is element 990. The times of
        // failed visits are included.
        if (total.elapsed() >= qint64(reported + 1) * step * 1000) {
            ++reported;
            std::sort(lat.begin(), lat.end());
            last = rssKiB(sim.processId());
            std::printf("%8d %10lld %12.2f %12.2f %12.2f %10lld\n", reported * step, (long long)visits,
                        lat[lat.size() / 2], lat[lat.size() * 99 / 100], lat.back(), (long long)last);
            std::fflush(stdout);
            lat.clear();
        }
    }
    // `last` is the most recent sample, so if no row was printed the growth reads 0.
    std::printf("visits %lld, failed %lld, RSS growth after warm-up %+lld KiB\n", (long long)visits, (long long)failures,
                (long long)(last - baseline));
    sim.terminate();
    sim.waitForFinished(10000);
    // Exits with 1 if any visit failed during the timed run.
    return failures == 0 ? 0 : 1;
}
