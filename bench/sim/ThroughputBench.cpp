// How fast one simulated DVR serves a file: a loop of 262,144-byte read requests on loopback,
// one outstanding at a time as the product's copy does, and two outstanding. Also measures the
// parts of the hot path alone (generating the bytes, the kernel's loopback copy) to show where the
// time goes. The simulator runs on its own thread; the client is this thread.
//
//   bench_sim_throughput [gigabytes=4]
#include "BlockingClient.h"

#include "dvr/protocol/FileMessages.h"
#include "files/SyntheticRecording.h"
#include "sim/SimulatedDvr.h"
#include "sim/Simulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace kestrel;
using namespace kestrel::sim;
namespace proto = kestrel::dvr::protocol;

namespace {

constexpr quint32 Block = 262144;

double gbps(qint64 bytes, qint64 ns)
{
    return ns > 0 ? double(bytes) / double(ns) : 0.0; // bytes per ns = GB/s
}

/// Reads `total` bytes of the open file with `outstanding` requests in flight; returns ns.
qint64 readLoop(bench::BlockingClient &c, quint64 fileSize, qint64 total, int outstanding)
{
    proto::MessageHeader h;
    std::vector<char> payload(Block + 64);
    const qint64 requests = (total + Block - 1) / Block;
    qint64 sent = 0;
    quint64 offset = 0;
    auto next = [&] {
        const quint32 at = quint32(offset);
        offset = (offset + Block) % (fileSize - Block);
        ++sent;
        return c.send(proto::Command::ReadFile, proto::ReadRequest{at, Block}.encode(c.order()));
    };
    QElapsedTimer t;
    t.start();
    while (sent < outstanding && sent < requests)
        next();
    for (qint64 received = 0; received < requests; ++received) {
        if (!c.receive(h, payload) || h.status != 0 || h.length != Block + 8) {
            std::fprintf(stderr, "read failed\n");
            return -1;
        }
        if (sent < requests)
            next();
    }
    return t.nsecsElapsed();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double gigabytes = argc > 1 ? std::atof(argv[1]) : 4.0;
    const qint64 total = qint64(gigabytes * 1e9);

    DvrConfig cfg;
    cfg.fileCount = 2;
    cfg.recordingNow = 0;
    cfg.minFileSize = 3LL << 30; // a 3 GiB recording
    cfg.maxFileSize = 3LL << 30;
    SimulatorConfig sc;
    sc.dvrs = {cfg};
    Simulator sim(sc);

    // The parts alone.
    const files::SyntheticRecording &rec = sim.dvr(0).recording(sim.dvr(0).files()[0].name);
    const quint64 size = rec.size();
    std::vector<std::byte> buf(Block);
    QElapsedTimer t;
    t.start();
    qint64 generated = 0;
    for (quint64 off = 0; generated < total; off = (off + Block) % (size - Block)) {
        rec.read(off, buf);
        generated += Block;
    }
    const qint64 generateNs = t.nsecsElapsed();

    if (!sim.startInThread(QHostAddress(QHostAddress::LocalHost), 0)) {
        std::fprintf(stderr, "cannot start: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    const quint16 port = sim.port(0);
    const QByteArray name = sim.dvr(0).files()[0].name.toLatin1().leftJustified(16, '\0', true);

    std::printf("larkspire-sim throughput, %.1f GB per run, %u-byte read requests, file of %.2f GiB\n", gigabytes,
                Block, double(size) / double(1 << 30));
    std::printf("%-44s %10s %10s\n", "what", "GB/s", "seconds");
    std::printf("%-44s %10.2f %10.2f\n", "generate recording bytes (no socket)", gbps(generated, generateNs),
                double(generateNs) / 1e9);

    for (int outstanding : {1, 2}) {
        bench::BlockingClient c;
        if (!c.connectTo(port) || !c.login("admin", "1234")) {
            std::fprintf(stderr, "login failed\n");
            return 1;
        }
        c.send(proto::Command::OpenFile, name);
        proto::MessageHeader h;
        std::vector<char> p;
        if (!c.receive(h, p) || h.status != 0) {
            std::fprintf(stderr, "open failed\n");
            return 1;
        }
        const qint64 ns = readLoop(c, size, total, outstanding);
        if (ns < 0)
            return 1;
        char what[64];
        std::snprintf(what, sizeof what, "served on loopback, %d request%s in flight", outstanding,
                      outstanding == 1 ? "" : "s");
        std::printf("%-44s %10.2f %10.2f\n", what, gbps((total + Block - 1) / Block * Block, ns), double(ns) / 1e9);
    }
    return 0;
}
