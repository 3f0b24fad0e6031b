// Pictures in generated recordings: the JPEGs themselves, and the recordings that carry them.
#include "files/FramePictures.h"
#include "files/RecordingReader.h"
#include "files/SyntheticRecording.h"
#include "pictures/JpegFramePictures.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using namespace kestrel;

namespace {

std::vector<std::byte> readAll(const files::SyntheticRecording &r)
{
    std::vector<std::byte> bytes(r.size());
    r.read(0, bytes);
    return bytes;
}

} // namespace

// Takes the picture source on its own, with no recording around it. picture(channel, second) hands
// back a shared pointer to JPEG bytes, or a null pointer when there is no picture for those
// arguments.
TEST(JpegFramePictures, PicturesAreSmallDeterministicJpegsThatDifferByChannelAndTime)
{
    // Two sources with the same seed must agree byte for byte, while a third seed must give a
    // different picture for the same channel and second.
    const pictures::JpegFramePictures a(7), b(7), other(8);
    const auto first = a.picture(0, 0);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->startsWith("\xFF\xD8")) << "a JPEG starts with SOI";
    const QImage image = QImage::fromData(*first, "JPG");
    EXPECT_EQ(image.size(), QSize(pictures::JpegFramePictures::Width, pictures::JpegFramePictures::Height));
    EXPECT_LT(first->size(), 6000) << "small enough for the frames of an ordinary recording";
    EXPECT_EQ(*first, *b.picture(0, 0)) << "same seed, same bytes";
    // This compares the pointers, not the bytes. Seconds 0 and 9 fall in the same ten-second slot,
    // so the source must return the very object it made the first time.
    EXPECT_EQ(a.picture(0, 0).get(), a.picture(0, 9).get()) << "one picture per ten seconds, made once";
    EXPECT_NE(*first, *a.picture(0, 10)) << "the time drawn on it moves on";
    EXPECT_NE(*first, *a.picture(1, 0));
    EXPECT_NE(*first, *other.picture(0, 0));
    // Channel 16 and second 3600 lie just past the 16 channels and the seconds up to 3599 used
    // elsewhere in these tests, and both must yield no picture.
    EXPECT_FALSE(a.picture(16, 0));
    EXPECT_FALSE(a.picture(0, 3600));
}

// One row of parameters for the recording test. size is the approximate target size in bytes,
// first and last bound the recorded seconds, and name becomes the instance's suffix.
struct ShapeCase
{
    const char *name;
    bool littleEndian;
    int channels;
    std::uint64_t size;
    int first, last;
    bool event;
};

// Lets gtest print a failing case by its name instead of dumping the struct's raw bytes.
void PrintTo(const ShapeCase &c, std::ostream *os)
{
    *os << c.name;
}

class PictureRecording : public ::testing::TestWithParam<ShapeCase>
{
};

// Builds the same recording twice from seed 99, once without pictures and once with them. Every
// video frame long enough must then carry its own channel's JPEG, and every other byte must match.
TEST_P(PictureRecording, EveryLongEnoughVideoFrameCarriesItsPictureAndTheRestIsUnchanged)
{
    const ShapeCase &c = GetParam();
    files::RecordingShape shape;
    shape.littleEndian = c.littleEndian;
    shape.channels = c.channels;
    shape.approximateSize = c.size;
    shape.firstSecond = c.first;
    shape.lastSecond = c.last;
    shape.event = c.event;
    shape.eventCameraMask = 0x5;
    // Seed, name and shape are identical for both recordings, so the only difference between them
    // is the picture source. The size check below shows that pictures go inside existing frames
    // and never grow the file.
    const files::SyntheticRecording plain(99, QStringLiteral("L0701010800_M00"), shape);
    auto source = std::make_shared<pictures::JpegFramePictures>(99);
    shape.pictures = source;
    const files::SyntheticRecording withPictures(99, QStringLiteral("L0701010800_M00"), shape);
    ASSERT_EQ(plain.size(), withPictures.size());

    files::RecordingReader reader;
    QString reason;
    ASSERT_TRUE(reader.load(withPictures, &reason)) << reason.toStdString();

    const std::vector<std::byte> a = readAll(plain), b = readAll(withPictures);
    // Marks the bytes taken up by a found head and its picture. Every byte left unmarked must
    // equal the plain recording.
    std::vector<bool> covered(b.size(), false);
    int pictures = 0, videoFrames = 0;
    withPictures.forEachFrame([&](const files::SyntheticFrame &f) {
        if (files::frametype::kindOf(f.type) != files::FrameKind::Video)
            return;
        ++videoFrames;
        const auto payload = std::span(b).subspan(f.position, f.length);
        // The low four bits of the frame type serve as the channel, which is the same argument the
        // picture source was given when the recording was generated.
        const auto expected = source->picture(f.type & 0xF, f.time);
        const auto found = files::picturepayload::find(payload);
        // A picture only fits when its head and its JPEG together fit in the frame. For example, a
        // 5000-byte JPEG needs a frame of at least 5000 + HeadSize bytes; a shorter frame must
        // keep its plain bytes and show no head.
        if (std::uint64_t(expected->size()) + files::picturepayload::HeadSize > f.length) {
            EXPECT_FALSE(found) << "a frame too short keeps its random bytes";
            return;
        }
        ASSERT_TRUE(found) << "frame at " << f.position;
        ++pictures;
        EXPECT_EQ(found->channel, f.type & 0xF);
        EXPECT_EQ(found->time, f.time);
        ASSERT_EQ(found->bytes.size(), std::size_t(expected->size()));
        EXPECT_EQ(std::memcmp(found->bytes.data(), expected->constData(), found->bytes.size()), 0);
        // Only the head and the picture are marked, not the whole frame. Any tail of the frame
        // after the picture must therefore still equal the plain recording.
        std::fill_n(covered.begin() + std::ptrdiff_t(f.position), files::picturepayload::HeadSize + found->bytes.size(), true);
    });
    EXPECT_GT(videoFrames, 0);
    // The share rule applies only to recordings of at least 1 MiB, because in the 64 KiB case the
    // frames are mostly too short. With 200 video frames, for example, more than 180 must hold a
    // picture.
    if (c.size >= (1 << 20)) {
        EXPECT_GT(pictures, videoFrames * 9 / 10) << "frames of ordinary recordings hold a picture";
    }
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!covered[i] && a[i] != b[i])
            ++differing;
    EXPECT_EQ(differing, 0u) << "header, index and padding are the bytes of the recording without pictures";
}

