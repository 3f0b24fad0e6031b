// The "recording" command, called as the program's main calls it.
#include "TestPlayerImage.h"

#include "files/RecordingCommand.h"
#include "files/RecordingWriter.h"
#include "files/SyntheticRecording.h"
#include "lang/StringTable.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrel::files {
namespace {

// Fixture that runs the command with its output captured and writes synthetic recordings into a
// temporary directory.
class RecordingCommand : public ::testing::Test
{
protected:
    int run(const QStringList &args)
    {
        // Both buffers are cleared first, so each call's output can be checked on its own.
        m_out.clear();
        m_err.clear();
        QTextStream out(&m_out), err(&m_err);
        // Returns the command's exit code; the tests below expect 0 on success, 1 when a file
        // fails and 2 for wrong usage.
        return runRecordingCommand(args, m_strings, out, err, m_player);
    }
    QString write(const QString &name, const RecordingShape &shape)
    {
        const QString path = m_dir.filePath(name);
        QString error;
        // Seed 42 with the file name as the generator name, so a test can rebuild the same
        // recording in memory from these two values.
        EXPECT_TRUE(SyntheticRecording(42, name, shape).writeTo(path, &error)) << error.toStdString();
        return path;
    }

    QTemporaryDir m_dir;
    lang::StringTable m_strings;
    // Supplies the executable image that convert wraps around a recording.
    test::FakeImageProvider m_player;
    QString m_out, m_err;
};

TEST_F(RecordingCommand, InfoPrintsTheWindowsLinesAndOneRowPerChannel)
{
    RecordingShape shape;
    shape.channels = 8;
    shape.systemId = 4;
    shape.mac = { 0x1A, 0x2B, 0x3C };
    shape.systemName = QStringLiteral("Yard");
    shape.date = QDate(2007, 3, 14);
    shape.hour = 9;
    shape.firstSecond = 0;
    shape.lastSecond = 3599;
    shape.approximateSize = 400'000;
    const QString path = write(QStringLiteral("yard.lk3"), shape);
    ASSERT_EQ(run({ QStringLiteral("info"), path }), 0) << m_err.toStdString();
    // Entries 0 to 5 hold the header fields, entry 7 the column heading and entries 8 to 15 one
    // row per channel. Entry 16 must be empty, so no ninth row follows.
    const QStringList lines = m_out.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 16);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("System Version : ") + m_strings.text(lang::modelNameId(4, 2))));
    EXPECT_EQ(lines[1], QStringLiteral("System Language : English"));
    EXPECT_EQ(lines[2], QStringLiteral("System Name : Yard"));
    // The shape's three bytes form the end of the address, after a fixed first half.
    EXPECT_EQ(lines[3], QStringLiteral("MAC Address : 02-7E-91-1A-2B-3C"));
    // The shape sets no video standard, so either one is accepted.
    EXPECT_TRUE(lines[4] == QStringLiteral("VGA Mode : PAL") || lines[4] == QStringLiteral("VGA Mode : NTSC"));
    // Hour 9 with seconds 0 to 3599 is shown as 09:00:00 to 09:59:59.
    EXPECT_EQ(lines[5], QStringLiteral("Record Time : 2007-03-14   09:00:00  ~  09:59:59"));
    EXPECT_TRUE(lines[7].startsWith(QStringLiteral("CH ")));
    for (int c = 0; c < 8; ++c) {
        const QString &row = lines[8 + c];
        EXPECT_TRUE(row.startsWith(QString::number(c + 1) + QLatin1Char(' '))) << row.toStdString();
        const qsizetype open = row.indexOf(QLatin1Char('['));
        ASSERT_GT(open, 0) << row.toStdString();
        // Each row's status part, from the opening bracket to the end of the row, must be exactly
        // 122 characters long whatever frames the channel has.
        EXPECT_EQ(row.size() - open, 122) << row.toStdString();
        EXPECT_TRUE(row.contains(QStringLiteral("CAM%1").arg(c + 1)));
    }
    EXPECT_EQ(lines[16], QString());

    // With --long the per-channel settings are printed as well, including a frame-rate column.
    ASSERT_EQ(run({ QStringLiteral("info"), QStringLiteral("--long"), path }), 0);
    EXPECT_TRUE(m_out.contains(QStringLiteral("Channel  Event")));
    EXPECT_TRUE(m_out.contains(QStringLiteral(" fps")));
}

