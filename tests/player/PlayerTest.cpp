// The player program's window and session on the offscreen platform: generated recordings with and
// without pictures, a damaged file, start codes, and files handed over by the main program's
// launcher through the local socket.
#include "player/FrameTile.h"
#include "player/PlayerServer.h"
#include "player/PlayerWindow.h"
#include "player/TimelineWidget.h"

#include "files/RecordingFormat.h"
#include "files/SyntheticRecording.h"
#include "gui/files/PlayLauncher.h"
#include "lang/StringTable.h"
#include "pictures/JpegFramePictures.h"
#include "support/OtherUser.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kestrel;
using namespace std::chrono_literals;

namespace {

// One call of the window's report callback, kept here instead of being shown as a message box.
struct Reported
{
    QString text;
    QString reason;
};

class PlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Every window in this fixture gets a 5 ms PlayerTiming. It also gets a report callback
        // that collects reports, so a failed open shows no dialog (compare
        // DefaultReportIsAMessageBoxThatDoesNotBlock).
        window = std::make_unique<player::PlayerWindow>(strings, player::PlayerTiming { 5ms });
        window->setReport([this](const QString &text, const QString &reason) { reports.push_back({ text, reason }); });
    }

    // Writes a recording generated from seed 11 to name.lk3 in the temporary directory; with
    // pictures, the picture source uses seed 11 as well. A failed write is only an EXPECT here, so
    // the path is returned even when the file was not written.
    QString write(const QString &name, files::RecordingShape shape, bool pictures)
    {
        if (pictures)
            shape.pictures = std::make_shared<pictures::JpegFramePictures>(11);
        const files::SyntheticRecording r(11, name, shape);
        const QString path = dir.filePath(name + QStringLiteral(".lk3"));
        QString error;
        EXPECT_TRUE(r.writeTo(path, &error)) << error.toStdString();
        return path;
    }

    static files::RecordingShape shape(int channels, std::uint64_t size = 2 << 20)
    {
        files::RecordingShape s;
        s.channels = channels;
        s.approximateSize = size;
        return s;
    }

    // Returns false while there are no tiles, so a wait on it cannot pass before a recording has
    // been opened.
    bool allTilesShowFrames() const
    {
        const auto &tiles = window->tiles();
        return !tiles.empty() && std::all_of(tiles.begin(), tiles.end(), [](auto *t) { return t->hasFrame(); });
    }

    /// The time of the frame a channel's tile shows right after a seek to `second`.
    int expectedTime(int channel, int second) const
    {
        std::optional<int> before, after;
        for (const files::FrameRecord &r : window->session().frames()) {
            // The frame record's kind is compared with the channel index here.
            if (r.kind != channel)
                continue;
            if (r.time < second)
                before = r.time;
            else if (!after)
                after = r.time;
        }
        return before ? *before : after.value_or(-1);
    }

    QTemporaryDir dir;
    const lang::StringTable strings;
    std::unique_ptr<player::PlayerWindow> window;
    std::vector<Reported> reports;
};

} // namespace

TEST_F(PlayerTest, OpensAPictureRecordingShowsItsInformationAndDecodesFramesToTiles)
{
    const QString path = write(QStringLiteral("L0701010800_M00"), shape(16), true);
    ASSERT_TRUE(window->openRequest({ path, 0 }));
    EXPECT_TRUE(reports.empty());
    ASSERT_EQ(window->tiles().size(), 16u);
    // Tiles fill in after opening rather than during openRequest, so the checks below wait for
    // them first.
    ASSERT_TRUE(test::waitFor([&] { return allTilesShowFrames(); }));
    for (const player::FrameTile *tile : window->tiles()) {
        EXPECT_TRUE(tile->showsPicture()) << tile->channel();
        EXPECT_EQ(tile->frame().image.size(), QSize(160, 120));
        EXPECT_EQ(tile->frame().channel, tile->channel());
    }
    const QStringList lines = window->informationLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("System Name : L0701010800_M00"))) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Record Time : 2007-03-01   00:00:00  ~  00:59:59")))
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("MAC Address : 02-7E-91-00-00-00"))) << lines.join(u'\n').toStdString();
    EXPECT_EQ(window->timeline()->channelCount(), 16);
    EXPECT_EQ(window->timeline()->mark(0, 0), player::TimelineWidget::Mark::Recorded);

    // Playing moves the play head on and keeps showing newer frames.
    EXPECT_TRUE(window->session().isPlaying());
    // At speed 16 the position soon passes second 2. The count is taken after the speed change, so
    // the wait needs frames shown after this point.
    window->session().setSpeed(16);
    const std::uint64_t shown = window->session().framesShown();
    ASSERT_TRUE(test::waitFor([&] { return window->session().position() > 2 && window->session().framesShown() > shown; }));
}

