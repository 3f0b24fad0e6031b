// Throughput of fetching one large recording from the simulator: the kestrel-dvr "get" path
// (DvrClient on an event loop, one block outstanding, file writes) beside the same request/reply
// loop written as plainly as possible (blocking socket, no framework). Both write into the same
// directory. Each figure is the best of REPEAT runs, the two loops taking turns, so that a busy
// machine disturbs the ratio less. Usage: bench_dvr_get [SIZE_MIB] [DIRECTORY] [REPEAT]
#include "dvr/DvrTool.h"
#include "dvr/protocol/FileMessages.h"
#include "dvr/protocol/LoginRequest.h"
#include "dvr/protocol/MessageHeader.h"
#include "sim/SimulatedDvr.h"
#include "sim/Simulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kestrel;
namespace proto = kestrel::dvr::protocol;

namespace {

bool sendAll(int fd, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const auto n = ::send(fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), 0);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

bool recvAll(int fd, char *out, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const auto n = ::recv(fd, out + got, size - got, 0);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

/// One reply: header, then the payload into `payload` (resized).
bool readReply(int fd, proto::ByteOrder order, proto::MessageHeader *h, std::vector<char> &payload)
{
    char header[8];
    if (!recvAll(fd, header, 8))
        return false;
    *h = proto::MessageHeader::decode(header, order);
    payload.resize(h->length);
    return recvAll(fd, payload.data(), h->length);
}

/// The plain loop: blocking socket, one outstanding request, write() of each block.
double baseline(quint16 port, const QByteArray &name, quint64 size, std::uint32_t block, const QString &path)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return -1;
    QElapsedTimer clock;
    clock.start();
    proto::MessageHeader h;
    std::vector<char> payload;
    sendAll(fd,
        proto::encodeMessage(
            proto::Command::Login, proto::LoginRequest { "admin", "1234" }.encode(), proto::ByteOrder::Big));
    if (!readReply(fd, proto::ByteOrder::Big, &h, payload) || h.status != 0)
        return -1;
    const auto login
        = proto::DvrLoginInfo::decode(QByteArrayView(payload.data(), static_cast<qsizetype>(payload.size())));
    const auto order = login.byteOrder();
    sendAll(fd, proto::encodeMessage(proto::Command::OpenFile, proto::OpenFileRequest { name }.encode(), order));
    if (!readReply(fd, order, &h, payload) || h.status != 0)
        return -1;
    const int out = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    quint64 offset = 0;
    while (offset < size) {
        const auto want = static_cast<std::uint32_t>(std::min<quint64>(block, size - offset));
        sendAll(fd,
            proto::encodeMessage(proto::Command::ReadFile,
                proto::ReadRequest { static_cast<std::uint32_t>(offset), want }.encode(order), order));
        if (!readReply(fd, order, &h, payload) || h.status != 0 || payload.size() < 8)
            return -1;
        const size_t n = payload.size() - 8;
        if (::write(out, payload.data() + 8, n) != static_cast<ssize_t>(n))
            return -1;
        offset += n;
    }
    ::fsync(out);
    ::close(out);
    ::close(fd);
    return static_cast<double>(size) / (1024.0 * 1024.0) / (static_cast<double>(clock.nsecsElapsed()) / 1e9);
}

/// The product's path: the kestrel-dvr command's "get" (log in, list, open, block loop, writes).
double product(quint16 port, const QString &name, quint64 size, std::uint32_t block, const QString &path)
{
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
    QFile::remove(path);
    QElapsedTimer clock;
    clock.start();
    const int rc
        = tool.run({ QStringLiteral("--user=admin"), QStringLiteral("get"), QStringLiteral("127.0.0.1:%1").arg(port),
            name, QStringLiteral("-o"), path, QStringLiteral("--block=%1").arg(block) });
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    // The same durability as the baseline: the data is on disk when the time is taken.
    if (int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY); fd >= 0) {
        QElapsedTimer sync;
        sync.start();
        ::fsync(fd);
        ::close(fd);
        if (rc != 0)
            return -1;
        return static_cast<double>(size) / (1024.0 * 1024.0)
            / (seconds + static_cast<double>(sync.nsecsElapsed()) / 1e9);
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 mib = args.size() > 1 ? args[1].toLongLong() : 1024;
    const QString base = args.size() > 2 ? args[2] : QDir::tempPath();
    const int repeat = args.size() > 3 ? std::max(1, args[3].toInt()) : 3;
    QTemporaryDir dir(base + QStringLiteral("/bench_dvr_XXXXXX"));

    sim::DvrConfig c;
    c.fileCount = 1;
    c.recordingNow = 0;
    c.minFileSize = mib * 1024 * 1024;
    c.maxFileSize = mib * 1024 * 1024;
    sim::SimulatorConfig cfg;
    cfg.dvrs = { c };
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
    std::printf("file %s, %.1f MiB, into %s\n", qPrintable(name), static_cast<double>(size) / 1048576.0,
        qPrintable(dir.path()));
    std::printf("%10s %16s %16s %8s\n", "block", "kestrel-dvr MB/s", "baseline MB/s", "ratio");
    for (std::uint32_t block : { 12288u, 61440u, 262144u }) {
        const QString path = dir.filePath(QStringLiteral("copy"));
        double b = 0;
        double p = 0;
        for (int i = 0; i < repeat; ++i) {
            b = std::max(b, baseline(port, name.toLatin1(), size, block, path));
            p = std::max(p, product(port, name, size, block, path));
        }
        std::printf("%10u %16.1f %16.1f %8.2f\n", block, p, b, b > 0 ? p / b : 0.0);
        std::fflush(stdout);
        QFile::remove(path);
    }
    simulator.invoke([&] { simulator.stop(); });
    return 0;
}
