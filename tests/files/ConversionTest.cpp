// Conversion between plain and self-playing recordings with real files.
#include "TestPlayerImage.h"

#include "files/RecordingConversion.h"
#include "files/RecordingConverter.h"
#include "files/RecordingReader.h"
#include "files/SyntheticRecording.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <thread>

namespace kestrel::files {
namespace {

using test::FakeImageProvider;

// Reads a whole file into memory. A file that cannot be opened yields an empty array, so a missing
// output shows up as a content mismatch rather than a crash.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test gets a fresh temporary directory and a fake player image provider. All recordings and
// conversion targets are made inside that directory, so listing it shows exactly what a conversion
// left behind.
class Conversion : public ::testing::Test
{
protected:
    // Writes a synthetic recording, seeded with 11 and carrying extra data, into the temporary
    // directory. A write failure is only an EXPECT, so the path is returned even then and the test
    // goes on to fail later.
    QString makeRecording(const QString &name, std::uint64_t size)
    {
        RecordingShape shape;
        shape.approximateSize = size;
        shape.extraData = true;
        const SyntheticRecording rec(11, name, shape);
        const QString path = m_dir.filePath(name);
        QString error;
        EXPECT_TRUE(rec.writeTo(path, &error)) << error.toStdString();
        return path;
    }
    // Lists hidden files too, so a partial or temporary target left by a failed or cancelled run
    // would be counted. The expected lists in the tests are written in name order.
    QStringList entries() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }

    /// Runs a conversion through the converter and its worker thread.
    bool convert(const QString &source, const QString &target, QString *error = nullptr)
    {
        // The converter does its work on a worker thread and reports only through its finished
        // signal. The lambda therefore records the outcome into locals captured by reference, and
        // waitFor polls them.
        RecordingConverter converter;
        bool done = false, ok = false;
        quint64 produced = 0;
        QObject::connect(&converter, &RecordingConverter::finished, &converter,
            [&](bool success, quint64 bytes, const QString &why) {
                done = true;
                ok = success;
                produced = bytes;
                if (error)
                    *error = why;
            });
        // A refusal from start returns at once, with the reason already placed in error by start,
        // and no finished signal is awaited.
        if (!converter.start(source, target, m_player, error))
            return false;
        EXPECT_TRUE(kestrel::test::waitFor([&] { return done; }));
        // The produced byte count is only checked on success. It must equal total(), so a
        // successful run has written every byte it planned.
        if (ok) {
            EXPECT_EQ(produced, converter.total());
        }
        return ok;
    }