// Without pictures, a tile shows a caption instead: CH and CAM give the channel plus one, followed
// by the time in minutes and seconds. For example, channel 0 at second 754 reads "CH1  CAM1
// 12:34".
TEST_F(PlayerTest, AnyOtherPayloadIsATileWithChannelTimeAndFrameSize)
{
    const QString path = write(QStringLiteral("L0701010800_M01"), shape(4), false);
    ASSERT_TRUE(window->openRequest({ path, 0 }));
    // Paused so the tiles settle on one position while they are checked.
    window->session().pause();
    ASSERT_TRUE(test::waitFor([&] { return allTilesShowFrames(); }));
    for (const player::FrameTile *tile : window->tiles()) {
        EXPECT_FALSE(tile->showsPicture());
        EXPECT_GT(tile->frame().length, 0u);
        EXPECT_FALSE(tile->frame().readFailed);
        const int t = tile->frame().time;
        EXPECT_EQ(tile->caption(),
            QStringLiteral("CH%1  CAM%1  %2:%3")
                .arg(tile->channel() + 1)
                .arg(t / 60, 2, 10, QLatin1Char('0'))
                .arg(t % 60, 2, 10, QLatin1Char('0')));
    }
}

// Each case reopens the same event recording with a start code built from a channel, a minute and
// a second. For example, (3, 12, 30) selects index 2 at second 12 × 60 + 30 = 750. Channel 0
// selects nothing, and channel 17 selects nothing either but still starts at minute 1, second 60.
TEST_F(PlayerTest, StartCodeSelectsChannelAndOffset)
{
    files::RecordingShape s = shape(8, 16 << 20);
    s.event = true;
    s.eventCameraMask = 0x4;
    const QString path = write(QStringLiteral("L0701010800_E02"), s, true);
    struct Case
    {
        std::uint32_t code;
        int selected;
        int second;
    };
    for (const Case &c : { Case { files::playStartCode(3, 12, 30), 2, 750 }, Case { files::playStartCode(0, 0, 0), -1, 0 },
             Case { files::playStartCode(8, 59, 59), 7, 3599 }, Case { files::playStartCode(17, 1, 0), -1, 60 } }) {
        // Each request reopens the file and applies its own start code, so no case depends on the
        // position left by the one before.
        ASSERT_TRUE(window->openRequest({ path, c.code }));
        window->session().pause();
        EXPECT_EQ(window->session().selectedChannel(), c.selected) << std::hex << c.code;
        EXPECT_EQ(int(window->session().position()), c.second) << std::hex << c.code;
        for (const player::FrameTile *tile : window->tiles())
            ASSERT_TRUE(test::waitFor([&] { return tile->hasFrame(); }));
        // Every tile shows the channel's newest frame before the play head (or its first one after it).
        for (const player::FrameTile *tile : window->tiles())
            EXPECT_EQ(tile->frame().time, expectedTime(tile->channel(), c.second)) << tile->channel() << " at " << c.second;
    }
    // The timeline marks the event channel's event stretches.
    int events = 0;
    // Counts the seconds of channel 2 that are marked as event; more than 600 of the hour's 3600
    // must be.
    for (int second = 0; second < 3600; ++second)
        events += window->timeline()->mark(2, second) == player::TimelineWidget::Mark::Event;
    EXPECT_GT(events, 600);
    EXPECT_EQ(window->timeline()->mark(0, 100), player::TimelineWidget::Mark::Recorded);
    // The stretches agree with the recording's own 30-second columns.
    const files::FileInformation &info = window->session().information();
    // Any second the timeline marks must lie in a 30-second column that the file information
    // records. For example, second 745 is checked against column 24.
    for (int channel = 0; channel < 8; ++channel) {
        for (int second = 0; second < 3600; ++second) {
            const auto mark = window->timeline()->mark(channel, second);
            if (mark != player::TimelineWidget::Mark::None) {
                ASSERT_TRUE(info.isRecorded(channel, second / 30)) << channel << " at " << second;
            }
            if (mark == player::TimelineWidget::Mark::Event) {
                ASSERT_TRUE(info.isEvent(channel, second / 30)) << channel << " at " << second;
            }
        }
    }
}

