// "File Information" of a backed-up recording: the lines, the channel cells in both forms, the
// record status bars, the failures the operator sees (and those he does not), and the window's
// life with the file it holds open.
#include "../../files/TestPlayerImage.h"
#include "files/FileInformationTexts.h"
#include "files/RecordingWriter.h"
#include "gui/WidgetIds.h"
#include "gui/files/FileInformationDialog.h"
#include "gui/files/FileInformationOpener.h"
#include "lang/StringTable.h"
#include "support/Sandbox.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QHeaderView>
#include <QMessageBox>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace kestrel::gui::filelist {
namespace {

using files::frametype::audio;
using files::frametype::video;

/// A four-channel recording of 05:00:00 to 05:59:59: channel 1 Motion, 2 Sensor, 3 Off (its event
/// frames drawn as normal ones), 4 without video.
files::RecordingHeader knownHeader()
{
    // Header for the known recording. systemId 5 feeds the model name lookup, and the hour of 5
    // makes the record time run 05:00:00 to 05:59:59.
    files::RecordingHeader h;
    h.systemId = 5;
    h.channels = 4;
    h.firmware = { 1, 2, 3 };
    h.mac = { 0x0A, 0x1B, 0x2C };
    // The tagged name comes back from lineText with its tags exactly as written.
    h.systemName = QStringLiteral("<i>Front</i>");
    h.year = 2007;
    h.month = 3;
    h.day = 14;
    h.hour = 5;
    h.language = 6; // German
    h.ntsc = true;
    h.channel[0] = { 1, 3, 0, 120, 0, 255, QStringLiteral("Gate") };
    h.channel[1] = { 2, 2, 8, 1, 0xFF, 0, QStringLiteral("Yard") };
    h.channel[2] = { 0, 10, 5, 2, 1, 8, QStringLiteral("Hall") };
    h.channel[3] = { 0, 4, 16, 30, 0xFF, 0, QStringLiteral("Back") };
    return h;
}

// Frames are { type, second within the hour, size }, and video(channel, event) marks event frames.
// Chunk a gives channel 1 a normal frame at 0 and an event at 45, and channel 2 a normal frame at
// 100. Chunk b gives channel 3 frames at 1800 and 1830, and chunk c gives channel 2 events at 3550
// and 3599. Channel 4 gets no video.
QByteArray knownRecording(bool withVideo = true)
{
    files::RecordingWriter w(knownHeader());
    if (withVideo) {
        const files::FrameToWrite a[] = { { video(0, false), 0, 64 }, { video(0, true), 45, 64 },
            { audio(0), 46, 16 }, { video(1, false), 100, 32 } };
        const files::FrameToWrite b[] = { { video(2, false), 1800, 32 }, { video(2, true), 1830, 32 } };
        const files::FrameToWrite c[] = { { video(1, true), 3550, 32 }, { video(1, true), 3599, 40 } };
        w.addChunk(a);
        w.addChunk(b);
        w.addChunk(c);
    } else {
        // Only an audio frame and a data frame, so the file holds no video at all.
        const files::FrameToWrite a[] = { { audio(0), 0, 16 }, { files::frametype::data(), 10, 8 } };
        w.addChunk(a);
    }
    const std::vector<std::byte> bytes = w.bytes();
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

QStringList words(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *w : list)
        out << QString::fromUtf8(w);
    return out;
}

class FileInformationTest : public test::Sandbox
{
protected:
    void SetUp() override
    {
        window.resize(800, 600);
        opener = std::make_unique<FileInformationOpener>(texts, &window);
        // Log entries are collected instead of written, so the tests can count and inspect them.
        opener->setLogWriter([this](const logs::ProgramLogEntry &e) { logged.push_back(e); });
    }
    void TearDown() override { opener.reset(); }

    QString write(const QString &name, const QByteArray &bytes)
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // The QFile closes its file when it leaves scope, so the returned path holds the complete
        // bytes.
        return f.fileName();
    }
    /// Opens the file for "Gate 1" and waits for the outcome.
    void open(const QString &file)
    {
        int settled = 0;
        QObject::connect(opener.get(), &FileInformationOpener::settled, &window, [&settled] { ++settled; });
        // The first and third strings reappear as dvrName and dvrMac in the log entries and as the
        // message box title.
        opener->open({ QStringLiteral("Gate 1"), QStringLiteral("10.0.0.1"), QStringLiteral("0A1B2C") }, file);
        // Each open ends in one settled signal, whether it shows a window, a message or nothing.
        ASSERT_TRUE(test::waitFor([&] { return settled > 0; }));
    }
    QStringList titles(QTreeWidget *list) const
    {
        QStringList out;
        for (int c = 0; c < list->columnCount(); ++c)
            out << list->headerItem()->text(c);
        return out;
    }
    QStringList row(QTreeWidget *list, int r) const
    {
        QStringList out;
        // Stops before the Status column; that cell's picture is checked through its item data
        // instead.
        for (int c = 0; c < FileInformationDialog::StatusColumn; ++c)
            out << list->topLevelItem(r)->text(c);
        return out;
    }

