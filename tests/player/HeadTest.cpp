// The self-playing head built into the programs: a Windows GUI program for x86-64 carrying its own
// length, its own reader of the recording behind it (compared here with the main reader), and the
// choice between the built-in head and a player image beside the program.
#include "../../player-head/HeadIndex.h"

#include "files/BuiltinPlayerImage.h"
#include "files/MemoryRecordingSource.h"
#include "files/PlayerImageProvider.h"
#include "files/RecordingFormat.h"
#include "files/RecordingReader.h"
#include "files/SyntheticRecording.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string_view>
#include <memory>

using namespace kestrel;

namespace {

// Reads a little-endian 32-bit value: bytes 01 02 03 04 give 0x04030201.
std::uint32_t le32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
// Reads a little-endian 16-bit value.
std::uint16_t le16(const unsigned char *p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}

// The built-in image as a QByteArray, so it can be compared with what a provider returns or put in
// front of a recording.
QByteArray builtin()
{
    const auto bytes = files::builtinPlayerImageBytes();
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace

TEST(BuiltinHead, IsAWindowsGuiProgramForX64CarryingItsOwnLength)
{
    const auto image = files::builtinPlayerImageBytes();
    ASSERT_GT(image.size(), 1024u);
    EXPECT_LT(image.size(), 256u * 1024) << "the head stays small: it is copied in front of every recording";
    const unsigned char *p = image.data();
    EXPECT_EQ(p[0], 'M');
    EXPECT_EQ(p[1], 'Z');
    // The head carries its own total length at ExeLengthOffset.
    EXPECT_EQ(le32(p + files::format::ExeLengthOffset), image.size());
    // Offset 0x3C of the DOS header holds the offset of the PE signature.
    const std::uint32_t pe = le32(p + 0x3C);
    // The reads below go up to optional + 70, that is pe + 24 + 70, so that much must lie inside
    // the image.
    ASSERT_LT(std::size_t(pe) + 24 + 70, image.size());
    EXPECT_EQ(std::memcmp(p + pe, "PE\0\0", 4), 0);
    EXPECT_EQ(le16(p + pe + 4), 0x8664) << "machine AMD64";
    // The optional header follows the 4-byte signature and the 20-byte file header.
    const unsigned char *optional = p + pe + 24;
    EXPECT_EQ(le16(optional), 0x20B) << "PE32+";
    EXPECT_EQ(le16(optional + 68), 2) << "Windows GUI subsystem";

    QString error;
    EXPECT_TRUE(files::PlayerImageProvider::isUsableImage(builtin(), &error)) << error.toStdString();
}

// Covers three cases: no file beside the program, a usable file, and a broken one.
TEST(BuiltinHead, APlayerImageBesideTheProgramOverridesIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("player.exe"));
    QString error;
    EXPECT_EQ(files::DefaultPlayerImageProvider(path).playerImage(&error), builtin()) << "no file: the built-in head";

    QByteArray own(2048, 'x');
    own[0] = 'M';
    own[1] = 'Z';
    // The 2048-byte image is written little-endian at ExeLengthOffset. With MZ in front and its
    // own length set, the provider returns the file unchanged.
    files::store32(reinterpret_cast<std::byte *>(own.data()) + files::format::ExeLengthOffset, 2048, true);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(own);
    file.close();
    EXPECT_EQ(files::DefaultPlayerImageProvider(path).playerImage(&error), own);

    // A broken file beside the program is reported, not silently replaced by the built-in head.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("MZ broken");
    file.close();
    EXPECT_TRUE(files::DefaultPlayerImageProvider(path).playerImage(&error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

namespace {

// A headindex Source over bytes in memory, so the head reader can run on the same bytes the main
// reader opens from a file.
struct Bytes
{
    QByteArray data;
    static bool read(void *context, std::uint64_t offset, void *out, std::uint32_t n)
    {
        const auto *self = static_cast<const Bytes *>(context);
        // Checks offset against the size first, then n against what remains, so offset + n is
        // never computed and cannot overflow. With size 100 and offset 96, a read of 8 is refused
        // because only 4 bytes remain.
        if (offset > std::uint64_t(self->data.size()) || n > self->data.size() - offset)
            return false;
        std::memcpy(out, self->data.constData() + offset, n);
        return true;
    }
    // The Source keeps a pointer to this object, so the Bytes must outlive every read made through
    // it.
    headindex::Source source() { return { this, &Bytes::read, std::uint64_t(data.size()) }; }
};

// The shape of one synthetic recording. By default it covers seconds 0 to 3599, a whole hour;
// selfPlaying puts the built-in head in front of the recording.
struct HeadCase
{
    const char *name;
    bool littleEndian;
    int channels;
    std::uint64_t size;
    bool event;
    bool extraData;
    bool selfPlaying;
    int first = 0, last = 3599;
};

// Makes gtest print the case's name instead of its raw bytes.
void PrintTo(const HeadCase &c, std::ostream *os)
{
    *os << c.name;
}

class HeadReader : public ::testing::TestWithParam<HeadCase>
{
protected:
    QByteArray make(const HeadCase &c)
    {
        files::RecordingShape shape;
        shape.littleEndian = c.littleEndian;
        shape.channels = c.channels;
        shape.approximateSize = c.size;
        shape.event = c.event;
        shape.eventCameraMask = 0x3;
        shape.extraData = c.extraData;
        shape.firstSecond = c.first;
        shape.lastSecond = c.last;
        shape.systemName = QStringLiteral("GATE %1").arg(c.channels);
        shape.mac = { 0x0A, 0x1B, 0x2C };
        const files::SyntheticRecording r(21, QString::fromLatin1(c.name), shape);
        QByteArray bytes(qsizetype(r.size()), '\0');
        r.read(0, std::as_writable_bytes(std::span(bytes.data(), std::size_t(bytes.size()))));
        // With the head in front, the recording starts at the head's length, which both readers
        // must find.
        return c.selfPlaying ? builtin() + bytes : bytes;
    }
};

} // namespace

// The main reader opens the bytes from a file and headindex reads the same bytes from memory.
// Every field of the summary must match the reader's information.
TEST_P(HeadReader, FindsWhatTheMainReaderFinds)
{
    const HeadCase &c = GetParam();
    Bytes file { make(c) };
    files::RecordingReader reader;
    QString reason;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.lk3"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file.data);
    }
    ASSERT_EQ(reader.open(path, &reason), files::RecordingReader::OpenResult::Opened) << reason.toStdString();
    const files::FileInformation &info = reader.information();

    // Summary and scratch are allocated on the heap; the marks alone take 16 × 3600 bytes.
    auto summary = std::make_unique<headindex::Summary>();
    auto scratch = std::make_unique<unsigned char[]>(262144);
    ASSERT_TRUE(headindex::read(file.source(), *summary, scratch.get())) << summary->reason;
    EXPECT_EQ(summary->recordingOffset, info.recordingOffset);
    EXPECT_EQ(summary->littleEndian, info.littleEndian);
    EXPECT_EQ(summary->channels, info.channelCount);
    EXPECT_EQ(QString::fromLatin1(summary->systemName), info.systemName);
    // The summary keeps the last three bytes of the MAC, so its index 0 matches the reader's index
    // 3 and its index 2 matches index 5.
    EXPECT_EQ(summary->mac[0], info.mac[3]);
    EXPECT_EQ(summary->mac[2], info.mac[5]);
    EXPECT_EQ((std::array<int, 3> { summary->firmware[0], summary->firmware[1], summary->firmware[2] }), info.version);
    EXPECT_EQ((std::array<int, 4> { summary->year, summary->month, summary->day, summary->hour }),
        (std::array<int, 4> { info.year, info.month, info.day, info.hour }));
    EXPECT_EQ(summary->ntsc, info.ntsc);
    EXPECT_EQ(summary->firstTime, info.firstTime);
    EXPECT_EQ(summary->lastTime, info.lastTime);
    EXPECT_EQ(summary->blocks, info.indexBlocks);
    EXPECT_EQ(summary->videoChannels, info.videoChannelMask);
    // Per second and channel, the marks are those of the frame table.
    std::vector<unsigned char> expected(std::size_t(16 * 3600), 0);
    std::uint64_t frames = 0;
    for (const files::FrameRecord &r : reader.frames()) {
        if (r.kind == files::framekind::Trailer)
            continue;
        ++frames;
        // Kinds from 16 up still count as frames but have no channel to mark.
        if (r.kind >= 16)
            continue;
        unsigned char &m = expected[std::size_t(r.kind * 3600 + r.time)];
        // A frame with either of flag bits 0x6 marks its second Event. Any other frame raises the
        // mark to at least Recorded but never lowers one already higher.
        m = (r.flags & 0x6) ? static_cast<unsigned char>(headindex::Event) : std::max<unsigned char>(m, headindex::Recorded);
    }
    EXPECT_EQ(summary->frames, frames);
    EXPECT_EQ(std::memcmp(expected.data(), summary->marks, expected.size()), 0);
}

// Each damage is applied to a fresh copy of a good file. The main reader must refuse the copy, and
// headindex must refuse it too and give a reason.
TEST_P(HeadReader, RefusesWhatTheMainReaderRefuses)
{
    const HeadCase &c = GetParam();
    const QByteArray good = make(c);
    // Where the recording starts inside the file: after the head if there is one, otherwise at 0.
    const qsizetype start = c.selfPlaying ? builtin().size() : 0;
    struct Damage
    {
        const char *what;
        std::function<void(QByteArray &)> apply;
    };
    const std::vector<Damage> damages {
        { "trailer cut off", [](QByteArray &b) { b.chop(6); } },
        { "last block's previous position past the block",
            [&](QByteArray &b) {
                // The last block's head lies right before its slots; its previous field is its first word.
                const auto *p = reinterpret_cast<const unsigned char *>(b.constData() + b.size() - 4);
                const bool le = b[start + 400] != 0;
                // The slot count is in the last two bytes of the last word, read in the
                // recording's byte order.
                const std::uint16_t count = std::uint16_t(le ? p[2] | p[3] << 8 : p[3] | p[2] << 8);
                // Sets the high byte of the block's previous field to 0x7F, at index 3 of the word
                // in little-endian order and index 0 in big-endian, which puts the position far
                // beyond the block.
                b[b.size() - qsizetype(count) * 4 + (le ? 3 : 0)] = char(0x7F);
            } },
        { "header cut to 100 bytes", [&](QByteArray &b) { b.truncate(start + 100); } },
        { "recording offset past the end",
            [](QByteArray &b) {
                // A self-playing file is damaged in its head; a plain file is cut to 300 bytes.
                if (b.startsWith("MZ"))
                    b[0x1F] = char(0x7F);
                else
                    b.truncate(300);
            } },
    };
    for (const Damage &d : damages) {
        if (c.extraData && std::string_view(d.what).starts_with("last block"))
            continue; // the extra data run sits after the block
        QByteArray bytes = good;
        d.apply(bytes);
        // Here the main reader loads from memory rather than from a file.
        const files::MemoryRecordingSource memory(std::as_bytes(std::span(bytes.constData(), std::size_t(bytes.size()))));
        files::RecordingReader reader;
        EXPECT_FALSE(reader.load(memory)) << d.what;
        Bytes file { bytes };
        auto summary = std::make_unique<headindex::Summary>();
        auto scratch = std::make_unique<unsigned char[]>(262144);
        EXPECT_FALSE(headindex::read(file.source(), *summary, scratch.get())) << d.what;
        EXPECT_NE(summary->reason[0], 0) << d.what;
    }
}

// Four recordings cover both byte orders, 1, 4, 8 and 16 channels, event and motion recordings,
// extra data present or absent, and the head present or absent. The last one covers only seconds
// 300 to 1500. Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(Recordings, HeadReader,
    ::testing::Values(HeadCase { "L0701010800_M00", false, 4, 1 << 20, false, false, false },
        HeadCase { "L0701010800_E01", true, 16, 3 << 20, true, false, true },
        HeadCase { "L0701010800_M02", false, 8, 2 << 20, false, true, true },
        HeadCase { "L0701010800_M03", true, 1, 64 << 10, true, true, false, 300, 1500 }),
    [](const auto &info) { return std::string(info.param.name); });
