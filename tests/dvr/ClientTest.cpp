// DvrClient against a scripted peer: framing seen from the wire, reassembly, refusals, bounds,
// keep-alive, the liveness chain, and requests from another thread.
#include "ScriptedPeer.h"

#include "dvr/DvrClient.h"
#include "dvr/protocol/FileMessages.h"
#include "dvr/protocol/LivenessBlocks.h"
#include "dvr/protocol/Rc4.h"
#include "support/WaitFor.h"

#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace kestrel;
using namespace kestrel::dvr;
using namespace kestrel::dvr::protocol;
using kestrel::dvr::test::EventLog;
using kestrel::dvr::test::ScriptedPeer;
using kestrel::test::waitFor;
using namespace std::chrono_literals;

namespace {

// Keeps the keep-alive at ten seconds so no keep-alive lands among the requests a test counts. The
// two-second connect timeout bounds how long a login may go unanswered before the client reports
// ConnectFailed, as the quick client below shows with 100 ms.
core::EngineIntervals fast()
{
    core::EngineIntervals i;
    i.keepAlive = 10s; // tests that want keep-alives set their own
    i.connectTimeout = 2s;
    return i;
}

// Members are built in declaration order: the peer, then the client with control id 7, then an
// EventLog that needs the client. They are destroyed in reverse, so the client goes before the
// peer, and whatever it sends while being destroyed still reaches the peer.
class DvrClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Sends every decoded request through the virtual answer, so a test can either keep the
        // default login script or put its own lambda in peer.onRequest.
        peer.onRequest = [this](const Message &m) { answer(m); };
    }

    /// Default script: log in as a big-endian DVR with every capability.
    virtual void answer(const Message &m)
    {
        // Only a login gets a reply in the default script; any other request the peer receives is
        // left unanswered.
        if (m.header.command == static_cast<std::uint16_t>(Command::Login))
            peer.replyLogin(generation);
    }

    // An ASSERT inside a void helper returns only from the helper, so the calling test goes on
    // after a failure unless it checks again.
    void connectClient()
    {
        // True only means the attempt started: the test below gets true for a closed port and
        // learns of the failure from a ConnectFailed event.
        ASSERT_TRUE(client.connectTo(QHostAddress(QHostAddress::LocalHost), peer.port(), "admin", "1234"));
    }
    void login()
    {
        connectClient();
        // Login is complete only when LoggedIn with LoginOk has been raised; isLoggedIn must agree
        // with it at that point.
        ASSERT_TRUE(events.waitFor(EventClass::Connection, code::LoggedIn, detail::LoginOk));
        ASSERT_TRUE(client.isLoggedIn());
    }

    // Passed to replyLogin; 0 leaves the client big-endian and 1 makes it little-endian, as the
    // byteOrder check after a login with 1 shows.
    std::uint8_t generation = 0;
    ScriptedPeer peer;
    // The 7 comes back as the controlId of the client's events.
    DvrClient client { 7, fast() };
    EventLog events { client };
};

} // namespace

