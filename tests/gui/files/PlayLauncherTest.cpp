// The hand-over to the player: the start code, the message on the player's socket, and the choice
// between a running player and a new one.
#include "gui/files/PlayLauncher.h"

#include "support/Sandbox.h"
#include "support/WaitFor.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <gtest/gtest.h>

namespace kestrel::gui::filelist {
namespace {

TEST(PlayStartCode, ChannelInTheHighHalfSecondsOfTheHourInTheLowHalf)
{
    struct Case
    {
        int channel, minute, second;
        std::uint32_t code;
        const char *text;
    };
    for (const Case &c : std::initializer_list<Case> {
             { 0, 0, 0, 0, "*00000000" },
             { 2, 5, 30, 0x0002014a, "*0002014a" },
             { 1, 59, 59, 0x00010e0f, "*00010e0f" },
             { 16, 0, 1, 0x00100001, "*00100001" },
         }) {
        EXPECT_EQ(playStartCode(c.channel, c.minute, c.second), c.code) << c.text;
        EXPECT_EQ(playParameterText(c.code), QString::fromLatin1(c.text));
    }
}

TEST(PlayMessage, RoundTripsAndWaitsForTheWholeMessage)
{
    const PlayRequest request { QStringLiteral("/srv/backup/Backup/0A0001/0A0001_ü name.lk3"), 0x0002014a };
    const QByteArray bytes = PlayLauncher::encode(request);
    EXPECT_TRUE(bytes.startsWith("KPLAY1\n0002014a\n"));

    // Byte by byte: nothing until the message is complete, then exactly it, with the buffer emptied.
    QByteArray buffer;
    for (qsizetype i = 0; i + 1 < bytes.size(); ++i) {
        buffer += bytes[i];
        EXPECT_FALSE(PlayLauncher::decode(buffer).has_value()) << i;
    }
    buffer += bytes.back();
    EXPECT_EQ(PlayLauncher::decode(buffer), request);
    EXPECT_TRUE(buffer.isEmpty());

    // Malformed messages are dropped whole and the next one is still read.
    for (const QByteArray &bad : { QByteArray("KPLAY2\n00000000\n/a\n"), QByteArray("KPLAY1\n123\n/a\n"),
             QByteArray("KPLAY1\nzzzzzzzz\n/a\n"), QByteArray("KPLAY1\n00000000\n\n") }) {
        buffer = bad + PlayLauncher::encode({ QStringLiteral("/b"), 7 });
        EXPECT_FALSE(PlayLauncher::decode(buffer).has_value()) << bad.constData();
        EXPECT_EQ(PlayLauncher::decode(buffer), (PlayRequest { QStringLiteral("/b"), 7 })) << bad.constData();
    }
}

class PlayLauncherTest : public test::Sandbox
{
protected:
    PlayLauncher launcher()
    {
        PlayLauncher::Options o;
        o.socketName = path("remon.sock");
        o.program = QStringLiteral("/opt/kestrel/kestrel-player");
        o.start = [this](const QString &program, const QStringList &arguments, QString *error) {
            starts.push_back(program + u'|' + arguments.join(u'|'));
            if (!startWorks)
                *error = QStringLiteral("no such file");
            return startWorks;
        };
        return PlayLauncher(o);
    }
    std::vector<QString> starts;
    bool startWorks = true;
};

TEST_F(PlayLauncherTest, ARunningPlayerTakesTheFileAndNoSecondPlayerStarts)
{
    // A stand-in player listening on the socket.
    QLocalServer player;
    ASSERT_TRUE(player.listen(path("remon.sock")));
    std::vector<PlayRequest> received;
    QByteArray buffer;
    QObject::connect(&player, &QLocalServer::newConnection, &player, [&] {
        QLocalSocket *s = player.nextPendingConnection();
        QObject::connect(s, &QLocalSocket::readyRead, s, [&, s] {
            buffer += s->readAll();
            while (auto r = PlayLauncher::decode(buffer))
                received.push_back(*r);
        });
    });

    const QString file = QStringLiteral("/srv/backup/Backup/0A0001/0A0001_x.lk3");
    EXPECT_EQ(launcher().play(file, playStartCode(2, 5, 30)), PlayLauncher::Result::HandedOver);
    ASSERT_TRUE(test::waitFor([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], (PlayRequest { file, 0x0002014a }));
    EXPECT_TRUE(starts.empty());
}

TEST_F(PlayLauncherTest, WithoutARunningPlayerThePlayerStartsWithPathAndCode)
{
    const QString file = QStringLiteral("/srv/backup/Backup/0A0001/0A0001_x.lk3");
    EXPECT_EQ(launcher().play(file, playStartCode(2, 5, 30)), PlayLauncher::Result::Started);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], QStringLiteral("/opt/kestrel/kestrel-player|/srv/backup/Backup/0A0001/0A0001_x.lk3*0002014a"));

    // A socket file left by a player that ended is no player.
    {
        QLocalServer gone;
        ASSERT_TRUE(gone.listen(path("remon.sock")));
        gone.close();
    }
    EXPECT_EQ(launcher().play(file, 0), PlayLauncher::Result::Started);
    EXPECT_EQ(starts.size(), 2u);

    startWorks = false;
    QString error;
    EXPECT_EQ(launcher().play(file, 0, &error), PlayLauncher::Result::Failed);
    EXPECT_EQ(error, QStringLiteral("no such file"));
}

TEST_F(PlayLauncherTest, AMissingPlayerProgramIsAFailureWithItsPath)
{
    PlayLauncher::Options o;
    o.socketName = path("remon.sock");
    o.program = path("kestrel-player");
    QString error;
    EXPECT_EQ(PlayLauncher(o).play(path("a.lk3"), 0, &error), PlayLauncher::Result::Failed);
    EXPECT_TRUE(error.contains(path("kestrel-player"))) << error.toStdString();
}

TEST(PlayLauncherDefaults, SocketAndProgramNames)
{
    EXPECT_TRUE(PlayLauncher::defaultSocketName().contains(QStringLiteral("SIMPLE_REMON")));
    EXPECT_TRUE(PlayLauncher::defaultProgram().endsWith(QStringLiteral("/kestrel-player")));
}

} // namespace
} // namespace kestrel::gui::filelist
