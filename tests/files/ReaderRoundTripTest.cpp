// Recordings made by the generator and read back by the reader give back what was generated,
// over many shapes; and the generator serves the same bytes whichever way a file is cut into reads.
#include "files/MemoryRecordingSource.h"
#include "files/RecordingReader.h"
#include "files/SyntheticRecording.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace kestrel::files {
namespace {

// Tallies the generator's own frame list so the reader's summary can be compared field by field.
// The arrays are indexed by the low four bits of a frame type, which gives 16 channels.
struct Expected
{
    // Per-channel frame counts for video, audio and auxiliary frames; data frames carry no channel
    // and are counted once in data.
    std::array<std::uint64_t, 16> video {}, audio {}, aux {};
    std::uint64_t data = 0, frames = 0;
    // One bit per channel for each 30-second column: 15 bytes hold 120 bits, which covers one
    // hour, and 16 channels take 240 bytes.
    std::array<std::uint8_t, 240> recorded {}, event {};
    std::uint16_t videoMask = 0, audioMask = 0;
    // Both stay -1 until the first frame is seen, so a recording with no frames leaves them at -1.
    int first = -1, last = -1;
    // Every frame in generation order, matched one by one against the reader's frame table.
    std::vector<SyntheticFrame> list;
};

// Worked out from the generator's frame list alone, independently of the reader's index walk.
Expected expectationOf(const SyntheticRecording &rec)
{
    Expected e;
    rec.forEachFrame([&](const SyntheticFrame &f) {
        e.list.push_back(f);
        ++e.frames;
        if (e.first < 0)
            e.first = f.time;
        e.last = f.time;
        // The channel number, 0 to 15, taken the same way whatever the frame kind.
        const int low = f.type & 0xF;
        switch (frametype::kindOf(f.type)) {
        case FrameKind::Video: {
            ++e.video[low];
            e.videoMask |= std::uint16_t(1 << low);
            // Worked example: a video frame on channel 2 at second 95 falls in column 3, so byte
            // 2*15 + 0 = 30 gets bit 3. Second 3599 gives column 119, which is byte 44, bit 7.
            const int column = f.time / 30;
            e.recorded[std::size_t(low * 15 + column / 8)] |= std::uint8_t(1 << (column % 8));
            // Event video also sets its recorded bit above, so the event bits are always a subset
            // of the recorded bits.
            if (frametype::isEventVideo(f.type))
                e.event[std::size_t(low * 15 + column / 8)] |= std::uint8_t(1 << (column % 8));
            break;
        }
        case FrameKind::Audio:
            ++e.audio[low];
            e.audioMask |= std::uint16_t(1 << low);
            break;
        case FrameKind::Auxiliary:
            ++e.aux[low];
            break;
        case FrameKind::Data:
            ++e.data;
            break;
        }
    });
    return e;
}

// One read over the whole length, used as the reference copy that partial reads and the reader are
// compared against.
std::vector<std::byte> wholeFile(const SyntheticRecording &rec)
{
    std::vector<std::byte> bytes(rec.size());
    rec.read(0, bytes);
    return bytes;
}

TEST(RecordingRoundTrip, ReaderGivesBackWhatTheGeneratorWrote)
{
    // A fixed seed makes every shape, and so every failure, repeat from one run to the next.
    std::mt19937_64 random(20070301);
    int shapes = 0;
    // 4 channel counts times 2 byte orders times 6 variants give 48 shapes.
    for (int channels : { 1, 4, 8, 16 }) {
        for (bool littleEndian : { false, true }) {
            for (int variant = 0; variant < 6; ++variant) {
                RecordingShape shape;
                shape.channels = channels;
                shape.littleEndian = littleEndian;
                shape.systemId = 3 + int(random() % 12);
                shape.mac = { std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random()) };
                shape.date = QDate(2000 + int(random() % 40), 1 + int(random() % 12), 1 + int(random() % 28));
                shape.hour = int(random() % 24);
                // Variant 0 spans the full hour, 0 to 3599. The others start anywhere and end at
                // or after the start but before 3600; a start of 3000, for example, gives an end
                // from 3000 to 3599.
                shape.firstSecond = variant == 0 ? 0 : int(random() % 3600);
                shape.lastSecond = variant == 0 ? 3599 : shape.firstSecond + int(random() % (3600 - shape.firstSecond));
                // Variants 0 to 2 stay under about 204 KB and variants 3 to 5 go up to about 2 MB,
                // so both small and larger files occur.
                shape.approximateSize = 4096 + random() % (variant < 3 ? 200'000 : 2'000'000);
                // Odd variants record events and variants 2 and 5 add extra data, so all four
                // combinations of the two flags appear across the six variants.
                shape.event = variant % 2 == 1;
                shape.eventCameraMask = std::uint16_t(random());
                shape.extraData = variant % 3 == 2;
                // The name reaches the file as its system name, which is checked against
                // info.systemName below.
                const QString name = QStringLiteral("shape-%1").arg(shapes++);
                const SyntheticRecording rec(random(), name, shape);
                // Every failure below names the shape it came from.
                SCOPED_TRACE(name.toStdString());

                const std::vector<std::byte> bytes = wholeFile(rec);
                const MemoryRecordingSource source(bytes);
                RecordingReader reader;
                QString reason;
                // An ASSERT here ends the whole test, so once one shape fails to load, the
                // remaining shapes are not tried.
                ASSERT_TRUE(reader.load(source, &reason)) << reason.toStdString();
                const FileInformation &info = reader.information();
                const Expected e = expectationOf(rec);

                EXPECT_EQ(info.channelCount, channels);
                EXPECT_EQ(info.systemId, shape.systemId);
                // The shape supplies only three MAC bytes; they land in the last three of the six
                // bytes the reader reports.
                EXPECT_EQ(info.mac[3], shape.mac[0]);
                EXPECT_EQ(info.mac[5], shape.mac[2]);
                EXPECT_EQ(info.year, shape.date.year());
                EXPECT_EQ(info.month, shape.date.month());
                EXPECT_EQ(info.day, shape.date.day());
                EXPECT_EQ(info.hour, shape.hour);
                EXPECT_EQ(info.systemName, name);
                EXPECT_EQ(info.littleEndian, littleEndian);
                EXPECT_EQ(info.extraDataSize, rec.extraDataSize());
                // Both pairs must agree: the generator's first and last frames fall exactly on the
                // shape's first and last seconds, and the reader reports those values.
                EXPECT_EQ(info.firstTime, shape.firstSecond);
                EXPECT_EQ(info.lastTime, shape.lastSecond);
                EXPECT_EQ(info.firstTime, e.first);
                EXPECT_EQ(info.lastTime, e.last);
                EXPECT_EQ(info.videoFrames, e.video);
                EXPECT_EQ(info.audioFrames, e.audio);
                EXPECT_EQ(info.auxiliaryFrames, e.aux);
                EXPECT_EQ(info.dataFrames, e.data);
                EXPECT_EQ(info.videoChannelMask, e.videoMask);
                EXPECT_EQ(info.audioMask, e.audioMask);
                // The recording and event bitmaps, 240 bytes each, built as traced in
                // expectationOf.
                EXPECT_EQ(info.recorded, e.recorded);
                EXPECT_EQ(info.event, e.event);
                EXPECT_EQ(info.indexBlocks, rec.blockCount());
                EXPECT_EQ(info.ntsc, rec.header().ntsc);
                for (std::size_t c = 0; c < 16; ++c) {
                    ChannelSettings written = rec.header().channel[c];
                    if (c == 0 && info.ntsc) // the video standard shares channel 1's resolution byte
                        written.resolution |= format::NtscBit;
                    EXPECT_EQ(info.channel[c], written) << c;
                }

                // The frame table: frames in order, one trailer record after each block's frames,
                // and the end of the last block in the extra final record.
                const auto frames = reader.frames();
                // One record per frame, one trailer per block and one closing record: 1000 frames
                // in 3 blocks give 1004 records.
                ASSERT_EQ(frames.size(), e.frames + rec.blockCount() + 1);
                std::size_t next = 0;
                // The closing record is left out of this loop and checked on its own afterwards.
                for (std::size_t r = 0; r + 1 < frames.size(); ++r) {
                    if (frames[r].kind == framekind::Trailer) {
                        // A trailer repeats the time of the record just before it.
                        EXPECT_EQ(frames[r].time, frames[r - 1].time);
                        continue;
                    }
                    // Trailers do not advance next, so it walks the generator's list in step with
                    // the reader's frame records only.
                    const SyntheticFrame &f = e.list[next++];
                    // ASSERT stops at the first mismatch, because every later record would be
                    // misaligned as well.
                    ASSERT_EQ(frames[r].position, f.position) << r;
                    ASSERT_EQ(frames[r].time, f.time) << r;
                }
                EXPECT_EQ(next, e.list.size());
                // The closing record points just past the frame data, where any extra data begins.
                EXPECT_EQ(frames.back().position, rec.size() - rec.extraDataSize());
            }
        }
    }
}

TEST(RecordingRoundTrip, HeaderDetailsGivenInTheShapeAreWritten)
{
    RecordingShape shape;
    shape.channels = 16;
    shape.firmware = { 3, 2, 41 };
    shape.language = 130;
    // The second label is empty and labels from the fourth onward are unset; both kinds read back
    // as CAM followed by the channel number. A label of exactly 16 characters is kept whole.
    shape.cameraLabels = { QStringLiteral("Gate"), QString(), QStringLiteral("Sixteen chars ok") };
    std::array<ChannelSettings, 16> settings {};
    for (std::size_t c = 0; c < settings.size(); ++c)
        settings[c]
            = { std::uint8_t(c % 3), 10, std::uint8_t(c), 8, c == 5 ? std::uint8_t(2) : format::NoAudio, 255, {} };
    shape.channelSettings = settings;
    const SyntheticRecording rec(9, QStringLiteral("details"), shape);
    const std::vector<std::byte> bytes = wholeFile(rec);
    RecordingReader reader;
    ASSERT_TRUE(reader.load(MemoryRecordingSource(bytes)));
    const FileInformation &info = reader.information();
    EXPECT_EQ(info.version, shape.firmware);
    EXPECT_EQ(info.languageCode, 130);
    EXPECT_EQ(info.channelCount, 16);
    EXPECT_EQ(info.channel[0].label, QStringLiteral("Gate"));
    EXPECT_EQ(info.channel[1].label, QStringLiteral("CAM2"));
    EXPECT_EQ(info.channel[2].label, QStringLiteral("Sixteen chars ok"));
    EXPECT_EQ(info.channel[15].label, QStringLiteral("CAM16"));
    // Channel 0 is skipped because, on NTSC, its resolution byte also carries the NTSC bit.
    for (std::size_t c = 1; c < 16; ++c) {
        EXPECT_EQ(info.channel[c].event, c % 3);
        EXPECT_EQ(info.channel[c].compression, c);
        EXPECT_EQ(info.channel[c].resolution, 10);
    }
    // The expected mask has only bit 2 set, matching the audio value 2 given to channel index 5.
    EXPECT_EQ(info.audioMask, 1 << 2);
}

TEST(RecordingRoundTrip, GeneratorServesTheSameBytesForAnyCutOfReads)
{
    RecordingShape shape;
    // 3 MiB, with events on channels 0 and 2 (mask 0x5) and extra data.
    shape.approximateSize = 3 << 20;
    shape.extraData = true;
    shape.event = true;
    shape.eventCameraMask = 0x5;
    const SyntheticRecording rec(7, QStringLiteral("cuts"), shape);
    const std::vector<std::byte> whole = wholeFile(rec);
    std::mt19937_64 random(1);
    for (int i = 0; i < 300; ++i) {
        // A random start and a length of 1 to 300,000 bytes, cut to what remains of the file: a
        // start 10 bytes before the end reads at most 10 bytes.
        const std::uint64_t at = random() % rec.size();
        const std::size_t n = std::size_t(std::min<std::uint64_t>(1 + random() % 300'000, rec.size() - at));
        std::vector<std::byte> part(n);
        rec.read(at, part);
        // Each piece must equal the same span of the whole-file read, whatever its start and
        // length.
        ASSERT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + std::ptrdiff_t(at))) << at << "+" << n;
    }
    // Same seed and name, same file; another name, another file.
    EXPECT_EQ(wholeFile(SyntheticRecording(7, QStringLiteral("cuts"), shape)), whole);
    // The seed and shape are the same and only the name is one letter shorter, yet the bytes must
    // differ.
    EXPECT_NE(wholeFile(SyntheticRecording(7, QStringLiteral("cut"), shape)), whole);
}

TEST(RecordingRoundTrip, WrittenFileOpensFromDisk)
{
    // The directory and the file written into it are removed when dir goes out of scope.
    QTemporaryDir dir;
    RecordingShape shape;
    shape.approximateSize = 1 << 20;
    const SyntheticRecording rec(3, QStringLiteral("disk"), shape);
    const QString path = dir.filePath(QStringLiteral("disk.lk3"));
    QString error;
    ASSERT_TRUE(rec.writeTo(path, &error)) << error.toStdString();
    // The written file holds exactly the bytes rec serves, no more and no fewer.
    EXPECT_EQ(QFileInfo(path).size(), qint64(rec.size()));
    RecordingReader reader;
    ASSERT_EQ(reader.open(path, &error), RecordingReader::OpenResult::Opened) << error.toStdString();
    // The same count rule as for in-memory reads: one record per frame, one trailer per block and
    // one closing record.
    EXPECT_EQ(reader.frames().size(), rec.frameCount() + rec.blockCount() + 1);
    reader.close();
    EXPECT_FALSE(reader.isOpen());
    // A file that does not exist gives CannotOpen rather than a refusal of its content.
    EXPECT_EQ(
        reader.open(dir.filePath(QStringLiteral("missing.lk3")), &error), RecordingReader::OpenResult::CannotOpen);
}

TEST(RecordingRoundTrip, LargeRecordingHasEnoughFramesAndAddressableLayout)
{
    RecordingShape shape;
    shape.approximateSize = std::uint64_t(1) << 30;
    const SyntheticRecording gib(1, QStringLiteral("one-gib"), shape);
    // At 1 GiB the generator must still make at least 100,000 frames and land within 2% of the
    // size asked for.
    EXPECT_GE(gib.frameCount(), 100'000u);
    EXPECT_NEAR(double(gib.size()), double(shape.approximateSize), double(shape.approximateSize) * 0.02);
    shape.approximateSize = 6ULL << 30; // capped: positions in the index are 32-bit
    const SyntheticRecording big(1, QStringLiteral("big"), shape);
    // 6 GiB is asked for, yet the file stays below 4 GiB so that every position fits in 32 bits.
    EXPECT_LT(big.size(), 1ULL << 32);
    // The tail of a large recording is served without generating what comes before it.
    std::vector<std::byte> tail(64);
    // Only the last 64 bytes are read; the check then looks at the fourth byte from the end.
    big.read(big.size() - tail.size(), tail);
    EXPECT_EQ(tail[tail.size() - 4], std::byte(0xFF));
    // Indexed straight from the generator: positions near the 32-bit limit.
    RecordingReader reader;
    QString reason;
    // The reader loads straight from the generator rather than from a copy of its bytes in memory.
    ASSERT_TRUE(reader.load(big, &reason)) << reason.toStdString();
    // This shape has no extra data, so the closing record's position is the file size itself.
    EXPECT_EQ(reader.frames().back().position, big.size());
    EXPECT_EQ(reader.frames().size(), big.frameCount() + big.blockCount() + 1);
}

} // namespace
} // namespace kestrel::files
