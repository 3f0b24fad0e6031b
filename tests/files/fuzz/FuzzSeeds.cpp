// Writes the fuzzer's starting corpus: small recordings of many shapes, both byte orders, with and
// without extra data, plain and inside both self-playing containers.
#include "files/RecordingWriter.h"
#include "files/SyntheticRecording.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdio>

using namespace kestrel::files;

namespace {

// A file that cannot be opened is skipped silently, so the remaining seeds are still written.
void save(const QString &dir, const QString &name, std::span<const std::byte> bytes)
{
    QFile f(dir + QLatin1Char('/') + name);
    if (f.open(QIODevice::WriteOnly))
        f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
}

// Wraps a recording in one of two headers that start with MZ. The plain header is 128 bytes and
// stores its own length at 0x1C. The extended header is 96 bytes, stores 96 at 0x2C and 8 at 0x38,
// and is followed after the recording by 8 bytes of 0x42.
std::vector<std::byte> inContainer(std::span<const std::byte> plain, bool extended)
{
    std::vector<std::byte> out(extended ? 96 : 128, std::byte(0));
    out[0] = std::byte('M');
    out[1] = std::byte('Z');
    if (extended) {
        store32(&out[0x1C], 0x77ABBA77, true);
        store32(&out[0x2C], 96, true);
        store32(&out[0x38], 8, true);
    } else {
        store32(&out[0x1C], 128, true);
    }
    out.insert(out.end(), plain.begin(), plain.end());
    if (extended)
        out.insert(out.end(), 8, std::byte(0x42));
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    int n = 0;
    // Twelve shapes with 1 to 12 channels and sizes from 4096 to 31,596 bytes; for example, i = 5
    // gives 6 channels, first second 485 and last second 2455.
    for (int i = 0; i < 12; ++i) {
        RecordingShape shape;
        shape.littleEndian = i % 2;
        shape.channels = 1 + i % 16;
        shape.approximateSize = 4096 + std::uint64_t(i) * 2500;
        shape.extraData = i % 3 == 0;
        shape.event = i % 4 == 1;
        shape.eventCameraMask = 0xFFFF;
        shape.firstSecond = i * 97 % 1800;
        shape.lastSecond = 1800 + i * 131 % 1799;
        const SyntheticRecording rec(std::uint64_t(i), QStringLiteral("seed%1").arg(i), shape);
        std::vector<std::byte> bytes(rec.size());
        rec.read(0, bytes);
        save(dir, QStringLiteral("synthetic-%1.lk3").arg(n++), bytes);
        // The first four recordings are also saved in a container, the extended one for odd i.
        if (i < 4)
            save(dir, QStringLiteral("container-%1.exe").arg(n++), inContainer(bytes, i % 2));
    }
    // Blocks the DVR wrote before the hour began, which the reader rebases.
    RecordingHeader header;
    RecordingWriter w(header);
    const IndexSlot early[] = { { 0x00, 10, 8 }, { 0x21, 200, 8 }, { 0x80, 50, 4 } };
    const IndexSlot late[] = { { 0x01, 0, 8 }, { 0xD0, 10, 4 }, { 0xB2, 12, 4 } };
    w.addRawChunk(early, 3500);
    w.addRawChunk(late, 5);
    w.setExtraData(12);
    save(dir, QStringLiteral("rebased.lk3"), w.bytes());
    // n counts the 12 synthetic files and the 4 container files, 16 in all; one is added for the
    // rebased file.
    std::printf("%d seeds in %s\n", n + 1, argv[1]);
    return 0;
}
