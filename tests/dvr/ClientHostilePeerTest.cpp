// DvrClient against a peer that does not play by the rules: requests left unanswered, half
// replies, floods of messages nobody asked for, replies larger than their command allows, and
// login information offered when nobody asked for it.
#include "ScriptedPeer.h"

#include "dvr/DvrClient.h"
#include "dvr/protocol/FileMessages.h"
#include "dvr/protocol/LogMessages.h"
#include "support/WaitFor.h"

#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <functional>

using namespace kestrel;
using namespace kestrel::dvr;
using namespace kestrel::dvr::protocol;
using kestrel::dvr::test::EventLog;
using kestrel::dvr::test::ScriptedPeer;
using kestrel::test::waitFor;
using namespace std::chrono_literals;

namespace {

// The reply deadline of 150 ms is what ends the connection in the tests below. The keep-alive
// interval is far longer than that deadline.
core::EngineIntervals quick()
{
    core::EngineIntervals i;
    i.keepAlive = 10s;
    i.connectTimeout = 2s;
    i.replyTimeout = 150ms;
    return i;
}

// Members are destroyed in reverse order: events goes before the client it watches, and the client
// before the peer.
class HostilePeerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // By default the peer answers only the login. Every other request stays unanswered unless
        // a test replaces onRequest.
        peer.onRequest = [this](const Message &m) {
            if (m.header.command == static_cast<std::uint16_t>(Command::Login))
                peer.replyLogin(0, 0x44);
        };
    }

    void login()
    {
        // Each call opens a new connection, so the looping tests call it again after the previous
        // case ended in a disconnect.
        ASSERT_TRUE(client.connectTo(QHostAddress(QHostAddress::LocalHost), peer.port(), "admin", "1234"));
        ASSERT_TRUE(events.waitFor(EventClass::Connection, code::LoggedIn, detail::LoginOk));
    }

    QByteArray message(Command c, const QByteArray &payload = {}) const
    {
        // Builds a whole message with big-endian framing, matching the big-endian DVR the peer's
        // login reply describes.
        return encodeMessage(c, 0, payload, ByteOrder::Big);
    }

    ScriptedPeer peer;
    DvrClient client { 4, quick() };
    EventLog events { client };
};

} // namespace

TEST_F(HostilePeerTest, EveryRequestHasADeadlineWhateverThePeerSendsMeanwhile)
{
    enum class Peer { Silent, Flood, HalfReply };
    struct Case
    {
        const char *name;
        Command answered; ///< the reply the peer holds back
        std::function<bool(DvrClient &)> request;
        Peer behaviour;
    };
    // Each case names the command whose reply is withheld and how the peer behaves once that
    // command arrives. The FilePage case is reached through requestFileList after an answered
    // count.
    const Case cases[] = {
        { "file count", Command::FileCount, [](DvrClient &c) { return c.requestFileList(); }, Peer::Silent },
        { "file count, flood", Command::FileCount, [](DvrClient &c) { return c.requestFileList(); }, Peer::Flood },
        { "file count, half", Command::FileCount, [](DvrClient &c) { return c.requestFileList(); }, Peer::HalfReply },
        { "file page", Command::FilePage, [](DvrClient &c) { return c.requestFileList(); }, Peer::Silent },
        { "system log", Command::SystemLog, [](DvrClient &c) { return c.requestSystemLog(0); }, Peer::Flood },
        { "event log, half", Command::EventLog, [](DvrClient &c) { return c.requestEventLog(0); }, Peer::HalfReply },
        { "open", Command::OpenFile, [](DvrClient &c) { return c.openFile("L0607141415_E02"); }, Peer::Silent },
        { "information", Command::Information, [](DvrClient &c) { return c.requestInfo(); }, Peer::Flood },
        { "status", Command::Status, [](DvrClient &c) { return c.requestStatus(); }, Peer::Silent },
        { "login refresh", Command::RefreshLogin, [](DvrClient &c) { return c.refreshLoginInfo(); }, Peer::Flood },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        events.events.clear();
        // A new timer per case. It starts only when the withheld command arrives in a Flood case
        // and is stopped after the disconnect, so a flood never carries into the next case.
        QTimer flood;
        // Each tick writes four messages at once: a keep-alive, an unknown command with junk, a
        // reply to a command not in flight (EventLog when FilePage is withheld) and a ReadFile
        // reply with no file open.
        QObject::connect(&flood, &QTimer::timeout, &peer, [this, &c] {
            // Messages that answer nothing asked: unknown, unanswerable, and replies of requests
            // that were never sent.
            const Command other = c.answered == Command::FilePage ? Command::EventLog : Command::FilePage;
            peer.write(message(Command::KeepAlive) + message(static_cast<Command>(0x7777), "junk")
                + message(other, QByteArray(12, '\0')) + message(Command::ReadFile, QByteArray(8, '\0')));
        });
        peer.onRequest = [&](const Message &m) {
            const auto command = static_cast<Command>(m.header.command);
            // A FileCount is answered with 3000 unless it is the withheld command, so the FilePage
            // case gets past the count to its page request.
            if (command == Command::Login)
                peer.replyLogin(0, 0x44);
            else if (command == Command::FileCount && c.answered != Command::FileCount)
                peer.reply(Command::FileCount, 0, FileCountReply { 3000 }.encode(ByteOrder::Big));
            if (command != c.answered)
                return;
            if (c.behaviour == Peer::Flood)
                flood.start(10);
            // The half reply is a header whose length field says 100, followed by only 10 bytes.
            // The rest never comes, so the client sits inside an incomplete message until the
            // deadline.
            if (c.behaviour == Peer::HalfReply) {
                QByteArray header(8, '\0');
                MessageHeader { static_cast<std::uint16_t>(c.answered), 0, 100 }.encodeInto(
                    header.data(), ByteOrder::Big);
                peer.write(header + QByteArray(10, 'x'));
            }
        };
        login();
        ASSERT_TRUE(c.request(client));
        // Reported as a lost connection, the one path owners already handle.
        ASSERT_TRUE(events.waitFor(EventClass::Connection, code::None, detail::Disconnected));
        flood.stop();
        EXPECT_EQ(client.state(), DvrClient::State::Disconnected);
        // Exactly one disconnect and nothing pending: the deadline closes the connection once and
        // clears every outstanding request.
        EXPECT_EQ(client.pendingRequests(), 0);
        EXPECT_EQ(events.count(EventClass::Connection, code::None, detail::Disconnected), 1);
    }
}