// Opens a good recording first. Neither a truncated copy nor a missing file may replace it, and
// each failure must produce exactly one report.
TEST_F(PlayerTest, DamagedAndMissingFilesAreReportedAndTheOpenRecordingStays)
{
    const QString good = write(QStringLiteral("L0701010800_M03"), shape(4, 512 << 10), false);
    ASSERT_TRUE(window->openRequest({ good, 0 }));
    // The copy is made after the good file has been opened and is then truncated; the original
    // file stays whole.
    QFile::copy(good, dir.filePath(QStringLiteral("damaged.lk3")));
    {
        QFile f(dir.filePath(QStringLiteral("damaged.lk3")));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.resize(f.size() - 6); // the last index block's trailer is gone
    }
    EXPECT_FALSE(window->openRequest({ dir.filePath(QStringLiteral("damaged.lk3")), 0 }));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, QStringLiteral("Failure the file index!"));
    EXPECT_FALSE(reports[0].reason.isEmpty());
    EXPECT_FALSE(window->openRequest({ dir.filePath(QStringLiteral("missing.lk3")), 0 }));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[1].text.startsWith(QStringLiteral("Couldn't open source file: ")));
    // A failed open leaves the session on the recording that was already open.
    EXPECT_EQ(window->session().path(), good);
}

