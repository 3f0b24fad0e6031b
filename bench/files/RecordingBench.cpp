// Opening and indexing a one-hour recording of 1 GiB, as the file information command does, and
// how fast the generator serves the simulator's reads. Usage: bench_files [size-in-MiB] [dir]
#include "files/PlayerImageProvider.h"
#include "files/RecordingConversion.h"
#include "files/RecordingReader.h"
#include "files/SyntheticRecording.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <QDir>

#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>

using namespace kestrel::files;

namespace {

// ru_maxrss is the process's peak resident size in KiB on Linux. Because it is a peak over the
// process's whole life, the cold row also includes what the earlier steps used.
long peakRssKiB()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// An offset and length of 0 cover the whole file. DONTNEED asks the kernel to drop its cached
// pages, so the next open reads from disk.
void dropCache(const QString &path)
{
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        ::posix_fadvise(f.handle(), 0, 0, POSIX_FADV_DONTNEED);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A missing argument gives 1024; a non-numeric argument reads as 0.
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    QTemporaryDir dir(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/bench-XXXXXX")
                               : QDir::tempPath() + QStringLiteral("/bench-XXXXXX"));
    RecordingShape shape;
    shape.channels = 16;
    // Shifting by 20 turns MiB into bytes, so 1024 becomes 1 GiB.
    shape.approximateSize = mib << 20;
    shape.event = true;
    shape.eventCameraMask = 0x00FF;
    const SyntheticRecording rec(1, QStringLiteral("bench"), shape);
    std::printf("recording: %llu bytes, %llu frames in %llu index blocks\n", (unsigned long long)rec.size(),
        (unsigned long long)rec.frameCount(), (unsigned long long)rec.blockCount());

    // Generator throughput in the simulator's read size.
    {
        std::vector<std::byte> buffer(262144);
        QElapsedTimer t;
        t.start();
        std::uint64_t done = 0;
        // The last read is shortened to what remains; for example, 1,000,000 bytes gives three
        // full reads and one of 213,568 bytes.
        for (std::uint64_t at = 0; at < rec.size(); at += buffer.size()) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(buffer.size(), rec.size() - at));
            rec.read(at, std::span(buffer).first(n));
            done += n;
        }
        const double s = double(t.nsecsElapsed()) / 1e9;
        std::printf("%-34s %10.3f s %10.1f MB/s\n", "generate (262144-byte reads)", s, double(done) / s / 1e6);
    }

    const QString path = dir.filePath(QStringLiteral("bench.lk3"));
    QString error;
    QElapsedTimer t;
    t.start();
    if (!rec.writeTo(path, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(error));
        return 1;
    }
    std::printf("%-34s %10.3f s\n", "write to disk", double(t.nsecsElapsed()) / 1e9);

    std::printf("\n%-22s %10s %12s %14s\n", "open and index", "time (ms)", "index slots", "peak RSS (MiB)");
    for (const char *mode : { "page cache", "cold (cache dropped)" }) {
        // Only the second mode starts with 'c', so the first pass opens the file while it is still
        // cached from the write.
        if (mode[0] == 'c')
            dropCache(path);
        RecordingReader reader;
        t.restart();
        const auto result = reader.open(path, &error);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (result != RecordingReader::OpenResult::Opened) {
            std::fprintf(stderr, "open failed: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("%-22s %10.1f %12zu %14.1f\n", mode, ms, reader.frames().size() - 1, double(peakRssKiB()) / 1024);
    }
    // Conversion to a self-playing file and back, with a 2 MB stand-in image in front.
    class StandInImage final : public PlayerImageProvider
    {
    public:
        QByteArray playerImage(QString *) const override
        {
            QByteArray image(2'000'000, '\x90');
            image[0] = 'M';
            image[1] = 'Z';
            store32(reinterpret_cast<std::byte *>(image.data()) + 0x1C, std::uint32_t(image.size()), true);
            return image;
        }
    } image;
    std::printf("\n%-22s %10s %12s\n", "conversion", "time (s)", "MB/s");
    const QString exe = dir.filePath(QStringLiteral("bench.exe"));
    const QString back = dir.filePath(QStringLiteral("back.lk3"));
    // The second pass reads the first pass's output, so the two must run in this order.
    for (const auto &[from, to] : { std::pair { path, exe }, std::pair { exe, back } }) {
        RecordingConversion job;
        std::atomic<bool> running { true };
        t.restart();
        if (!job.prepare(from, to, image, &error) || !job.run(running, &error)) {
            std::fprintf(stderr, "conversion failed: %s\n", qPrintable(error));
            return 1;
        }
        const double s = double(t.nsecsElapsed()) / 1e9;
        // Rate is the job's byte total divided by elapsed seconds, in decimal MB.
        std::printf(
            "%-22s %10.2f %12.1f\n", to == exe ? "to self-playing" : "back to plain", s, double(job.total()) / s / 1e6);
    }
    // Slots are frames plus blocks plus one, at 8 bytes each; for example, 100,000 frames and
    // 1,000 blocks give 808,008 bytes.
    std::printf("\nframe table: %.1f MiB (8 bytes per index slot)\n",
        double((rec.frameCount() + rec.blockCount() + 1) * 8) / (1 << 20));
    return 0;
}