TEST_F(HostilePeerTest, AnsweredRequestsKeepTheConnectionAndALaterListIsNotBlocked)
{
    // counts is captured by reference and counts FileCount requests across the whole test.
    int counts = 0;
    peer.onRequest = [&](const Message &m) {
        const auto command = static_cast<Command>(m.header.command);
        if (command == Command::Login)
            peer.replyLogin(0, 0x44);
        // The first count request is never answered; the second one is.
        if (command == Command::FileCount && ++counts == 2) {
            // A count of 1 means a single page, which is answered below with the one record F1.
            peer.write(message(Command::FileCount, FileCountReply { 1 }.encode(ByteOrder::Big)));
        }
        if (command == Command::FilePage) {
            DvrFileRecord r;
            r.name = "F1";
            FilePageReply page { 0, 1, { r } };
            peer.write(message(Command::FilePage, page.encode(ByteOrder::Big)));
        }
    };
    login();
    // This request's FileCount is never answered.
    ASSERT_TRUE(client.requestFileList());
    // A new request while the first is still unanswered goes out and completes.
    ASSERT_TRUE(client.requestFileList());
    // The list completes from the second request's count and page while the first is still
    // pending.
    ASSERT_TRUE(events.waitFor(EventClass::FileList, code::ListComplete, 0));
    ASSERT_TRUE(client.fileList());
    EXPECT_EQ(client.fileList()->size(), 1);
    // The first request is still owed its answer: its deadline ends the connection.
    ASSERT_TRUE(events.waitFor(EventClass::Connection, code::None, detail::Disconnected));
}

// The options are read straight from the client's socket descriptor. findChild returns the
// client's first QTcpSocket child.
TEST_F(HostilePeerTest, TcpKeepAliveIsOn)
{
    login();
    auto *socket = client.findChild<QTcpSocket *>();
    ASSERT_TRUE(socket);
    int on = 0;
    socklen_t len = sizeof on;
    ASSERT_EQ(::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_KEEPALIVE, &on, &len), 0);
    EXPECT_EQ(on, 1);
    // TCP_USER_TIMEOUT is given in milliseconds, so 150 matches the 150 ms reply timeout from
    // quick().
    unsigned timeout = 0;
    len = sizeof timeout;
    ASSERT_EQ(
        ::getsockopt(static_cast<int>(socket->socketDescriptor()), IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, &len), 0);
    EXPECT_EQ(timeout, 150u) << "unacknowledged data is given up after the reply timeout";
}