    lang::StringTable texts;
    QWidget window;
    std::unique_ptr<FileInformationOpener> opener;
    std::vector<logs::ProgramLogEntry> logged;
};

TEST_F(FileInformationTest, ShowsTheLinesAndChannelsOfAPlainAndASelfPlayingCopyAlike)
{
    const QByteArray recording = knownRecording();
    const QString plain = write(QStringLiteral("0A1B2C_rec.lk3"), recording);
    const QString selfPlaying = write(QStringLiteral("0A1B2C_rec.exe"), files::test::fakeExecutableImage() + recording);
    // The expected model text is looked up with the header's systemId 5.
    const QString model = texts.text(lang::modelNameId(5, 1));
    // The self-playing copy has the player image in front, and every expectation is the same for
    // both files.
    for (const QString &file : { plain, selfPlaying }) {
        SCOPED_TRACE(file.toStdString());
        open(file);
        FileInformationDialog *d = opener->dialog();
        ASSERT_TRUE(d);
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(opener->holdsFile());
        EXPECT_EQ(dialogId(d), 194);
        EXPECT_EQ(d->windowModality(), Qt::WindowModal); // the main window waits for it
        EXPECT_EQ(d->lineText(FileInformationDialog::SystemVersion), model + QStringLiteral("  1.2.3 "));
        EXPECT_EQ(d->lineText(FileInformationDialog::SystemLanguage), QStringLiteral("German"));
        EXPECT_EQ(d->lineText(FileInformationDialog::SystemName), QStringLiteral("<i>Front</i>"));
        EXPECT_EQ(d->lineText(FileInformationDialog::MacAddress), QStringLiteral("02-7E-91-0A-1B-2C"));
        EXPECT_EQ(d->lineText(FileInformationDialog::VgaMode), QStringLiteral("NTSC"));
        EXPECT_EQ(d->lineText(FileInformationDialog::RecordTime), QStringLiteral("2007-03-14   05:00:00  ~  05:59:59"));

        QTreeWidget *list = d->channelList();
        ASSERT_EQ(list->topLevelItemCount(), 4);
        EXPECT_EQ(titles(list),
            words({ "CH", "Event", "Res.", "Comp.", "FPS", "Audio", "Pre.", "Label", "Status" }));
        EXPECT_EQ(row(list, 0), words({ "1", "Mot.", "High", "1", "30", "#1", "Buf", "Gate" }));
        EXPECT_EQ(row(list, 1), words({ "2", "Sens.", "SIF", "9", "1/4", "Off", "Off", "Yard" }));
        EXPECT_EQ(row(list, 2), words({ "3", "Off", "QVGA", "6", "1/2", "#2", "2", "Hall" }));
        EXPECT_EQ(row(list, 3), words({ "4", "Off", "4SIF", "17", "7", "Off", "Off", "Back" }));
        // close() drops the window and releases the file at once.
        opener->close();
        EXPECT_FALSE(opener->dialog());
        EXPECT_FALSE(opener->holdsFile());
    }
    EXPECT_TRUE(logged.empty());
}