TEST_F(DvrClientTest, LoginRequestOnTheWireAndHeaderInPieces)
{
    // Replaces the default script so the client must keep a partial header across reads and still
    // decode exactly one login reply.
    peer.onRequest = [this](const Message &m) {
        if (m.header.command != static_cast<std::uint16_t>(Command::Login))
            return;
        // The reply's header in 3 + 5 bytes, then the payload, each on its own event-loop turn.
        const QByteArray reply
            = encodeMessage(Command::Login, 0, ScriptedPeer::loginInfo(0, 0x44).encode(), ByteOrder::Big);
        // Three bytes are less than the 8-byte header, so the payload length cannot be known yet.
        peer.write(reply.left(3));
        // The timers use the peer as their context, so Qt drops them if the peer is destroyed
        // before they fire.
        QTimer::singleShot(20, &peer, [this, reply] { peer.write(reply.mid(3, 5)); });
        QTimer::singleShot(40, &peer, [this, reply] { peer.write(reply.mid(8)); });
    };
    connectClient();
    ASSERT_TRUE(events.waitFor(EventClass::Connection, code::LoggedIn, detail::LoginOk));
    // The fixture's control id, 7, tags the LoggedIn event.
    EXPECT_EQ(events.events.first().controlId, 7);
    // The MAC comes from the loginInfo(0, 0x44) that the peer encoded into the split reply.
    EXPECT_EQ(client.loginInfo()->mac6(), QStringLiteral("0A1B2C"));

    // 0x0101, status 0, length 16 big-endian; the 16 bytes decipher to the NUL-padded values.
    const QByteArray raw = peer.rawReceived.left(24);
    EXPECT_EQ(raw.left(8).toHex(), QByteArray("0101000000000010"));
    // The ID and password must not cross the wire as plain text.
    EXPECT_NE(raw.mid(8),
        QByteArray("admin\0\0\0"
                   "1234\0\0\0\0",
            16));
    // Two 8-byte NUL-padded fields, "admin" and "1234", make the 16 bytes (0x10) the header
    // announces. Running dvrCipher over the wire bytes gives them back, since RC4 XORs a
    // keystream.
    EXPECT_EQ(Rc4::dvrCipher(raw.mid(8)),
        QByteArray("admin\0\0\0"
                   "1234\0\0\0\0",
            16));

    // A file count request goes out as 01 07 with an empty payload.
    ASSERT_TRUE(client.requestFileList());
    // Polls until the peer has seen exactly one FileCount request.
    ASSERT_TRUE(waitFor([&] { return peer.count(Command::FileCount) == 1; }));
    // The last 8 bytes received are the FileCount header itself; its length field of 0 means
    // nothing follows.
    EXPECT_EQ(peer.rawReceived.right(8).toHex(), QByteArray("0107000000000000"));
}

TEST_F(DvrClientTest, TwoRepliesInOneSegmentAndLittleEndianGeneration)
{
    // With generation 1 the login turns the client little-endian, and every later message, both
    // ways, uses that order.
    generation = 1;
    login();
    EXPECT_EQ(client.byteOrder(), ByteOrder::Little);
    peer.onRequest = [this](const Message &m) {
        if (m.header.command != static_cast<std::uint16_t>(Command::FileCount))
            return;
        DvrFileRecord r;
        r.name = "F1";
        // Raw date bytes; year byte 106 comes out as the year 2006 checked below.
        r.yearByte = 106;
        r.monthByte = 6;
        r.day = 15;
        // One page carrying three copies of the same record, matching the count of 3 announced in
        // the same write.
        FilePageReply page { 0, 0, { r, r, r } };
        // The count and the page (plus a reply of an unknown command) in one write.
        peer.write(encodeMessage(Command::FileCount, 0, QByteArray::fromHex("03000000"), ByteOrder::Little)
            + encodeMessage(static_cast<Command>(0x7777), 0, "junk", ByteOrder::Little)
            + encodeMessage(Command::FilePage, 0, page.encode(ByteOrder::Little), ByteOrder::Little));
    };
    // The count reply 03000000 is 3 in little-endian order. The client answers it with one
    // FilePage request, then builds the list from the page.
    ASSERT_TRUE(client.requestFileList());
    // The unknown 0x7777 reply between the count and the page does not stop the list from
    // completing.
    ASSERT_TRUE(events.waitFor(EventClass::FileList, code::ListComplete, 0));
    ASSERT_TRUE(client.fileList());
    EXPECT_EQ(client.fileList()->size(), 3);
    // Checks the date decoding: year byte 106 becomes 2006.
    EXPECT_EQ(client.fileList()->at(0).begin().date().year(), 2006);
    // Three records fit in one page, so only one page request goes out.
    ASSERT_EQ(peer.count(Command::FilePage), 1);
    // The page request in little-endian order: first 0, 1,024 records.
    const auto &req = peer.requests.last();
    // First record 0 is 00000000, and 1,024 = 0x400 is 00 04 00 00 in little-endian order.
    EXPECT_EQ(req.payload.toHex(), QByteArray("0000000000040000"));
    // Three replies in one segment still produce exactly one ListComplete.
    EXPECT_EQ(events.count(EventClass::FileList, code::ListComplete, 0), 1);
}

