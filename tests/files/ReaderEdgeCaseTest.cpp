// Hand-made recordings: header decoding by byte order, the self-playing containers, times that
// the DVR rewrites across the hour, and every kind of damage the reader must refuse.
#include "files/FileInformationTexts.h"
#include "files/MemoryRecordingSource.h"
#include "files/RecordingReader.h"
#include "files/RecordingWriter.h"
#include "files/SyntheticRecording.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace kestrel::files {
namespace {

using Bytes = std::vector<std::byte>;

// The fixed header every test starts from. Only the byte order and the channel count vary.
RecordingHeader header(bool littleEndian, int channels = 4)
{
    RecordingHeader h;
    h.littleEndian = littleEndian;
    h.channels = channels;
    h.systemId = 5;
    h.systemName = QStringLiteral("Front door");
    h.year = 2007;
    h.month = 3;
    h.day = 14;
    h.hour = 9;
    return h;
}

/// Three chunks of video, audio and data frames spread over the hour.
Bytes smallRecording(bool littleEndian, std::uint32_t extra = 0)
{
    // Chunk a spans times 0 to 3, chunk b sits at 1800, and chunk c ends at 3599, the last second
    // of the hour. The frame kinds cover video on channels 0 to 3, audio on 1, one data frame and
    // one auxiliary frame on 3.
    RecordingWriter w(header(littleEndian));
    const FrameToWrite a[] = { { frametype::video(0, false), 0, 64 }, { frametype::audio(1), 1, 16 },
        { frametype::video(1, true), 3, 128 } };
    const FrameToWrite b[] = { { frametype::video(2, false), 1800, 32 }, { frametype::data(), 1801, 8 } };
    const FrameToWrite c[] = { { frametype::auxiliary(3), 3500, 8 }, { frametype::video(3, false), 3599, 40 } };
    w.addChunk(a);
    w.addChunk(b);
    w.addChunk(c);
    w.setExtraData(extra);
    return w.bytes();
}

// Feeds the bytes to the reader from memory, so a test can damage them freely without touching a
// file.
bool load(const Bytes &bytes, RecordingReader &reader, QString *reason = nullptr)
{
    const MemoryRecordingSource source(bytes);
    return reader.load(source, reason);
}

// Overwrites a 32-bit field in place in the given byte order; the damage cases use it to corrupt
// index fields.
void put32(Bytes &b, std::size_t at, std::uint32_t v, bool le)
{
    store32(&b[at], v, le);
}

TEST(RecordingReader, ByteOrderDecidesNumbersYearsAndMonths)
{
    for (bool le : { false, true }) {
        const Bytes bytes = smallRecording(le);
        // The raw header bytes of either generation for March 2007.
        EXPECT_EQ(std::to_integer<int>(bytes[376]), le ? 107 : 37);
        EXPECT_EQ(std::to_integer<int>(bytes[377]), le ? 2 : 3);
        RecordingReader reader;
        QString reason;
        ASSERT_TRUE(load(bytes, reader, &reason)) << reason.toStdString();
        const FileInformation &info = reader.information();
        EXPECT_EQ(info.year, 2007);
        EXPECT_EQ(info.month, 3);
        EXPECT_EQ(info.day, 14);
        EXPECT_EQ(info.hour, 9);
        EXPECT_EQ(info.systemName, QStringLiteral("Front door"));
        // Video on channels 0 to 3 sets bits 0 to 3. The single audio frame on channel 1 sets only
        // bit 1.
        EXPECT_EQ(info.videoChannelMask, 0b1111);
        EXPECT_EQ(info.audioMask, 0b10);
        EXPECT_EQ(info.dataFrames, 1u);
        EXPECT_EQ(info.auxiliaryFrames[3], 1u);
        EXPECT_EQ(info.firstTime, 0);
        // lastTime 3599 splits into minute 59 and second 59.
        EXPECT_EQ(info.lastTime, 3599);
        EXPECT_EQ(info.lastMinute(), 59);
        EXPECT_EQ(info.lastSecond(), 59);
        // Frame table: positions from the header on, kinds and flags by type.
        const auto f = reader.frames();
        // There are 11 entries: 7 frames, one trailer after each of the 3 chunks, and a final
        // entry at the end of the file.
        ASSERT_EQ(f.size(), 11u);
        // The header takes the first 512 bytes, so the first frame starts there. Each later
        // position adds the sizes before it.
        EXPECT_EQ(f[0].position, 512u);
        EXPECT_EQ(f[1].kind, framekind::Audio + 1);
        EXPECT_EQ(f[1].position, 512u + 64);
        EXPECT_EQ(f[2].kind, 1);
        // The video frame written with the flag set shows flags 2. The data frame shows flags 1.
        EXPECT_EQ(f[2].flags, 2);
        EXPECT_EQ(f[3].kind, framekind::Trailer);
        // A trailer carries the time of its block's last frame, here 3, and sits right after the
        // block's 64 + 16 + 128 payload bytes.
        EXPECT_EQ(f[3].time, 3);
        EXPECT_EQ(f[3].position, 512u + 64 + 16 + 128);
        EXPECT_EQ(f[5].kind, framekind::Data);
        EXPECT_EQ(f[5].flags, 1);
        EXPECT_EQ(f[7].kind, framekind::Auxiliary + 3);
        // The closing entry points at the file's end, since this recording has no extra data.
        EXPECT_EQ(f[10].position, bytes.size());
    }
}

TEST(RecordingReader, ChannelNibbleAndModelVariant)
{
    const struct
    {
        int channels, count, variant;
    } cases[] = { { 4, 4, 1 }, { 8, 8, 2 }, { 16, 16, 0 }, { 9, 9, 2 } };
    for (const auto &c : cases) {
        RecordingWriter w(header(false, c.channels));
        const FrameToWrite f[] = { { frametype::video(0, false), 10, 64 } };
        w.addChunk(f);
        const Bytes bytes = w.bytes();
        // 16 cannot fit in the channel nibble, so it is written as 0 there, yet it reads back as
        // 16 channels.
        if (c.channels == 16) {
            EXPECT_EQ(std::to_integer<int>(bytes[1]) & 0xF, 0);
        }
        RecordingReader reader;
        ASSERT_TRUE(load(bytes, reader));
        EXPECT_EQ(reader.information().channelCount, c.count);
        EXPECT_EQ(reader.information().modelVariant, c.variant);
    }
}

TEST(RecordingReader, TimesZeroAndLastSecondSetTheEndsOfTheBar)
{
    RecordingHeader h = header(true);
    h.channel[2].event = 1; // Motion
    RecordingWriter w(h);
    const FrameToWrite first[] = { { frametype::video(2, true), 0, 64 }, { frametype::video(2, false), 29, 64 },
        { frametype::video(2, false), 30, 64 } };
    const FrameToWrite last[] = { { frametype::video(2, false), 3599, 64 } };
    w.addChunk(first);
    w.addChunk(last);
    RecordingReader reader;
    ASSERT_TRUE(load(w.bytes(), reader));
    const FileInformation &info = reader.information();
    // Each channel has 15 bytes of 120 bits, one per 30 seconds. Times 0 and 29 set bit 0 and time
    // 30 sets bit 1, giving 0b11. Time 3599 falls in slot 119, the top bit of byte 14, giving
    // 0x80.
    EXPECT_EQ(info.recorded[2 * 15], 0b11);
    EXPECT_EQ(info.recorded[2 * 15 + 14], 0x80);
    // The event bits differ from the recorded ones: slot 1, reached only by an unflagged frame,
    // stays clear.
    EXPECT_EQ(info.event[2 * 15], 0b01);
    EXPECT_TRUE(info.isRecorded(2, 0));
    EXPECT_TRUE(info.isRecorded(2, 119));
    EXPECT_FALSE(info.isRecorded(2, 118));
    EXPECT_FALSE(info.isRecorded(1, 0));
    const QString bar = FileInformationTexts::statusBar(info, 2);
    ASSERT_EQ(bar.size(), 120);
    // One character per slot. Slot 0 shows M for the motion event, slot 1 shows = for recorded,
    // and slot 2 shows . for nothing. The bar ends with slot 118 empty and slot 119 recorded.
    EXPECT_EQ(bar.left(3), QStringLiteral("M=."));
    EXPECT_EQ(bar.right(2), QStringLiteral(".="));
}

TEST(RecordingReader, SelfPlayingContainersGiveTheSameInformation)
{
    const Bytes plain = smallRecording(false, 40);
    RecordingReader reference;
    ASSERT_TRUE(load(plain, reference));

    // The player carries its length at 0x1C; the recording follows it directly.
    Bytes exe(3000, std::byte(0x11));
    exe[0] = std::byte('M');
    exe[1] = std::byte('Z');
    put32(exe, 0x1C, std::uint32_t(exe.size()), true);
    exe.insert(exe.end(), plain.begin(), plain.end());
    // The extended form names the recording's place and the length of what follows it.
    Bytes extended(1000, std::byte(0x22));
    // This container starts with the two letters swapped and is still accepted.
    extended[0] = std::byte('Z');
    extended[1] = std::byte('M');
    put32(extended, 0x1C, 0x77ABBA77, true);
    put32(extended, 0x2C, 1000, true);
    put32(extended, 0x38, 333, true);
    extended.insert(extended.end(), plain.begin(), plain.end());
    extended.insert(extended.end(), 333, std::byte(0x33));

    for (const Bytes *container : { &exe, &extended }) {
        RecordingReader reader;
        QString reason;
        ASSERT_TRUE(load(*container, reader, &reason)) << reason.toStdString();
        FileInformation info = reader.information();
        EXPECT_NE(info.recordingOffset, 0u);
        info.recordingOffset = 0;
        EXPECT_EQ(info.recorded, reference.information().recorded);
        EXPECT_EQ(info.year, reference.information().year);
        EXPECT_EQ(info.videoFrames, reference.information().videoFrames);
        EXPECT_EQ(info.extraDataSize, 40u);
        ASSERT_EQ(reader.frames().size(), reference.frames().size());
        // The positions equal the plain file's, so frame positions count from the start of the
        // recording, not from the start of the container.
        for (std::size_t i = 0; i < reader.frames().size(); ++i)
            EXPECT_EQ(reader.frames()[i].position, reference.frames()[i].position) << i;
    }
}

TEST(RecordingReader, BlocksBeforeTheHourAreRebased)
{
    RecordingWriter w(header(false));
    // Base 3500 (low byte 0xAC = 172): leading offsets below 128 become 0; from the first offset
    // of 128 or more on, each offset gets 172 added modulo 256.
    const IndexSlot early[] = { { frametype::video(0, false), 10, 8 }, { frametype::video(0, false), 100, 8 },
        { frametype::video(1, false), 200, 8 }, { frametype::video(1, false), 50, 8 } };
    const IndexSlot late[] = { { frametype::video(0, false), 0, 8 }, { frametype::video(0, false), 10, 8 } };
    w.addRawChunk(early, 3500);
    w.addRawChunk(late, 5);
    RecordingReader reader;
    QString reason;
    ASSERT_TRUE(load(w.bytes(), reader, &reason)) << reason.toStdString();
    std::vector<int> times;
    // Drops the closing end-of-file entry, keeping only frames and trailers.
    for (const FrameRecord &r : reader.frames().first(reader.frames().size() - 1))
        times.push_back(r.time);
    // Following the rule above, offsets 10 and 100 give 0. Offset 200 gives (200 + 172) mod 256 =
    // 116. Offset 50 still comes after the switch and gives 222, which its trailer repeats. The
    // late block, with base 5, gives 5, 15 and its trailer 15.
    EXPECT_EQ(times, (std::vector<int> { 0, 0, 116, 222, 222, 5, 15, 15 }));
    EXPECT_EQ(reader.information().firstTime, 0);
    EXPECT_EQ(reader.information().lastTime, 15);

    // A rebased block makes the block before it compare against 0 as well.
    RecordingWriter chain(header(true));
    // Each block holds one frame at offset 3, so the entries alternate between frame and trailer,
    // and indices 0, 2 and 4 are the frames.
    const IndexSlot one[] = { { frametype::video(0, false), 3, 8 } };
    chain.addRawChunk(one, 3590);
    chain.addRawChunk(one, 3595);
    chain.addRawChunk(one, 5);
    ASSERT_TRUE(load(chain.bytes(), reader));
    EXPECT_EQ(reader.frames()[0].time, 0);
    EXPECT_EQ(reader.frames()[2].time, 0);
    // The last block, with base 5, gives 5 + 3 = 8. The two blocks before it, with bases 3590 and
    // 3595, both read as 0.
    EXPECT_EQ(reader.frames()[4].time, 8);
}

TEST(RecordingReader, TruncationInsideTheLastBlockIsRefused)
{
    for (std::uint32_t extra : { 0u, 24u }) {
        RecordingWriter w(header(false));
        const FrameToWrite a[] = { { frametype::video(0, false), 0, 64 }, { frametype::video(1, false), 1, 64 } };
        w.addChunk(a);
        w.addChunk(a);
        w.setExtraData(extra);
        const Bytes bytes = w.bytes();
        // Cuts every length from one byte past the start of the last block up to one byte short of
        // the whole file. Each cut must be refused, with a reason, and leave the reader closed.
        for (std::size_t cut = w.lastBlockPosition() + 1; cut < bytes.size(); ++cut) {
            if (extra && cut == bytes.size() - extra)
                continue; // the recording without its extra data is complete
            const Bytes truncated(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
            RecordingReader reader;
            QString reason;
            EXPECT_FALSE(load(truncated, reader, &reason)) << cut;
            EXPECT_FALSE(reason.isEmpty());
            EXPECT_FALSE(reader.isOpen());
        }
    }
}

TEST(RecordingReader, DamagedRecordingsAreRefusedWithAReason)
{
    const Bytes good = smallRecording(false);
    // Positions in `good`: blocks of 3, 2 and 2 frames.
    const std::size_t b1 = 512 + 64 + 16 + 128;
    const std::size_t b2 = b1 + 32 + 16 + 32 + 8;
    const std::size_t b3 = b2 + 32 + 12 + 8 + 40;

    const struct
    {
        const char *name;
        std::function<void(Bytes &)> damage;
    } cases[] = {
        { "empty file", [](Bytes &b) { b.clear(); } },
        { "shorter than a header", [](Bytes &b) { b.resize(300); } },
        { "header only", [](Bytes &b) { b.resize(512); } },
        { "last trailer marker broken", [](Bytes &b) { b[b.size() - 4] = std::byte(0); } },
        { "last trailer count wrong",
            [](Bytes &b) { b[b.size() - 1] = std::byte(std::to_integer<int>(b.back()) + 1); } },
        { "previous position after the block", [=](Bytes &b) { put32(b, b3, std::uint32_t(b3 + 4), false); } },
        { "previous position before the first block", [=](Bytes &b) { put32(b, b3, 100, false); } },
        { "previous position not at a block", [=](Bytes &b) { put32(b, b3, std::uint32_t(b2 + 4), false); } },
        { "more slots than the running count", [=](Bytes &b) { put32(b, b1 + 8, 2, false); } },
        { "earlier running count above the last", [=](Bytes &b) { put32(b, b1 + 8, 40, false); } },
        { "running counts do not add up", [=](Bytes &b) { put32(b, b2 + 8, 6, false); } },
        { "first block count off",
            [=](Bytes &b) {
                put32(b, b1 + 8, 5, false);
                put32(b, b2 + 8, 8, false);
                put32(b, b3 + 8, 11, false);
            } },
        { "last block shorter than the trailer at the end says",
            [=](Bytes &b) {
                put32(b, b3 + 4, 2, false);
                put32(b, b3 + 32 + 4, 0xFFFF000A, false);
            } },
        { "middle trailer broken", [=](Bytes &b) { b[b2 + 32 + 8] = std::byte(0); } },
        { "frame reaching into the previous block", [=](Bytes &b) { b[b2 + 32 + 2] = std::byte(1); } },
        { "time base past the hour", [=](Bytes &b) { put32(b, b3 + 12, 3600, false); } },
        { "executable shorter than its header",
            [](Bytes &b) {
                // Three bytes cannot hold the executable header fields the reader needs.
                b = { std::byte('M'), std::byte('Z'), std::byte(0) };
            } },
        { "executable pointing past the end",
            [](Bytes &b) {
                Bytes exe(64);
                exe[0] = std::byte('M');
                exe[1] = std::byte('Z');
                // The length field covers the whole file, so the recording would begin exactly at
                // the end, with nothing left.
                put32(exe, 0x1C, std::uint32_t(b.size() + 64), true);
                exe.insert(exe.end(), b.begin(), b.end());
                b = exe;
            } },
        { "extended executable with a tail longer than the file",
            [](Bytes &b) {
                Bytes exe(64);
                exe[0] = std::byte('M');
                exe[1] = std::byte('Z');
                put32(exe, 0x1C, 0x77ABBA77, true);
                put32(exe, 0x2C, 64, true);
                // A tail this long would swallow more than the file holds.
                put32(exe, 0x38, 0xFFFFFF00, true);
                exe.insert(exe.end(), b.begin(), b.end());
                b = exe;
            } },
        { "extra-data length too long",
            [](Bytes &b) {
                b.insert(b.end(), { std::byte(0), std::byte(0), std::byte(0), std::byte(0x7F) });
            } },
        { "extra-data length too short",
            [](Bytes &b) {
                b.insert(b.end(), { std::byte(2), std::byte(0), std::byte(0), std::byte(0) });
            } },
        { "extra data not ending a block",
            [](Bytes &b) {
                b.insert(b.end(), { std::byte(1), std::byte(8), std::byte(0), std::byte(0), std::byte(0) });
            } },
    };
    RecordingReader reader;
    QString reason;
    ASSERT_TRUE(load(good, reader, &reason)) << reason.toStdString();
    for (const auto &c : cases) {
        Bytes bytes = good;
        c.damage(bytes);
        reason.clear();
        EXPECT_FALSE(load(bytes, reader, &reason)) << c.name;
        EXPECT_FALSE(reason.isEmpty()) << c.name;
        EXPECT_TRUE(reader.frames().empty()) << c.name;
    }
}

TEST(RecordingReader, TimesOfTheHourOrLaterAreRefused)
{
    RecordingWriter w(header(false));
    const FrameToWrite a[] = { { frametype::video(0, false), 3590, 64 }, { frametype::video(0, false), 3600, 64 } };
    w.addChunk(a);
    RecordingReader reader;
    QString reason;
    EXPECT_FALSE(load(w.bytes(), reader, &reason));
    // The refusal names the offending time, 3600, in its reason.
    EXPECT_TRUE(reason.contains(QStringLiteral("3600"))) << reason.toStdString();
}

TEST(RecordingReader, RandomDamageNeverEscapesTheFile)
{
    RecordingShape shape;
    shape.approximateSize = 100'000;
    shape.extraData = true;
    const SyntheticRecording rec(5, QStringLiteral("damage"), shape);
    Bytes good(rec.size());
    rec.read(0, good);
    // A fixed seed makes the 3000 damaged files the same on every run.
    std::mt19937_64 random(99);
    int accepted = 0;
    for (int i = 0; i < 3000; ++i) {
        Bytes bytes = good;
        // Kind 0 truncates to a random shorter length. Kinds 1 to 3 overwrite 1 to 4 random bytes,
        // and kind 1 aims them at the last 600 bytes.
        const int kind = int(random() % 4);
        if (kind == 0) {
            bytes.resize(random() % bytes.size());
        } else {
            for (int k = 0; k < 1 + int(random() % 4); ++k) {
                // Aim at the index more often than at payload: that is where the numbers are.
                std::size_t at = random() % bytes.size();
                if (kind == 1 && bytes.size() > 600)
                    at = bytes.size() - 1 - random() % 600;
                bytes[at] = std::byte(random());
            }
        }
        RecordingReader reader;
        if (!load(bytes, reader))
            continue;
        ++accepted;
        // Whatever is accepted must stay inside its bounds: every frame time is below 3600 and
        // every position lies within the damaged file.
        for (const FrameRecord &r : reader.frames().first(reader.frames().size() - 1)) {
            ASSERT_LT(r.time, 3600);
            ASSERT_LE(r.position, bytes.size());
        }
    }
    EXPECT_GT(accepted, 0); // damage in frame payload leaves the index intact
}

} // namespace
} // namespace kestrel::files