TEST_F(FileInformationTest, StatusBarsPaintEachHalfMinuteInItsColourWithTicksBelow)
{
    open(write(QStringLiteral("rec.lk3"), knownRecording()));
    ASSERT_TRUE(opener->dialog());
    const files::FileInformation &info = opener->dialog()->information();
    using D = FileInformationDialog;
    // x is 1 + column, which skips the one-pixel frame; row 4 lies inside the bar.
    const auto at = [](const QImage &image, int column) { return QColor(image.pixel(1 + column, 4)); };
    struct Case
    {
        int channel, column;
        QColor colour;
    };
    const QImage ch1 = D::statusImage(info, 0), ch2 = D::statusImage(info, 1), ch3 = D::statusImage(info, 2);
    // Each column covers 30 s of the hour, 120 in all. For example 45 s / 30 gives column 1, 100 s
    // gives 3, 3550 s gives 118, 3599 s gives 119, 1800 s gives 60 and 1830 s gives 61.
    for (const Case &c : std::initializer_list<Case> {
             { 0, 0, D::normalColour() }, // second 0: the first column
             { 0, 1, D::motionColour() }, // 45 s, by an event on a Motion channel
             { 0, 2, D::noneColour() },
             { 1, 3, D::normalColour() }, // 100 s
             { 1, 118, D::sensorColour() }, // 3550 s
             { 1, 119, D::sensorColour() }, // 3599 s: the last column
             { 1, 117, D::noneColour() },
             { 2, 60, D::normalColour() }, // 1800 s
             { 2, 61, D::normalColour() }, // an event on a channel set to Off: silver as well
             { 2, 59, D::noneColour() },
         }) {
        const QImage &image = c.channel == 0 ? ch1 : c.channel == 1 ? ch2 : ch3;
        EXPECT_EQ(at(image, c.column), c.colour) << "channel " << c.channel + 1 << " column " << c.column;
    }
    // The grey frame around the 120 columns; ticks every 20 columns, the one at 60 longer.
    EXPECT_EQ(QColor(ch1.pixel(0, 4)), D::frameColour());
    EXPECT_EQ(QColor(ch1.pixel(D::BarWidth - 1, 4)), D::frameColour());
    EXPECT_EQ(QColor(ch1.pixel(5, 0)), D::frameColour());
    // Ticks sit in the row just below the bar, at x = 1 + column for every 20th column.
    for (int column : { 0, 20, 40, 60, 80, 100 })
        EXPECT_EQ(QColor(ch1.pixel(1 + column, D::BarHeight + 1)), D::frameColour()) << column;
    // Column 10 has no tick, so that pixel stays transparent.
    EXPECT_EQ(ch1.pixelColor(11, D::BarHeight + 1).alpha(), 0);
    // Only the tick at column 60 reaches row BarHeight + 3; the one at 40 does not.
    EXPECT_EQ(QColor(ch1.pixel(61, D::BarHeight + 3)), D::frameColour());
    EXPECT_EQ(ch1.pixelColor(41, D::BarHeight + 3).alpha(), 0);

    // Channel 4 recorded no video: its cell has no bar.
    QTreeWidget *list = opener->dialog()->channelList();
    // The status picture is stored under Qt::UserRole + 1, and it is absent for the channel
    // without video.
    EXPECT_TRUE(list->topLevelItem(3)->data(D::StatusColumn, Qt::UserRole + 1).isNull());
    EXPECT_FALSE(list->topLevelItem(0)->data(D::StatusColumn, Qt::UserRole + 1).isNull());
    // What the window draws is that picture.
    opener->dialog()->grab(); // paints without complaint
}

TEST_F(FileInformationTest, AClickOnAnyColumnTitleSwitchesShortAndLongForms)
{
    open(write(QStringLiteral("rec.lk3"), knownRecording()));
    FileInformationDialog *d = opener->dialog();
    ASSERT_TRUE(d);
    QTreeWidget *list = d->channelList();
    QHeaderView *header = list->header();
    const auto click = [&](int column) {
        // The click goes to the middle of the section, in viewport coordinates.
        const QPoint p(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, p);
    };
    const QStringList shortTitles = words({ "CH", "Event", "Res.", "Comp.", "FPS", "Audio", "Pre.", "Label", "Status" });
    const QStringList longTitles = words({ "Channel", "Event", "Resolution", "Compression", "Frame / Sec", "Audio",
        "Pre_Record", "Camera Label", "Record Status" });
    // A click on any title toggles the form: first the FPS title, then the Status title.
    click(FileInformationDialog::FrameRateColumn);
    EXPECT_TRUE(d->longForm());
    EXPECT_EQ(titles(list), longTitles);
    EXPECT_EQ(row(list, 0),
        words({ "1", "Motion", "High", "1(High Quality)", "30 fps", "#1", "Buffer", "Gate" }));
    EXPECT_EQ(row(list, 1), words({ "2", "Sensor", "SIF", "9(Low Quality)", "1/4 fps", "Off", "Off", "Yard" }));
    // The long form widens the Resolution column to at least 130 pixels, and the short form brings
    // it back below that.
    EXPECT_GE(list->columnWidth(FileInformationDialog::ResolutionColumn), 130);
    click(FileInformationDialog::StatusColumn);
    EXPECT_FALSE(d->longForm());
    EXPECT_EQ(titles(list), shortTitles);
    EXPECT_EQ(row(list, 0), words({ "1", "Mot.", "High", "1", "30", "#1", "Buf", "Gate" }));
    EXPECT_LT(list->columnWidth(FileInformationDialog::ResolutionColumn), 130);
}