TEST_F(DvrClientTest, RefusalsAreRaisedOnceAndKeepTheConnection)
{
    // The command and status the peer answers a login with, and the event class and detail that
    // answer must raise.
    struct Case
    {
        std::uint16_t command;
        std::uint16_t status;
        EventClass eventClass;
        std::int64_t detail;
    };
    // Each row pairs a raw reply with its expected detail; the last row refuses with a different
    // command and lands in the Session class.
    const Case cases[] = {
        { 0x0101, 0x0101, EventClass::Connection, detail::WrongPassword },
        { 0x0101, 0x0400, EventClass::Connection, detail::NotAuthorized },
        { 0x0200, 0x0200, EventClass::Connection, detail::TooManyUsers },
        { 0x0400, 0x0300, EventClass::Session, detail::Disconnected },
    };
    // One client serves every case, so connectTo must work again after the previous case's
    // connection was closed by the peer.
    for (const auto &c : cases) {
        // Cleared so the size check below counts only this case's events.
        events.events.clear();
        // Captures the current case by reference; the next iteration replaces the lambda before
        // the peer can use it again.
        peer.onRequest = [&](const Message &m) {
            if (m.header.command == static_cast<std::uint16_t>(Command::Login))
                peer.write(encodeMessage(static_cast<Command>(c.command), c.status, {}, ByteOrder::Big).repeated(2));
        };
        connectClient();
        // A refusal arrives as code None with the case's detail.
        ASSERT_TRUE(events.waitFor(c.eventClass, code::None, c.detail)) << c.command << " " << c.status;
        // A second refusal, and the closing of the connection afterwards, raise nothing more.
        QTest::qWait(50);
        // The peer's close, after the refusal, must not add a Disconnected event.
        peer.closeConnection();
        QTest::qWait(50);
        // Exactly one event: neither the second copy of the refusal nor the close raised anything.
        EXPECT_EQ(events.events.size(), 1) << c.command << " " << c.status;
        EXPECT_FALSE(client.isLoggedIn());
    }
}

TEST_F(DvrClientTest, SessionEndAfterLoginAndLostConnection)
{
    login();
    // An EndSession with status 0x0200 after login maps to TooManyUsers, like the 0x0200 row of
    // the refusal table.
    peer.reply(Command::EndSession, 0x0200);
    ASSERT_TRUE(events.waitFor(EventClass::Connection, code::None, detail::TooManyUsers));
    // NotLoggedIn rather than Disconnected: the connection stays open, but requests are refused
    // from then on.
    EXPECT_EQ(client.state(), DvrClient::State::NotLoggedIn);
    // Requests are refused while not logged in, so nothing goes on the wire.
    EXPECT_FALSE(client.requestFileList());

    events.events.clear();
    // The same client logs in again from the NotLoggedIn state.
    login();
    peer.closeConnection();
    // A close by the peer while logged in raises Disconnected.
    ASSERT_TRUE(events.waitFor(EventClass::Connection, code::None, detail::Disconnected));
    QTest::qWait(30);
    // Waiting a little longer still leaves a single Disconnected.
    EXPECT_EQ(events.count(EventClass::Connection, code::None, detail::Disconnected), 1);
    EXPECT_EQ(client.state(), DvrClient::State::Disconnected);
}

