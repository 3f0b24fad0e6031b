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
#include <thread>

using namespace kestrel;
using namespace kestrel::sim;
namespace proto = kestrel::dvr::protocol;

namespace {

// Every request and every timed step moves this many bytes.
constexpr quint32 Block = 262144;

// Non-positive times, including the -1 returned by a failed run, print as 0.
double gbps(qint64 bytes, qint64 ns)
{
    return ns > 0 ? double(bytes) / double(ns) : 0.0; // bytes per ns = GB/s
}

/// Reads `total` bytes of the open file with `outstanding` requests in flight; returns ns.
qint64 readLoop(bench::BlockingClient &c, quint64 fileSize, qint64 total, int outstanding)
{
    proto::MessageHeader h;
    std::vector<char> payload(Block + 64);
    // Rounded up to whole blocks: 4e9 bytes gives 15,259 requests, which is 4,000,055,296 bytes.
    const qint64 requests = (total + Block - 1) / Block;
    qint64 sent = 0;
    quint64 offset = 0;
    auto next = [&] {
        const quint32 at = quint32(offset);
        // Wrapping modulo the file size minus one block keeps each read inside the file. For the 3
        // GiB file used here, the offset fits the 32-bit request field.
        offset = (offset + Block) % (fileSize - Block);
        ++sent;
        return c.send(proto::Command::ReadFile, proto::ReadRequest{at, Block}.encode(c.order()));
    };
    QElapsedTimer t;
    t.start();
    // Fills the pipe with up to `outstanding` requests before waiting for any reply.
    while (sent < outstanding && sent < requests)
        next();
    for (qint64 received = 0; received < requests; ++received) {
        // A good reply is the block plus 8 more bytes. Each reply received lets one more request
        // go out, which keeps the same number in flight until all are sent.
        if (!c.receive(h, payload) || h.status != 0 || h.length != Block + 8) {
            std::fprintf(stderr, "read failed\n");
            return -1;
        }
        if (sent < requests)
            next();
    }
    return t.nsecsElapsed();
}

/// The floor: the same request/reply loop between two plain sockets, no simulator, no Qt.
qint64 rawLoopback(qint64 total)
{
    // The listener binds port 0, and getsockname writes the chosen port back into `a`, which the
    // client then connects to.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return -1;
    // The server answers every 16-byte request with Block+16 bytes. That matches the total size of
    // a simulator reply: an 8-byte header plus Block+8 payload bytes. The server stops when the
    // client closes.
    std::thread server([listener] {
        const int fd = ::accept(listener, nullptr, nullptr);
        std::vector<char> reply(Block + 16, 'x');
        char request[16];
        for (;;) {
            size_t got = 0;
            while (got < sizeof request) {
                const ssize_t n = ::recv(fd, request + got, sizeof request - got, 0);
                if (n <= 0) {
                    ::close(fd);
                    return;
                }
                got += size_t(n);
            }
            size_t sent = 0;
            while (sent < reply.size()) {
                const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    ::close(fd);
                    return;
                }
                sent += size_t(n);
            }
        }
    });
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    qint64 ns = -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        std::vector<char> buf(Block + 16);
        const char request[16] = {};
        QElapsedTimer t;
        t.start();
        // Uses the same request count as readLoop, so both rows move the same bytes.
        for (qint64 done = 0; done < total; done += Block) {
            ::send(fd, request, sizeof request, MSG_NOSIGNAL);
            size_t got = 0;
            while (got < buf.size()) {
                const ssize_t n = ::recv(fd, buf.data() + got, buf.size() - got, 0);
                if (n <= 0)
                    break;
                got += size_t(n);
            }
        }
        ns = t.nsecsElapsed();
    }
    ::close(fd);
    // Closing the client first makes the server's recv return 0, which ends its thread. Joining
    // before that close would wait forever.
    server.join();
    ::close(listener);
    return ns;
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

    const qint64 rawNs = rawLoopback(total);

    if (!sim.startInThread(QHostAddress(QHostAddress::LocalHost), 0)) {
        std::fprintf(stderr, "cannot start: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    const quint16 port = sim.port(0);
    // The open request carries the file name padded with NUL bytes, or cut, to exactly 16 bytes.
    const QByteArray name = sim.dvr(0).files()[0].name.toLatin1().leftJustified(16, '\0', true);

    std::printf("larkspire-sim throughput, %.1f GB per run, %u-byte read requests, file of %.2f GiB\n", gigabytes,
                Block, double(size) / double(1 << 30));
    std::printf("%-44s %10s %10s\n", "what", "GB/s", "seconds");
    std::printf("%-44s %10.2f %10.2f\n", "generate recording bytes (no socket)", gbps(generated, generateNs),
                double(generateNs) / 1e9);

    // Both socket rows count the rounded-up bytes actually moved, not `total`.
    std::printf("%-44s %10.2f %10.2f\n", "plain sockets, same loop, no simulator", gbps((total + Block - 1) / Block * Block, rawNs),
                double(rawNs) / 1e9);

    for (int outstanding : {1, 2}) {
        // Each run gets a fresh connection and a newly opened file, so the two runs start from the
        // same state.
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