    QTemporaryDir m_dir;
    FakeImageProvider m_player;
};

TEST_F(Conversion, PlainToSelfPlayingAndBackIsByteIdentical)
{
    // A recording of about 10 MB, so the worker has real data to stream.
    const QString lk3 = makeRecording(QStringLiteral("rec.lk3"), 10'000'000);
    // The default target keeps the directory and base name and swaps the .lk3 suffix for .exe.
    const QString exe = RecordingConversion::defaultTarget(lk3);
    EXPECT_EQ(exe, m_dir.filePath(QStringLiteral("rec.exe")));
    QString error;
    ASSERT_TRUE(convert(lk3, exe, &error)) << error.toStdString();
    const QByteArray source = contents(lk3);
    const QByteArray image = test::fakeExecutableImage();
    const QByteArray selfPlaying = contents(exe);
    // The self-playing file is the player image followed by the untouched recording. Its size is
    // therefore exactly the sum of the two, and the two following checks compare each part.
    ASSERT_EQ(selfPlaying.size(), source.size() + image.size());
    EXPECT_TRUE(selfPlaying.startsWith(image));
    EXPECT_TRUE(selfPlaying.mid(image.size()) == source);

    // Both forms show the same information.
    RecordingReader plainReader, exeReader;
    ASSERT_EQ(plainReader.open(lk3), RecordingReader::OpenResult::Opened);
    ASSERT_EQ(exeReader.open(exe, &error), RecordingReader::OpenResult::Opened) << error.toStdString();
    FileInformation a = plainReader.information(), b = exeReader.information();
    // The reader finds the recording inside the executable at the image's length and reports that
    // as its offset. Every other field must then match the plain file's.
    EXPECT_EQ(b.recordingOffset, std::uint64_t(image.size()));
    EXPECT_EQ(a.recorded, b.recorded);
    EXPECT_EQ(a.event, b.event);
    EXPECT_EQ(a.videoFrames, b.videoFrames);
    EXPECT_EQ(a.channel, b.channel);
    EXPECT_EQ(a.firstTime, b.firstTime);
    EXPECT_EQ(a.lastTime, b.lastTime);
    EXPECT_EQ(a.systemName, b.systemName);

    ASSERT_TRUE(QFile::rename(lk3, m_dir.filePath(QStringLiteral("original.lk3"))));
    ASSERT_TRUE(convert(exe, RecordingConversion::defaultTarget(exe), &error)) << error.toStdString();
    EXPECT_TRUE(contents(lk3) == source);
    // Exactly three files remain, so neither conversion left a temporary file behind.
    EXPECT_EQ(entries(),
        (QStringList { QStringLiteral("original.lk3"), QStringLiteral("rec.exe"), QStringLiteral("rec.lk3") }));
}

TEST_F(Conversion, CancelledConversionLeavesNoTargetAndKeepsAnEarlierFile)
{
    const QString lk3 = makeRecording(QStringLiteral("cancel.lk3"), 4'000'000);
    const QString exe = m_dir.filePath(QStringLiteral("cancel.exe"));
    // The first pass cancels with no file at the target. The second pass first writes a short
    // earlier file there, which must survive the cancelled run.
    for (bool earlierFile : { false, true }) {
        if (earlierFile) {
            QFile old(exe);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("earlier");
        }
        RecordingConversion job;
        QString error;
        ASSERT_TRUE(job.prepare(lk3, exe, m_player, &error)) << error.toStdString();
        std::atomic<bool> running { true };
        std::uint64_t seen = 0;
        // The progress callback clears the running flag once more than half the total is produced.
        // run must then stop and return false.
        EXPECT_FALSE(job.run(running, &error, [&](std::uint64_t produced) {
            seen = produced;
            if (produced > job.total() / 2)
                running = false;
        }));
        // The last progress seen lies strictly between half and the whole, which proves the run
        // began and was stopped before the end.
        EXPECT_GT(seen, job.total() / 2);
        EXPECT_LT(seen, job.total());
        EXPECT_EQ(error, QStringLiteral("cancelled"));
        // The earlier target keeps its seven bytes and sits beside the source with nothing else,
        // so the partial output was discarded rather than written over it.
        if (earlierFile) {
            EXPECT_EQ(contents(exe), QByteArray("earlier"));
            EXPECT_EQ(entries().size(), 2);
        } else {
            EXPECT_EQ(entries(), QStringList { QStringLiteral("cancel.lk3") });
        }
    }
}

TEST_F(Conversion, FullDiskFailsBeforeAnyByteIsWritten)
{
    const QString lk3 = makeRecording(QStringLiteral("full.lk3"), 3'000'000);
    const QString exe = m_dir.filePath(QStringLiteral("full.exe"));
    RecordingConversion job;
    QString error;
    ASSERT_TRUE(job.prepare(lk3, exe, m_player, &error));
    // A file size limit stands in for a full disk: the reservation of the whole target fails.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto runLimited = [&] {
        // With SIGXFSZ ignored, writing past the limit fails with an error instead of killing the
        // child. This lets run report the failure.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit {};
        // A 1 MiB limit is below the roughly 3 MB recording plus image, so reserving the whole
        // target cannot succeed.
        limit.rlim_cur = limit.rlim_max = 1 << 20;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::atomic<bool> running { true };
        QString why;
        const bool ok = job.run(running, &why);
        const bool clean = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).size() == 1;
        // The child can only report through its exit code, and _Exit skips destructors and atexit
        // handlers. Code 0 requires all of these: a failed run, zero bytes produced, only the
        // source left in the directory, and a reason mentioning the reservation.
        std::_Exit(!ok && job.produced() == 0 && clean && why.contains(QLatin1String("reserve")) ? 0 : 1);
    };
    EXPECT_EXIT(runLimited(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Conversion, TargetNamesAndDirections)
{
    const struct
    {
        const char *source, *target;
    } cases[] = { { "/b/x.lk3", "/b/x.exe" }, { "/b/x.LK3", "/b/x.exe" }, { "/b/x.exe", "/b/x.lk3" },
        { "/b/x.Exe", "/b/x.lk3" }, { "/b/x.bin", "/b/x" }, { "/b/x.y.lk3", "/b/x.y.exe" }, { "x.lk3", "x.exe" },
        { "/b.d/x", "/b.d/x" } };
    // The suffix is matched without regard to case, and only the last suffix counts, so x.y.lk3
    // becomes x.y.exe. Another suffix such as .bin is dropped. A name with no suffix, even in a
    // dotted directory, maps to itself.
    for (const auto &c : cases)
        EXPECT_EQ(RecordingConversion::defaultTarget(QString::fromUtf8(c.source)).toStdString(), c.target);
    // A name ending in .exe, in any case, gives ToExecutable. Anything else, including a name with
    // no suffix, gives ToPlain.
    EXPECT_EQ(RecordingConversion::directionFor(QStringLiteral("a.EXE")), RecordingConversion::Direction::ToExecutable);
    EXPECT_EQ(RecordingConversion::directionFor(QStringLiteral("a.lk3")), RecordingConversion::Direction::ToPlain);
    EXPECT_EQ(RecordingConversion::directionFor(QStringLiteral("a")), RecordingConversion::Direction::ToPlain);
}

TEST_F(Conversion, UnsuitableSourcesAndImagesAreRefusedBeforeStarting)
{
    const QString lk3 = makeRecording(QStringLiteral("r.lk3"), 100'000);
    const QString exe = m_dir.filePath(QStringLiteral("r.exe"));
    // Makes r.exe so that the cases can use a real self-playing file as a source.
    ASSERT_TRUE(convert(lk3, exe));
    QByteArray badImage = test::fakeExecutableImage();
    badImage[0x1C] = 1; // length field no longer the image's length
    const FakeImageProvider badPlayer(badImage);
    // 4096 filler bytes with no executable header at all.
    const FakeImageProvider notExe(QByteArray(4096, 'x'));

    const struct
    {
        const char *name;
        QString source, target;
        const PlayerImageProvider *player;
    } cases[] = {
        { "missing source", m_dir.filePath(QStringLiteral("none.lk3")), exe, &m_player },
        { "self-playing made self-playing again", exe, m_dir.filePath(QStringLiteral("again.exe")), &m_player },
        { "plain file made plain", lk3, m_dir.filePath(QStringLiteral("again.lk3")), &m_player },
        { "image with a wrong length", lk3, m_dir.filePath(QStringLiteral("x.exe")), &badPlayer },
        { "image that is not an executable", lk3, m_dir.filePath(QStringLiteral("y.exe")), &notExe },
        { "target is the source", exe, exe, &m_player },
    };
    // Every case must be refused by start itself, with a reason, before any worker runs.
    for (const auto &c : cases) {
        RecordingConverter converter;
        QString error;
        EXPECT_FALSE(converter.start(c.source, c.target, *c.player, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
    // Only the two files made before the cases remain, so no refused start created a target or
    // temporary file.
    EXPECT_EQ(entries(), (QStringList { QStringLiteral("r.exe"), QStringLiteral("r.lk3") }));
}

TEST_F(Conversion, ExtendedExecutableFormIsUnpackedByItsOffsetAndTail)
{
    const QString lk3 = makeRecording(QStringLiteral("inner.lk3"), 50'000);
    const QByteArray recording = contents(lk3);
    // A 200-byte executable header, starting with MZ and otherwise zero.
    QByteArray exe(200, '\0');
    exe[0] = 'M';
    exe[1] = 'Z';
    auto *p = reinterpret_cast<std::byte *>(exe.data());
    // The fields are little-endian. The value at 0x1C is the one the reader takes as the extended
    // form. 0x2C gives where the recording starts, here 200, right after this header. 0x38 gives
    // the length of the tail after it, here 17.
    store32(p + 0x1C, 0x77ABBA77, true);
    store32(p + 0x2C, 200, true);
    store32(p + 0x38, 17, true);
    // The recording is followed by exactly the 17 tail bytes announced at 0x38.
    exe += recording + QByteArray(17, 't');
    const QString packed = m_dir.filePath(QStringLiteral("packed.exe"));
    QFile f(packed);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(exe);
    f.close();
    const QString out = m_dir.filePath(QStringLiteral("out.lk3"));
    QString error;
    ASSERT_TRUE(convert(packed, out, &error)) << error.toStdString();
    // The output holds only the recording, so both the 200-byte header and the 17-byte tail were
    // cut off by offset and tail length.
    EXPECT_TRUE(contents(out) == recording);
}

} // namespace
} // namespace kestrel::files
