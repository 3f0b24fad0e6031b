// The hand-over to the player: the start code, the message on the player's socket, and the choice
// between a running player and a new one.
#include "gui/files/PlayLauncher.h"

#include "support/OtherUser.h"
#include "support/Sandbox.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::gui::filelist {
namespace {

// Each case packs the channel into the upper 16 bits and minute*60+second into the lower 16. For
// example, channel 2 at 5:30 gives 2<<16 | 330 = 0x0002014a, and 59:59 gives 3599 = 0x0e0f. The
// parameter text is "*" followed by the code as eight lower-case hex digits.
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
    // The message begins with the KPLAY1 tag line and the code in eight hex digits; the path
    // follows.
    EXPECT_TRUE(bytes.startsWith("KPLAY1\n0002014a\n"));

    // Byte by byte: nothing until the message is complete, then exactly it, with the buffer emptied.
    QByteArray buffer;
    // i + 1 < size leaves out the final byte, so every strict prefix is tried, and decode must
    // keep a partial message in the buffer for the next call.
    for (qsizetype i = 0; i + 1 < bytes.size(); ++i) {
        buffer += bytes[i];
        EXPECT_FALSE(PlayLauncher::decode(buffer).has_value()) << i;
    }
    buffer += bytes.back();
    // The last byte completes the message: decode returns the request with its non-ASCII path
    // intact and consumes every byte.
    EXPECT_EQ(PlayLauncher::decode(buffer), request);
    EXPECT_TRUE(buffer.isEmpty());

    // Malformed messages are dropped whole and the next one is still read.
    for (const QByteArray &bad : { QByteArray("KPLAY2\n00000000\n/a\n"), QByteArray("KPLAY1\n123\n/a\n"),
             QByteArray("KPLAY1\nzzzzzzzz\n/a\n"), QByteArray("KPLAY1\n00000000\n\n") }) {
        // Each bad message (wrong tag, a three-digit code, a code that is not hex, an empty path)
        // is followed by a good one. The first decode discards the bad one and returns nothing;
        // the second returns the good one, so a bad message never swallows the one after it.
        buffer = bad + PlayLauncher::encode({ QStringLiteral("/b"), 7 });
        EXPECT_FALSE(PlayLauncher::decode(buffer).has_value()) << bad.constData();
        EXPECT_EQ(PlayLauncher::decode(buffer), (PlayRequest { QStringLiteral("/b"), 7 })) << bad.constData();
    }
}

// launcher() builds a PlayLauncher whose socket lies in the sandbox and whose start hook runs no
// process. The hook records "program|arg|..." in starts, then succeeds, or fails with "no such
// file", as startWorks says.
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
    // The test listens on the launcher's socket itself, as a player that is already running.
    ASSERT_TRUE(player.listen(path("remon.sock")));
    std::vector<PlayRequest> received;
    QByteArray buffer;
    QObject::connect(&player, &QLocalServer::newConnection, &player, [&] {
        QLocalSocket *s = player.nextPendingConnection();
        QObject::connect(s, &QLocalSocket::readyRead, s, [&, s] {
            buffer += s->readAll();
            // One read can carry part of a message or several messages, so the buffer accumulates
            // and decode is called until no complete message is left.
            while (auto r = PlayLauncher::decode(buffer))
                received.push_back(*r);
        });
    });

    const QString file = QStringLiteral("/srv/backup/Backup/0A0001/0A0001_x.lk3");
    // HandedOver only says the message reached the socket; the request arrives asynchronously,
    // hence the wait.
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
    // The program gets a single argument: the file path with the parameter text appended directly,
    // here "*0002014a" for channel 2 at 5:30.
    EXPECT_EQ(starts[0], QStringLiteral("/opt/kestrel/kestrel-player|/srv/backup/Backup/0A0001/0A0001_x.lk3*0002014a"));

    // A socket file left by a player that ended is no player.
    {
        // A server that listened on the name and closed again leaves nothing to answer, and the
        // launcher must still start a player.
        QLocalServer gone;
        ASSERT_TRUE(gone.listen(path("remon.sock")));
        gone.close();
    }
    EXPECT_EQ(launcher().play(file, 0), PlayLauncher::Result::Started);
    EXPECT_EQ(starts.size(), 2u);

    // With the hook failing, play reports Failed and passes on the hook's own error text.
    startWorks = false;
    QString error;
    EXPECT_EQ(launcher().play(file, 0, &error), PlayLauncher::Result::Failed);
    EXPECT_EQ(error, QStringLiteral("no such file"));
}