TEST_F(DvrClientTest, AfterTheDvrEndsTheSessionOnlyTheLogoutGoesOut)
{
    // The DVR ends the session in the middle of a transfer (session ended; too many users) and
    // keeps the connection open. Its owner then does what a backup session does: it stops the
    // copy, which closes the transfer, and logs out; and anything else asked now goes nowhere.
    peer.onRequest = [this](const Message &m) {
        if (m.header.command == static_cast<std::uint16_t>(Command::Login))
            peer.replyLogin(generation);
        if (m.header.command == static_cast<std::uint16_t>(Command::OpenFile))
            peer.reply(Command::OpenFile, 0, OpenFileReply { 1000 }.encode());
    };
    // Two byte orders times two ending statuses gives four rounds on one client.
    for (const std::uint8_t gen : { std::uint8_t(0), std::uint8_t(1) }) {
        for (const std::uint16_t status : { std::uint16_t(0x0300), std::uint16_t(0x0200) }) {
            // Tags any failure with the round's generation and status.
            SCOPED_TRACE(testing::Message() << "generation " << int(gen) << ", status " << status);
            generation = gen;
            events.events.clear();
            login();
            ASSERT_TRUE(client.openFile("L0607141415_E02"));
            ASSERT_TRUE(events.waitFor(EventClass::Transfer, code::FileOpen, 1000));
            // Marks where the requests of this round's ending begin, so after lists only what
            // followed the EndSession.
            const qsizetype before = peer.requests.size();
            // A context object for the connection. Destroying it at the end of the round removes
            // the lambda, which holds the round's locals by reference.
            QObject owner;
            bool ended = false;
            QObject::connect(&client, &DvrClient::dvrEvent, &owner, [&](const DvrEvent &e) {
                // Reacts only to the two details an EndSession raises; every other event passes
                // through.
                if (e.code != code::None || (e.detail != detail::Disconnected && e.detail != detail::TooManyUsers))
                    return;
                ended = true;
                // Each call inside the slot returns false, so none of them puts a request on the
                // wire.
                EXPECT_FALSE(client.closeTransfer());
                EXPECT_FALSE(client.readBlock(0, 100));
                EXPECT_FALSE(client.requestFileList());
                EXPECT_FALSE(client.requestSystemLog(0));
                EXPECT_FALSE(client.refreshLoginInfo());
                EXPECT_FALSE(client.requestInfo());
                // Disconnecting from inside the slot must still send Logout and close the socket.
                client.disconnectFromDvr();
            });
            peer.reply(Command::EndSession, status);
            // Waits for the slot to have run, the Logout to arrive and the peer to see the close.
            ASSERT_TRUE(waitFor([&] { return ended && peer.count(Command::Logout) > 0 && peer.peerClosed; }));
            QStringList after;
            for (qsizetype i = before; i < peer.requests.size(); ++i)
                after << QString::number(peer.requests[i].header.command, 16);
            // Logout is the only command the peer received after the EndSession.
            EXPECT_EQ(after, QStringList { QString::number(static_cast<int>(Command::Logout), 16) });
            peer.requests.clear();
            // Puts the peer back to big-endian before the next round's login.
            peer.order = ByteOrder::Big;
        }
    }
}

TEST_F(DvrClientTest, AnnouncedPayloadAboveTheLimitEndsTheConnection)
{
    login();
    // Built by hand because only the header matters: it announces MaxPayload + 1 bytes, yet only
    // 100 follow.
    QByteArray header(8, '\0');
    MessageHeader { 0x0502, 0, sizes::MaxPayload + 1 }.encodeInto(header.data(), ByteOrder::Big);
    // The client must reject the message from the announced length alone, without waiting for a
    // payload that never fully arrives.
    peer.write(header + QByteArray(100, 'x'));
    ASSERT_TRUE(events.waitFor(EventClass::Connection, code::None, detail::Disconnected));
    EXPECT_EQ(client.state(), DvrClient::State::Disconnected);
    // The client closes the socket itself.
    EXPECT_TRUE(waitFor([&] { return peer.peerClosed; }));
}

TEST_F(DvrClientTest, ConnectFailureAndLoginTimeout)
{
    // Listening on port 0 gets a free port; closing the server leaves that port refusing
    // connections.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const auto port = closed.serverPort();
    closed.close();
    // connectTo still returns true; the refusal arrives later as ConnectFailed.
    ASSERT_TRUE(client.connectTo(QHostAddress(QHostAddress::LocalHost), port, "admin", "1234"));
    ASSERT_TRUE(events.waitFor(EventClass::Connection, code::None, detail::ConnectFailed));

    // A peer that accepts and never answers the login.
    events.events.clear();
    auto intervals = fast();
    intervals.connectTimeout = 100ms;
    // A second client with a 100 ms connect timeout; the fixture client keeps its two seconds.
    DvrClient quick(1, intervals);
    EventLog quickEvents(quick);
    // With no script the peer accepts the connection but never answers the login.
    peer.onRequest = nullptr;
    ASSERT_TRUE(quick.connectTo(QHostAddress(QHostAddress::LocalHost), peer.port(), "admin", "1234"));
    // A login that times out is reported as ConnectFailed, the same detail as a refused socket.
    ASSERT_TRUE(quickEvents.waitFor(EventClass::Connection, code::None, detail::ConnectFailed));
    EXPECT_EQ(quick.state(), DvrClient::State::Disconnected);

    // Nine characters do not fit the 8-byte ID field of the login payload, so connectTo returns
    // false at once.
    EXPECT_FALSE(client.connectTo(QHostAddress(QHostAddress::LocalHost), port, "toolongid", "1234"));
}