TEST_F(HostilePeerTest, LoginInformationIsTakenOnlyAsTheAnswerToTheLoginOrToARefresh)
{
    // Instead of answering the login, the peer offers refreshed login information: no login.
    auto intervals = quick();
    intervals.connectTimeout = 200ms;
    // A separate client with a 200 ms connect timeout keeps the failed login short and leaves the
    // fixture's client for the second part.
    DvrClient early(5, intervals);
    EventLog earlyEvents(early);
    // The login is answered with a RefreshLogin reply instead of a Login reply. The client must
    // treat that as no answer and report ConnectFailed.
    peer.onRequest = [this](const Message &m) {
        if (m.header.command == static_cast<std::uint16_t>(Command::Login))
            peer.reply(Command::RefreshLogin, 0, ScriptedPeer::loginInfo(1, 0x44).encode());
    };
    ASSERT_TRUE(early.connectTo(QHostAddress(QHostAddress::LocalHost), peer.port(), "admin", "1234"));
    ASSERT_TRUE(earlyEvents.waitFor(EventClass::Connection, code::None, detail::ConnectFailed));
    EXPECT_FALSE(earlyEvents.has(EventClass::Session, code::LoggedIn, 0));
    EXPECT_FALSE(early.isLoggedIn());

    // Logged in as a big-endian DVR: unasked login information (a refresh or a second login
    // reply, both claiming the little-endian generation) changes nothing.
    SetUp();
    // SetUp restores the handler that answers logins, and the fixture's client then logs in
    // normally as a big-endian DVR.
    login();
    // Both unasked messages are written right after login, before any request, on the same stream
    // as the later replies.
    peer.write(encodeMessage(Command::RefreshLogin, 0, ScriptedPeer::loginInfo(1, 0x44).encode(), ByteOrder::Big)
        + encodeMessage(Command::Login, 0, ScriptedPeer::loginInfo(1, 0x44).encode(), ByteOrder::Big));
    // From here on the peer answers a count with 0 and a refresh with the same information it
    // offered unasked.
    peer.onRequest = [this](const Message &m) {
        if (m.header.command == static_cast<std::uint16_t>(Command::FileCount))
            peer.write(message(Command::FileCount, FileCountReply { 0 }.encode(ByteOrder::Big)));
        if (m.header.command == static_cast<std::uint16_t>(Command::RefreshLogin))
            peer.write(message(Command::RefreshLogin, ScriptedPeer::loginInfo(1, 0x44).encode()));
    };
    // The messages before this reply have been read when it arrives.
    ASSERT_TRUE(client.requestFileList());
    // A count of 0 ends the list with NoFiles instead of ListComplete.
    ASSERT_TRUE(events.waitFor(EventClass::FileList, code::None, detail::NoFiles));
    EXPECT_FALSE(events.has(EventClass::Session, code::LoggedIn, 0));
    // Still exactly one LoginOk, so the unasked Login reply was not taken as a second login.
    EXPECT_EQ(events.count(EventClass::Connection, code::LoggedIn, detail::LoginOk), 1);
    EXPECT_EQ(client.byteOrder(), ByteOrder::Big);

    // Asked for, it is taken: the information is refreshed, the connection's byte order stays.
    ASSERT_TRUE(client.refreshLoginInfo());
    ASSERT_TRUE(events.waitFor(EventClass::Session, code::LoggedIn, 0));
    // The refreshed information claims the other generation, yet the byte order chosen at login is
    // kept.
    EXPECT_EQ(client.byteOrder(), ByteOrder::Big);
    EXPECT_TRUE(client.isLoggedIn());
}

TEST_F(HostilePeerTest, RepliesLargerThanTheirCommandAllowsEndTheConnection)
{
    // Each case claims a length one above its command's limit, and an unknown command is tried at
    // MaxOtherReply + 1 as well. For ReadFile the 8 is the header, which the length field counts.
    const struct
    {
        Command command;
        std::uint32_t length;
    } cases[] = {
        { Command::FilePage, sizes::MaxFilePageReply + 1 }, { Command::SystemLog, sizes::MaxLogReply + 1 },
        { Command::Status, sizes::MaxOtherReply + 1 }, { static_cast<Command>(0x7777), sizes::MaxOtherReply + 1 },
        { Command::ReadFile, 8 + 4096 + 1 }, // one byte more than the largest block asked for
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.command));
        events.events.clear();
        peer.onRequest = [this](const Message &m) {
            if (m.header.command == static_cast<std::uint16_t>(Command::Login))
                peer.replyLogin(0, 0x44);
            // The open reply reports a file of 100000 bytes, which the FileOpen event carries as
            // its detail.
            if (m.header.command == static_cast<std::uint16_t>(Command::OpenFile))
                peer.reply(Command::OpenFile, 0, OpenFileReply { 100000 }.encode());
        };
        login();
        ASSERT_TRUE(client.openFile("L0607141415_E02"));
        ASSERT_TRUE(events.waitFor(EventClass::Transfer, code::FileOpen, 100000));
        // A 4096-byte read is in flight, so the oversized ReadFile reply answers a real request.
        ASSERT_TRUE(client.readBlock(0, 4096));
        QByteArray header(8, '\0');
        MessageHeader { static_cast<std::uint16_t>(c.command), 0, c.length }.encodeInto(header.data(), ByteOrder::Big);
        // Only 64 bytes follow the header, far fewer than it claims. The disconnect must therefore
        // come from the length in the header itself, before the reply is complete.
        peer.write(header + QByteArray(64, 'x'));
        ASSERT_TRUE(events.waitFor(EventClass::Connection, code::None, detail::Disconnected));
        // No data from the oversized reply was delivered.
        EXPECT_FALSE(events.has(EventClass::Transfer, code::DataArrived, 4096));
    }
}