TEST_F(PlayLauncherTest, AMissingPlayerProgramIsAFailureWithItsPath)
{
    PlayLauncher::Options o;
    o.socketName = path("remon.sock");
    // No start hook is set, and the program path names a file the sandbox never creates; the error
    // must name that path.
    o.program = path("kestrel-player");
    QString error;
    EXPECT_EQ(PlayLauncher(o).play(path("a.lk3"), 0, &error), PlayLauncher::Result::Failed);
    EXPECT_TRUE(error.contains(path("kestrel-player"))) << error.toStdString();
}

TEST(PlayLauncherDefaults, SocketAndProgramNames)
{
    EXPECT_TRUE(PlayLauncher::defaultSocketName(QStringLiteral("/home/op/.local/share/KestrelPRO2/"))
                    .contains(QStringLiteral("SIMPLE_REMON")));
    EXPECT_TRUE(PlayLauncher::defaultProgram().endsWith(QStringLiteral("/kestrel-player")));
}

/// Sets an environment variable for one test (unset with an empty value) and restores it.
class ScopedEnvironment
{
public:
    // Saves whether the variable was set and its old value before changing it, so the destructor
    // can restore either state.
    ScopedEnvironment(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_saved(qgetenv(name))
    {
        value.isEmpty() ? qunsetenv(name) : qputenv(name, value);
    }
    // A variable that was unset before is unset again rather than set to an empty value.
    ~ScopedEnvironment() { m_had ? qputenv(m_name, m_saved) : qunsetenv(m_name); }
    // Copying is deleted so that exactly one object restores the variable.
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char *m_name;
    bool m_had;
    QByteArray m_saved;
};

TEST_F(PlayLauncherTest, ThePlayerSocketLivesOnlyWhereNoOtherUserCanWrite)
{
    // Candidate runtime directories: one closed to all but the owner, one world-writable with the
    // sticky bit like /tmp, a symbolic link to the private one, and a name that is never created.
    QDir().mkpath(path("own-runtime"));
    QDir().mkpath(path("shared-runtime"));
    QFile::setPermissions(path("own-runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ::chmod(QFile::encodeName(path("shared-runtime")).constData(), 01777);
    QFile::link(path("own-runtime"), path("runtime-link"));
    const QString programDir = path("data/");
    struct Case
    {
        const char *runtime; ///< $XDG_RUNTIME_DIR below the sandbox, "" unset
        QString socket;
    };
    // Only the real owner-only directory receives the socket. The shared one, the link, and a
    // missing or unset XDG_RUNTIME_DIR all fall back to SIMPLE_REMON in the program directory.
    for (const Case &c : {
             Case { "own-runtime", path("own-runtime/SIMPLE_REMON") },
             Case { "", programDir + QStringLiteral("SIMPLE_REMON") },
             Case { "shared-runtime", programDir + QStringLiteral("SIMPLE_REMON") },
             Case { "runtime-link", programDir + QStringLiteral("SIMPLE_REMON") },
             Case { "missing", programDir + QStringLiteral("SIMPLE_REMON") },
         }) {
        // An empty case string becomes an empty value, which ScopedEnvironment turns into
        // unsetting the variable.
        const ScopedEnvironment runtime("XDG_RUNTIME_DIR", *c.runtime ? path(c.runtime).toUtf8() : QByteArray());
        EXPECT_EQ(PlayLauncher::defaultSocketName(programDir), c.socket) << c.runtime;
    }
}

TEST_F(PlayLauncherTest, AnotherUserWhoTookThePlayersOldNameNeitherGetsThePathNorBlocksPlay)
{
    if (!test::otheruser::available())
        GTEST_SKIP() << "acting as another user needs root";
    // Another user's shared temporary directory, as /tmp is: the user there had taken the runtime
    // directory the toolkit would fall back to, and the socket name used without one.
    ::chmod(QFile::encodeName(path("")).constData(), 0755);
    // tmp plays the system temporary directory: writable by all, with the sticky bit.
    const QString tmp = path("tmp");
    QDir().mkpath(tmp);
    ::chmod(QFile::encodeName(tmp).constData(), 01777);
    // runtime-<user name> under tmp belongs to the other user and is closed to everyone else, so
    // it cannot serve as this user's runtime directory.
    const QString takenRuntime
        = tmp + QStringLiteral("/runtime-") + QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name);
    QDir().mkpath(takenRuntime);
    ASSERT_EQ(::chown(QFile::encodeName(takenRuntime).constData(), test::otheruser::Uid, test::otheruser::Gid), 0);
    ::chmod(QFile::encodeName(takenRuntime).constData(), 0700);
    // The other user serves SIMPLE_REMON-<uid> under tmp and records whatever bytes it receives.
    test::otheruser::Server taken(tmp + QStringLiteral("/SIMPLE_REMON-%1").arg(::getuid()));
    ASSERT_TRUE(taken.ready());
    // With TMPDIR on the shared tmp and XDG_RUNTIME_DIR unset, only the program directory (mode
    // 0700) is left as a place of this user's own.
    const ScopedEnvironment tmpdir("TMPDIR", tmp.toUtf8());
    const ScopedEnvironment runtime("XDG_RUNTIME_DIR", QByteArray());
    QDir().mkpath(path("data"));
    ::chmod(QFile::encodeName(path("data")).constData(), 0700);

    // No socket name is given, so the launcher derives it from programDirectory.
    PlayLauncher::Options o;
    o.programDirectory = path("data/");
    o.start = [this](const QString &program, const QStringList &arguments, QString *) {
        starts.push_back(program + u'|' + arguments.join(u'|'));
        return true;
    };
    const QString file = QStringLiteral("/srv/backup/Backup/0A0001/0A0001_secret.lk3");
    EXPECT_EQ(PlayLauncher(o).play(file, 0), PlayLauncher::Result::Started);
    EXPECT_EQ(starts.size(), 1u);
    // A predicate that is never true makes waitFor just run the event loop for 200 ms, long enough
    // for any message sent to arrive.
    test::waitFor([] { return false; }, std::chrono::milliseconds(200)); // what it might have been sent arrives
    EXPECT_EQ(taken.received(), QByteArray());
}

TEST_F(PlayLauncherTest, APlayerSocketServedByAnotherUserIsNeverSentThePath)
{
    if (!test::otheruser::available())
        GTEST_SKIP() << "acting as another user needs root";
    ::chmod(QFile::encodeName(path("")).constData(), 0755);
    // The shared directory is sticky and writable by all, so the other user can create its socket
    // at the exact name the launcher is told to use.
    QDir().mkpath(path("shared"));
    ::chmod(QFile::encodeName(path("shared")).constData(), 01777);
    test::otheruser::Server other(path("shared/SIMPLE_REMON"));
    ASSERT_TRUE(other.ready());

    PlayLauncher::Options o;
    o.socketName = path("shared/SIMPLE_REMON");
    o.start = [this](const QString &program, const QStringList &arguments, QString *) {
        starts.push_back(program + u'|' + arguments.join(u'|'));
        return true;
    };
    // Even at the configured name, a socket served by another user is not handed the path.
    EXPECT_EQ(PlayLauncher(o).play(QStringLiteral("/srv/b/0A0001_secret.lk3"), 0), PlayLauncher::Result::Started)
        << "a player of this user is started instead";
    EXPECT_EQ(starts.size(), 1u);
    test::waitFor([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(other.received(), QByteArray());
}

} // namespace
} // namespace kestrel::gui::filelist
