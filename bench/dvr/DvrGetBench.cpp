// Throughput of fetching one large recording from the simulator: the kestrel-dvr "get" path
// (DvrClient on an event loop, one block outstanding, file writes) beside the same request/reply
// loop written as plainly as possible (blocking socket, no framework). Both write into the same
// directory. Each figure is the best of REPEAT runs, the two loops taking turns, so that a busy
// machine disturbs the ratio less. The plain loop is shared with bench/backup (bench/common).
// Usage: bench_dvr_get [SIZE_MIB] [DIRECTORY] [REPEAT]
#include "../common/OneRecordingDvr.h"
#include "../common/PlainFileGet.h"
#include "dvr/DvrTool.h"
#include "sim/SimulatedDvr.h"
#include "sim/Simulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

using namespace kestrel;

namespace {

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

    bench::OneRecordingDvr source(mib);
    if (!source.start())
        return 1;
    const QString name = source.name();
    const quint64 size = source.size();
    const quint16 port = source.port();
    std::printf("file %s, %.1f MiB, into %s\n", qPrintable(name), static_cast<double>(size) / 1048576.0,
        qPrintable(dir.path()));
    std::printf("%10s %16s %16s %8s\n", "block", "kestrel-dvr MB/s", "baseline MB/s", "ratio");
    // The eight block sizes a DVR's copies can be set to.
    for (std::uint32_t block : { 262144u, 131072u, 61440u, 53248u, 40960u, 32768u, 20480u, 12288u }) {
        const QString path = dir.filePath(QStringLiteral("copy"));
        double b = 0;
        double p = 0;
        for (int i = 0; i < repeat; ++i) {
            b = std::max(b, bench::plainFileGet(port, name.toLatin1(), size, block, path));
            p = std::max(p, product(port, name, size, block, path));
        }
        std::printf("%10u %16.1f %16.1f %8.2f\n", block, p, b, b > 0 ? p / b : 0.0);
        std::fflush(stdout);
        QFile::remove(path);
    }
    return 0;
}