// With no report callback set, the window shows a QMessageBox as one of its children. openRequest
// returns without waiting for it, so findChild still finds the box open, and the test then closes
// it.
TEST_F(PlayerTest, DefaultReportIsAMessageBoxThatDoesNotBlock)
{
    player::PlayerWindow plain(strings);
    QFile junk(dir.filePath(QStringLiteral("junk.lk3")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    EXPECT_FALSE(plain.openRequest({ junk.fileName(), 0 }));
    auto *box = plain.findChild<QMessageBox *>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Failure the file index!"));
    EXPECT_FALSE(box->informativeText().isEmpty());
    box->close();
}

TEST_F(PlayerTest, ASecondLaunchIsHandedOverThroughTheSocket)
{
    const QString socket = dir.filePath(QStringLiteral("SIMPLE_REMON"));
    {
        // A plain file at the socket path stands in for what a player that ended leaves behind,
        // and listen must still succeed over it.
        QFile stale(socket); // a socket file left by a player that ended
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    player::PlayerServer server;
    QString error;
    ASSERT_TRUE(server.listen(socket, &error)) << error.toStdString();
    QObject::connect(&server, &player::PlayerServer::requested, window.get(),
        [this](const files::PlayRequest &r) { window->openRequest(r); });
    player::PlayerServer second;
    // While the first server is listening, a second server on the same path must fail.
    EXPECT_FALSE(second.listen(socket, &error)) << "one player per socket";

    const QString path = write(QStringLiteral("L0701010800_M04"), shape(4), true);
    gui::filelist::PlayLauncher::Options options;
    options.socketName = socket;
    int started = 0;
    // Counts attempts to start a new player. When the launcher hands the file over, this must
    // never be called.
    options.start = [&](const QString &, const QStringList &, QString *) { return ++started, true; };
    const gui::filelist::PlayLauncher launcher(options);
    // The launcher's exchange is synchronous; the server answers on this thread's event loop.
    std::optional<gui::filelist::PlayLauncher::Result> result;
    // play() runs from the event loop that waitFor spins, and result is set only once it returns.
    // That is why result is checked after the wait on the path.
    QMetaObject::invokeMethod(window.get(), [&] { result = launcher.play(path, files::playStartCode(2, 1, 5)); }, Qt::QueuedConnection);
    ASSERT_TRUE(test::waitFor([&] { return window->session().path() == path; }));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, gui::filelist::PlayLauncher::Result::HandedOver);
    EXPECT_EQ(started, 0) << "no second player";
    // The start code names channel 2, which is selected as index 1.
    EXPECT_EQ(window->session().selectedChannel(), 1);

    // A second player program does the same with its own argument.
    const QString other = write(QStringLiteral("L0701010900_M05"), shape(4), false);
    // The "path*code" argument is parsed exactly as a second player program would parse its own,
    // and then sent over the socket.
    EXPECT_TRUE(player::PlayerServer::handOver(socket, files::parsePlayArgument(other + QStringLiteral("*00000078"))));
    ASSERT_TRUE(test::waitFor([&] { return window->session().path() == other; }));
    EXPECT_EQ(int(window->session().position()), 120);
}

TEST(PlayerServerPeers, AConnectionOfAnotherUserIsDroppedUnreadAndTheOwnUsersStillServed)
{
    if (!test::otheruser::available())
        GTEST_SKIP() << "acting as another user needs root";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString socket = dir.filePath(QStringLiteral("SIMPLE_REMON"));
    player::PlayerServer server;
    QString error;
    ASSERT_TRUE(server.listen(socket, &error)) << error.toStdString();
    // Whatever the socket's mode: a file system that ignores it, or a mistake.
    ASSERT_EQ(::chmod(QFile::encodeName(socket).constData(), 0777), 0);
    std::vector<files::PlayRequest> requested;
    QObject::connect(&server, &player::PlayerServer::requested, &server,
        [&requested](const files::PlayRequest &r) { requested.push_back(r); });

    // The other user's request goes first and the own user's second, so a server that stalled on
    // the first would never emit the second.
    const files::PlayRequest foreign { QStringLiteral("/home/other/planted.lk3"), 0 };
    ASSERT_TRUE(test::otheruser::send(socket, files::encodePlayRequest(foreign)));
    const files::PlayRequest own { QStringLiteral("/srv/backup/own.lk3"), 7 };
    ASSERT_TRUE(player::PlayerServer::handOver(socket, own)) << "the own user's request, after the other's";
    ASSERT_TRUE(test::waitFor([&] { return !requested.empty(); }));
    // The predicate is always false, so this only spins the event loop for 200 ms, giving a late
    // request from the other user time to show up.
    test::waitFor([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(requested, std::vector<files::PlayRequest> { own });
}

// Only a star followed by exactly eight hex digits splits off a code. With seven digits, a non-hex
// digit, a star inside the name, or nothing before the star, the whole argument stays the path and
// the code is 0.
TEST(PlayArgument, PathAndStartCode)
{
    struct Case
    {
        const char *argument;
        const char *path;
        std::uint32_t code;
    };
    for (const Case &c : { Case { "/b/x.lk3*0002014a", "/b/x.lk3", 0x0002014a }, Case { "/b/x.lk3", "/b/x.lk3", 0 },
             Case { "/b/x*y.lk3", "/b/x*y.lk3", 0 }, Case { "/b/x.lk3*0002014", "/b/x.lk3*0002014", 0 },
             Case { "/b/x.lk3*zz02014a", "/b/x.lk3*zz02014a", 0 }, Case { "*0002014a", "*0002014a", 0 } }) {
        const files::PlayRequest r = files::parsePlayArgument(QString::fromUtf8(c.argument));
        EXPECT_EQ(r.path, QString::fromUtf8(c.path)) << c.argument;
        EXPECT_EQ(r.code, c.code) << c.argument;
    }
}