// Covers both byte orders, 4 to 16 channels, an event recording over part of the hour, frames too
// short for any picture, and a span of only eleven seconds.
INSTANTIATE_TEST_SUITE_P(Shapes, PictureRecording,
    ::testing::Values(ShapeCase { "bigEndian4", false, 4, 2 << 20, 0, 3599, false },
        ShapeCase { "littleEndian16Event", true, 16, 3 << 20, 120, 2000, true },
        ShapeCase { "tinyFramesTooShort", false, 8, 64 << 10, 0, 3599, false },
        ShapeCase { "fewSeconds", false, 1, 1 << 20, 600, 610, false }),
    [](const auto &info) { return std::string(info.param.name); });

// Reassembles the recording from consecutive reads of one piece size at a time, then compares the
// result with a single whole-file read.
TEST(PictureRecordingReads, ReadsOfAnySizeAndStartGiveTheSameBytes)
{
    // The simulator serves ranges that start and end anywhere, also in the middle of a picture.
    files::RecordingShape shape;
    shape.channels = 16;
    shape.approximateSize = 1 << 20;
    shape.pictures = std::make_shared<pictures::JpegFramePictures>(3);
    const files::SyntheticRecording r(3, QStringLiteral("L0701010900_M01"), shape);
    const std::vector<std::byte> whole = readAll(r);
    for (const std::size_t piece : { std::size_t(1), std::size_t(7), std::size_t(1000), std::size_t(4099),
             std::size_t(65536), std::size_t(262144) }) {
        std::vector<std::byte> assembled(whole.size());
        // Only the first 200 KB for one-byte reads; the whole file for the others.
        const std::size_t end = piece < 100 ? std::min<std::size_t>(whole.size(), 200'000) : whole.size();
        for (std::size_t at = 0; at < end; at += piece)
            r.read(at, std::span(assembled).subspan(at, std::min(piece, end - at)));
        EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + std::ptrdiff_t(end), assembled.begin())) << piece;
    }
}

// find must only report a head whose tag matches, whose length is non-zero, and whose picture fits
// inside the payload.
TEST(PicturePayload, HeadsThatDoNotFitOrDoNotMatchAreNoPicture)
{
    std::vector<std::byte> payload(64);
    std::array<std::byte, files::picturepayload::HeadSize> head {};
    // The arguments are the picture length, the channel and the time, as the three checks that
    // follow show.
    files::picturepayload::writeHead(head, 48, 5, 3599);
    std::copy(head.begin(), head.end(), payload.begin());
    const auto found = files::picturepayload::find(payload);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->bytes.size(), 48u);
    EXPECT_EQ(found->channel, 5);
    EXPECT_EQ(found->time, 3599);

    struct Case
    {
        const char *what;
        std::size_t size;
        std::uint32_t length;
        bool tag;
    };
    // A length of 49 is one byte more than the 48 accepted above in the same 64-byte payload. The
    // 15-byte payload is too short to hold the head at all.
    for (const Case &c : { Case { "picture longer than the payload", 64, 49, true },
             Case { "empty picture", 64, 0, true }, Case { "payload shorter than the head", 15, 0, true },
             Case { "no tag", 64, 10, false } }) {
        std::vector<std::byte> bytes(c.size);
        files::picturepayload::writeHead(head, c.length, 0, 0);
        // Overwriting the first byte breaks the tag, so a head that is otherwise valid must not be
        // recognised.
        if (!c.tag)
            head[0] = std::byte('X');
        // The copy is bounded by the smaller of the two sizes, so the 15-byte payload receives
        // only a cut-off head.
        std::copy_n(head.begin(), std::min(bytes.size(), head.size()), bytes.begin());
        EXPECT_FALSE(files::picturepayload::find(bytes)) << c.what;
    }
}