TEST_F(DvrClientTest, DestroyingSendsLogoutOnlyWhenConnected)
{
    {
        // A client that never connected raises nothing when asked to disconnect.
        DvrClient never(1);
        EventLog log(never);
        never.disconnectFromDvr();
        EXPECT_TRUE(log.events.isEmpty());
    }
    QTest::qWait(20);
    // The peer saw no connection from it.
    EXPECT_EQ(peer.connections, 0);

    {
        // Leaving this scope destroys a logged-in client.
        DvrClient once(2, fast());
        EventLog log(once);
        ASSERT_TRUE(once.connectTo(QHostAddress(QHostAddress::LocalHost), peer.port(), "admin", "1234"));
        ASSERT_TRUE(log.waitFor(EventClass::Connection, code::LoggedIn, detail::LoginOk));
    }
    // Its destructor sends exactly one Logout and closes the socket.
    ASSERT_TRUE(waitFor([&] { return peer.count(Command::Logout) == 1; }));
    EXPECT_TRUE(waitFor([&] { return peer.peerClosed; }));

    // A disconnection the owner asks for raises nothing.
    login();
    events.events.clear();
    client.disconnectFromDvr();
    QTest::qWait(30);
    EXPECT_TRUE(events.events.isEmpty());
    EXPECT_EQ(client.state(), DvrClient::State::Disconnected);
}

TEST_F(DvrClientTest, KeepAliveWhileLoggedIn)
{
    auto intervals = fast();
    // 20 ms between keep-alives, so three of them arrive well within the 30-second wait.
    intervals.keepAlive = 20ms;
    DvrClient ticking(3, intervals);
    EventLog log(ticking);
    ASSERT_TRUE(ticking.connectTo(QHostAddress(QHostAddress::LocalHost), peer.port(), "admin", "1234"));
    ASSERT_TRUE(log.waitFor(EventClass::Connection, code::LoggedIn, detail::LoginOk));
    ASSERT_TRUE(waitFor([&] { return peer.count(Command::KeepAlive) >= 3; }, 30s));
    // A keep-alive carries no payload.
    EXPECT_TRUE(peer.requests.last().payload.isEmpty());
}

