// A self-playing copy end to end: a session with "File Type: Executable" copies picture recordings
// from the in-process simulator with the built-in head in front; the player plays the copy, and
// `recording convert` turns it back into the DVR's recording byte for byte.
#include "backup/SessionSimFixture.h"

#include "player/FrameTile.h"
#include "player/PlayerWindow.h"

#include "files/BuiltinPlayerImage.h"
#include "files/PlayerImageProvider.h"
#include "files/RecordingCommand.h"
#include "pictures/JpegFramePictures.h"

#include <QTextStream>

namespace kestrel::backup {
namespace {

using namespace std::chrono_literals;

// Gives the simulated DVR a JPEG picture source, seeded from the DVR's own seed, so the copies
// carry pictures.
class SelfPlayingCopy : public SessionSimTest
{
protected:
    sim::DvrConfig dvrConfig() const override
    {
        sim::DvrConfig c = SessionSimTest::dvrConfig();
        c.pictures = std::make_shared<pictures::JpegFramePictures>(c.seed);
        return c;
    }
};

TEST_F(SelfPlayingCopy, PlaysInThePlayerAndConvertsBackToTheDvrsRecording)
{
    const files::BuiltinPlayerImageProvider head;
    DvrSession::Services s = services();
    // The session gets its player head from the built-in image provider, and the test later
    // compares the same bytes against each copy.
    s.playerImage = [&head](QString *error) { return head.playerImage(error); };
    DvrSession session(addDvr([this](directory::DvrEditorRows &r) { r.fileType = texts.text(20067); }), s);
    int ended = 0;
    // Counts only the copies that end with code 0. The wait needs five of them and no copy still
    // running.
    QObject::connect(&session, &DvrSession::copyEnded, &session, [&](int, int code, qint64) { ended += code == 0; });
    session.login(false);
    ASSERT_TRUE(test::waitFor([&] { return ended == 5 && !session.isCopying(); }, 30s));
    session.logoutByUser();

    const QByteArray image = head.playerImage(nullptr);
    ASSERT_FALSE(image.isEmpty());
    const std::vector<store::FileRow> copies = rows();
    ASSERT_EQ(copies.size(), 5u);
    const lang::StringTable strings;
    for (const store::FileRow &row : copies) {
        const QString copy = row.dir + row.name + row.ext;
        ASSERT_EQ(row.ext, QStringLiteral(".exe"));
        QFile local(copy);
        ASSERT_TRUE(local.open(QIODevice::ReadOnly));
        // Each copy must start with exactly the bytes of the head.
        EXPECT_TRUE(local.read(image.size()) == image) << "the built-in head in front";

        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        const QString plain = path(QStringLiteral("plain-%1.lk3").arg(row.name));
        // Converting the copy must give back exactly the bytes the simulator holds for that
        // recording.
        ASSERT_EQ(files::runRecordingCommand({ QStringLiteral("convert"), copy, QStringLiteral("-o"), plain }, strings,
                      outStream, errStream, head),
            0)
            << err.toStdString();
        QFile back(plain);
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        EXPECT_TRUE(back.readAll() == recordingBytes(row.name.mid(7))) << row.name.toStdString();
    }

    // The player opens the self-playing copy and shows the DVR's pictures.
    player::PlayerWindow window(strings, player::PlayerTiming { 5ms });
    std::vector<QString> reports;
    window.setReport([&](const QString &text, const QString &) { reports.push_back(text); });
    const store::FileRow &row = copies.front();
    ASSERT_TRUE(window.openRequest({ row.dir + row.name + row.ext, 0 }));
    window.session().pause();
    // The player must find the recording right after the head, so its offset equals the head's
    // size in bytes.
    EXPECT_EQ(window.session().information().recordingOffset, std::uint64_t(image.size()));
    ASSERT_TRUE(test::waitFor([&] {
        // Waiting for any single tile to show a picture is enough to prove that pictures are
        // decoded through the head.
        return std::any_of(window.tiles().begin(), window.tiles().end(), [](auto *t) { return t->showsPicture(); });
    }));
    EXPECT_TRUE(reports.empty());
}

} // namespace
} // namespace kestrel::backup