TEST_F(RecordingCommand, JsonCarriesCountsAndFrameTimes)
{
    RecordingShape shape;
    shape.channels = 4;
    // Second 65 is shown as 01:05 and second 3000 as 50:00, minutes and seconds within the hour.
    shape.firstSecond = 65;
    shape.lastSecond = 3000;
    shape.littleEndian = true;
    shape.approximateSize = 300'000;
    const QString path = write(QStringLiteral("j.lk3"), shape);
    // The same seed and name as write used, so this is the very file on disk and its video frames
    // can be counted here.
    const SyntheticRecording rec(42, QStringLiteral("j.lk3"), shape);
    std::array<qint64, 16> video {};
    rec.forEachFrame([&](const SyntheticFrame &f) {
        if (frametype::kindOf(f.type) == FrameKind::Video)
            ++video[f.type & 0xF];
    });
    ASSERT_EQ(run({ QStringLiteral("info"), QStringLiteral("--json"), path }), 0) << m_err.toStdString();
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(m_out.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(o[QStringLiteral("firstFrameTime")].toString(), QStringLiteral("01:05"));
    EXPECT_EQ(o[QStringLiteral("lastFrameTime")].toString(), QStringLiteral("50:00"));
    EXPECT_EQ(o[QStringLiteral("lastFrameSecond")].toInt(), 3000);
    EXPECT_EQ(o[QStringLiteral("byteOrder")].toString(), QStringLiteral("little"));
    // The shape sets no date, so this is the date the generator fills in on its own.
    EXPECT_EQ(o[QStringLiteral("date")].toString(), QStringLiteral("2007-03-01"));
    const QJsonArray channels = o[QStringLiteral("channels")].toArray();
    ASSERT_EQ(channels.size(), 4);
    for (int c = 0; c < 4; ++c) {
        const QJsonObject ch = channels[c].toObject();
        EXPECT_EQ(ch[QStringLiteral("videoFrames")].toInteger(), video[std::size_t(c)]) << c;
        // One status character per 30-second column, 120 in an hour, whatever was recorded.
        EXPECT_EQ(ch[QStringLiteral("recordStatus")].toString().size(), 120);
        EXPECT_FALSE(ch[QStringLiteral("resolution")].toObject()[QStringLiteral("text")].toString().isEmpty());
    }
}

TEST_F(RecordingCommand, RefusedMissingAndWrongUsage)
{
    RecordingShape shape;
    shape.approximateSize = 50'000;
    const QString path = write(QStringLiteral("cut.lk3"), shape);
    QFile file(path);
    // Dropping the last 10 bytes leaves a file that the index check refuses.
    ASSERT_TRUE(file.resize(file.size() - 10));
    EXPECT_EQ(run({ QStringLiteral("info"), path }), 1);
    // The message starts with a fixed first line and carries more detail after it; nothing goes to
    // standard output.
    EXPECT_TRUE(m_err.startsWith(QStringLiteral("Failure the file index!\n"))) << m_err.toStdString();
    EXPECT_GT(m_err.size(), 40);
    EXPECT_TRUE(m_out.isEmpty());

    EXPECT_EQ(run({ QStringLiteral("info"), m_dir.filePath(QStringLiteral("none.lk3")) }), 1);
    EXPECT_FALSE(m_err.isEmpty());
    // Usage errors exit with 2: no command, an unknown command, info without a path, and an
    // unknown option.
    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(run({ QStringLiteral("play") }), 2);
    EXPECT_EQ(run({ QStringLiteral("info") }), 2);
    EXPECT_EQ(run({ QStringLiteral("info"), path, QStringLiteral("--bogus") }), 2);
}

TEST_F(RecordingCommand, RecordingWithoutVideoIsShownWithANote)
{
    RecordingHeader header;
    RecordingWriter writer(header);
    // One audio frame on channel 0 and one data frame, with no video at all.
    const FrameToWrite audioOnly[] = { { frametype::audio(0), 5, 16 }, { frametype::data(), 6, 8 } };
    writer.addChunk(audioOnly);
    const std::vector<std::byte> bytes = writer.bytes();
    const QString path = m_dir.filePath(QStringLiteral("audio.lk3"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    file.close();
    // Still a success: the missing video is noted on the error stream rather than treated as a
    // failure.
    EXPECT_EQ(run({QStringLiteral("info"), path}), 0);
    EXPECT_TRUE(m_err.contains(QStringLiteral("no video"))) << m_err.toStdString();
    EXPECT_FALSE(m_out.contains(QLatin1Char('['))); // no status bar without video
    EXPECT_EQ(run({QStringLiteral("info"), m_dir.path()}), 1); // a directory cannot be opened as a file
}

TEST_F(RecordingCommand, ConvertsBothWaysWithProgress)
{
    RecordingShape shape;
    shape.approximateSize = 2'000'000;
    const QString lk3 = write(QStringLiteral("c.lk3"), shape);
    // Without -o the output goes next to the input, with .exe in place of .lk3.
    ASSERT_EQ(run({ QStringLiteral("convert"), lk3 }), 0) << m_err.toStdString();
    EXPECT_TRUE(m_out.contains(QStringLiteral("100%"))) << m_out.toStdString();
    EXPECT_TRUE(m_out.contains(QStringLiteral("Converted to ") + m_dir.filePath(QStringLiteral("c.exe"))));
    const QString back = m_dir.filePath(QStringLiteral("back.lk3"));
    // Converting the container back with -o must give the original recording byte for byte.
    ASSERT_EQ(
        run({ QStringLiteral("convert"), m_dir.filePath(QStringLiteral("c.exe")), QStringLiteral("-o"), back }), 0)
        << m_err.toStdString();
    QFile a(lk3), b(back);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_TRUE(a.readAll() == b.readAll());

    // A --player path that does not exist makes the conversion fail with exit code 1.
    EXPECT_EQ(
        run({ QStringLiteral("convert"), lk3, QStringLiteral("--player"), m_dir.filePath(QStringLiteral("nope")) }), 1);
    EXPECT_TRUE(m_err.startsWith(QStringLiteral("Conversion failed: "))) << m_err.toStdString();
}

} // namespace
} // namespace kestrel::files