TEST_F(DvrClientTest, TransferRequestsFromAnotherThread)
{
    login();
    // Without an open transfer readBlock returns false.
    EXPECT_FALSE(client.readBlock(0, 100)) << "no transfer open";
    // Each read reply echoes the requested offset and fills the requested length with 'd'.
    peer.onRequest = [this](const Message &m) {
        if (m.header.command == static_cast<std::uint16_t>(Command::OpenFile))
            peer.reply(Command::OpenFile, 0, OpenFileReply { 1000 }.encode());
        if (m.header.command == static_cast<std::uint16_t>(Command::ReadFile)) {
            const auto r = ReadRequest::decode(m.payload, ByteOrder::Big);
            peer.reply(Command::ReadFile, 0,
                ReadReply::encode(r->offset, QByteArray(static_cast<int>(r->length), 'd'), ByteOrder::Big));
        }
    };
    ASSERT_TRUE(client.openFile("L0607141415_E02"));
    // The transfer counts as open only once the OpenFile reply arrives; until then readBlock
    // returns false and sends nothing.
    EXPECT_FALSE(client.readBlock(0, 100)) << "the open reply has not arrived yet";
    EXPECT_EQ(peer.count(Command::ReadFile), 0);
    ASSERT_TRUE(events.waitFor(EventClass::Transfer, code::FileOpen, 1000));
    // The name is 15 characters plus a terminating NUL, 16 bytes in all.
    EXPECT_EQ(peer.requests.last().payload, QByteArray("L0607141415_E02\0", 16));
    // A zero-length read succeeds without a request.
    EXPECT_TRUE(client.readBlock(0, 0)) << "nothing to ask for";

    // The request is made on a worker thread; it still reaches the peer, and its reply is raised
    // as an event on the client's own thread.
    QThread *worker = QThread::create([this] { client.requestNextBlock(200, 300); });
    worker->start();
    // The thread is deleted only after wait returns, once its function has finished.
    worker->wait();
    delete worker;
    // The DataArrived detail is the block's length, 300.
    ASSERT_TRUE(events.waitFor(EventClass::Transfer, code::DataArrived, 300));
    const auto &e = events.events.last();
    EXPECT_EQ(e.offset, 200u);
    EXPECT_EQ(e.data, QByteArray(300, 'd'));

    // A request that cannot be sent comes back as a refused read.
    client.disconnectFromDvr();
    // After a disconnect the request fails, and the failure comes back as a ReadRefused event, not
    // as a return value.
    client.requestNextBlock(0, 10);
    EXPECT_TRUE(events.waitFor(EventClass::Transfer, code::None, detail::ReadRefused));
}

TEST_F(DvrClientTest, LivenessChainChecksBlocks)
{
    // When set, the Information reply is sent damaged.
    bool corrupt = true;
    peer.onRequest = [&](const Message &m) {
        // Each block is encoded against the same login info the peer sends at login.
        const auto login = ScriptedPeer::loginInfo(0, 0x44);
        switch (static_cast<Command>(m.header.command)) {
        case Command::Login:
            peer.replyLogin(0, 0x44);
            break;
        case Command::Information: {
            QByteArray block = liveness::encodeInformation("info", login);
            if (corrupt)
                block[10] = static_cast<char>(block[10] ^ 0x55);
            peer.reply(Command::Information, 0, block);
            break;
        }
        case Command::Setup:
            peer.reply(Command::Setup, 0, liveness::encodeSetup("setup", login));
            break;
        case Command::Status:
            peer.reply(Command::Status, 0, liveness::encodeStatus("status", ByteOrder::Big));
            break;
        default:
            break;
        }
    };
    login();
    // The value passed here is sent later as the Setup request's payload, as checked below.
    ASSERT_TRUE(client.requestInfo(0x11223344));
    // A broken chain raises no event to wait for, so the test waits a fixed time.
    QTest::qWait(100);
    EXPECT_EQ(peer.count(Command::Setup), 0) << "a wrong check value stops the chain";
    // The damaged block is not stored.
    EXPECT_TRUE(client.informationBlock().isEmpty());

    corrupt = false;
    ASSERT_TRUE(client.requestInfo(0x11223344));
    ASSERT_TRUE(events.waitFor(EventClass::Data, code::StatusStored, 0));
    // param2 is 1 when the status ends the chain started by requestInfo, and 0 below for a lone
    // requestStatus.
    EXPECT_EQ(events.events.last().param2, 1);
    EXPECT_TRUE(events.events.last().data.startsWith("status"));
    EXPECT_TRUE(client.informationBlock().startsWith("info"));
    EXPECT_TRUE(client.setupBlock().startsWith("setup"));
    ASSERT_EQ(peer.count(Command::Setup), 1);
    const auto setupReq = std::find_if(peer.requests.cbegin(), peer.requests.cend(),
        [](const Message &m) { return m.header.command == static_cast<std::uint16_t>(Command::Setup); });
    // The value goes out as four big-endian bytes.
    EXPECT_EQ(setupReq->payload.toHex(), QByteArray("11223344"));

    events.events.clear();
    ASSERT_TRUE(client.requestStatus());
    ASSERT_TRUE(events.waitFor(EventClass::Data, code::StatusStored, 0));
    EXPECT_EQ(events.events.last().param2, 0);
}