TEST_F(FileInformationTest, OnlyADamagedIndexIsReportedAndLogged)
{
    const QByteArray good = knownRecording();
    struct Case
    {
        const char *what;
        QString file;
        bool message;
    };
    // Only the two damaged files give a message and a log entry. A file without video and a
    // missing file both end silently with no window.
    const std::vector<Case> cases {
        { "truncated in its last index block", write(QStringLiteral("cut.lk3"), good.left(good.size() - 6)), true },
        { "not a recording", write(QStringLiteral("text.lk3"), QByteArray(2048, 'x')), true },
        { "no video frame", write(QStringLiteral("audio.lk3"), knownRecording(false)), false },
        { "gone", path("missing.lk3"), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        logged.clear();
        open(c.file);
        EXPECT_FALSE(opener->dialog());
        EXPECT_FALSE(opener->holdsFile());
        // messageBox() is non-null only while the index failure box is showing.
        EXPECT_EQ(opener->messageBox() != nullptr, c.message);
        ASSERT_EQ(logged.size(), c.message ? 1u : 0u);
        if (!c.message)
            continue;
        QMessageBox *box = opener->messageBox();
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Gate 1"));
        EXPECT_EQ(box->text(), QStringLiteral("'Gate 1' \nFailure the file index!"));
        EXPECT_EQ(logged[0].type, QStringLiteral("EL__F___"));
        EXPECT_EQ(logged[0].dvrName, QStringLiteral("Gate 1"));
        EXPECT_EQ(logged[0].dvrMac, QStringLiteral("0A1B2C"));
        EXPECT_EQ(logged[0].description, QStringLiteral("File Error"));
        // The remark is the path, then " - Failure the file index!: ", then a reason; the length
        // check below proves the reason is not empty.
        EXPECT_TRUE(logged[0].remark.startsWith(c.file + QStringLiteral(" - Failure the file index!: ")))
            << logged[0].remark.toStdString();
        EXPECT_GT(logged[0].remark.size(), (c.file + QStringLiteral(" - Failure the file index!: ")).size());
        box->close();
        // The box goes away only after it closes; the next case waits for that first.
        ASSERT_TRUE(test::waitFor([&] { return !opener->messageBox(); }));
    }
}

TEST_F(FileInformationTest, ClosingTheWindowReleasesTheFileAndANewOpenReplacesTheOldWindow)
{
    const QString first = write(QStringLiteral("a.lk3"), knownRecording());
    const QString second = write(QStringLiteral("b.lk3"), knownRecording());
    open(first);
    QPointer<FileInformationDialog> old = opener->dialog();
    ASSERT_TRUE(old);
    // A second open replaces the shown window, and the old one is deleted later.
    open(second);
    ASSERT_TRUE(opener->dialog());
    EXPECT_NE(opener->dialog(), old.data());
    EXPECT_TRUE(test::waitFor([&] { return old.isNull(); }));
    // OK closes the window; the file goes with it.
    QPointer<FileInformationDialog> shown = opener->dialog();
    // accept() releases the file and clears dialog() at once, while the window itself is deleted
    // afterwards.
    shown->accept();
    EXPECT_FALSE(opener->holdsFile());
    EXPECT_FALSE(opener->dialog());
    EXPECT_TRUE(test::waitFor([&] { return shown.isNull(); }));

    // An open overtaken by another is dropped: only the last one shows.
    int settled = 0;
    QObject::connect(opener.get(), &FileInformationOpener::settled, &window, [&settled] { ++settled; });
    opener->open({ QStringLiteral("Gate 1"), {}, {} }, first);
    // This open overtakes the one for the first file, whose result is then dropped. The missing
    // file ends silently, so no window appears.
    opener->open({ QStringLiteral("Gate 1"), {}, {} }, path("missing.lk3"));
    EXPECT_TRUE(opener->isOpening());
    ASSERT_TRUE(test::waitFor([&] { return settled > 0 && !opener->isOpening(); }));
    // workers() falls to 0 once the overtaken reader has also returned, and its answer adds no
    // second settled signal.
    ASSERT_TRUE(test::waitFor([&] { return opener->workers() == 0; })); // the overtaken answer has come too
    EXPECT_FALSE(opener->dialog());
    EXPECT_EQ(settled, 1);
}

} // namespace
} // namespace kestrel::gui::filelist
