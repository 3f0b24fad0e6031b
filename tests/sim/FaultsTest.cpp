// Faults the simulator shows on command, seen from a plain socket client.
#include "SimFixture.h"

#include "dvr/protocol/LivenessBlocks.h"
#include "dvr/protocol/LogMessages.h"
#include "sim/RequestLog.h"

#include <QElapsedTimer>
#include <QJsonDocument>

namespace kestrel::sim::test {
namespace {

class FaultsTest : public SimFixture
{
protected:
    /// Logs in, opens file `index` and returns its record.
    proto::DvrFileRecord openFile(WireClient &c, size_t index)
    {
        // The list is fetched again on every call. list.at throws when index is past the end,
        // after the EXPECT has already reported the short list.
        const auto list = fetchList(c);
        EXPECT_GT(list.size(), index);
        auto open = c.request(Command::OpenFile, proto::OpenFileRequest{list.at(index).name}.encode());
        EXPECT_TRUE(open && open->header.status == 0);
        return list.at(index);
    }

    // Reads the expected range straight from the simulator's recording, not over the wire, so it
    // is independent of the client under test.
    QByteArray expectedBytes(const QString &name, qint64 offset, qint64 size)
    {
        QByteArray b(size, '\0');
        dvr().recording(name).read(quint64(offset), std::as_writable_bytes(std::span(b.data(), size_t(b.size()))));
        return b;
    }
};

// Each row sets one login fault and gives the header that must come back: the reply command, the
// status, and an empty payload.
TEST_P(FaultsTest, LoginRefusals)
{
    struct Case
    {
        const char *what;
        quint16 loginStatus;
        bool tooManyUsers;
        QByteArray password;
        quint16 command;
        quint16 status;
    };
    const Case cases[] = {
        {"wrong password", 0, false, "4321", 0x0101, 0x0101},
        {"refused as wrong ID", 0x0101, false, "1234", 0x0101, 0x0101},
        {"not authorised", 0x0400, false, "1234", 0x0101, 0x0400},
        {"another status", 0x0777, false, "1234", 0x0101, 0x0777},
        {"too many users", 0, true, "1234", 0x0200, 0x0200},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // Resetting the faults for every row keeps one case's setting out of the next.
        dvr().faults() = Faults{};
        dvr().faults().loginStatus = k.loginStatus;
        dvr().faults().tooManyUsers = k.tooManyUsers;
        WireClient c;
        ASSERT_TRUE(c.connectTo(m_port));
        auto r = c.login("admin", k.password);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->header.command, k.command);
        EXPECT_EQ(r->header.status, k.status);
        EXPECT_EQ(r->header.length, 0u);
        // Not logged in: the DVR answers nothing else.
        ASSERT_TRUE(c.send(Command::FileCount));
        EXPECT_FALSE(c.receive(std::chrono::milliseconds(100)));
    }
}

TEST_P(FaultsTest, MaximumUsersAndEndOfSession)
{
    dvr().config().maxUsers = 1;
    WireClient first;
    loginClient(first);
    WireClient second;
    ASSERT_TRUE(second.connectTo(m_port));
    auto r = second.login("admin", "1234");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->header.command, 0x0200);
    EXPECT_EQ(r->header.status, 0x0200);
    EXPECT_TRUE(second.waitClosed());

    // As the checks below show, every logged-in client then receives a header with command 0x0200
    // and status 0x0300, and its connection is closed.
    dvr().endSessions(0x0200, 0x0300);
    auto end = first.receive();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->header.command, 0x0200);
    EXPECT_EQ(end->header.status, 0x0300);
    EXPECT_TRUE(first.waitClosed());
    // The DVR updates its logged-in count once the close has happened, so the test waits for it.
    EXPECT_TRUE(kestrel::test::waitFor([&] { return dvr().loggedInCount() == 0; }));

    // The place is free again.
    WireClient third;
    loginClient(third);
    EXPECT_EQ(dvr().loggedInCount(), 1);
}

TEST_P(FaultsTest, RefusalsOfFilesLogsAndInformation)
{
    WireClient c;
    loginClient(c);
    struct Case
    {
        const char *what;
        std::function<void(SimulatedDvr &)> arrange;
        Command command;
        QByteArray payload;
    };
    const auto o = order();
    // The list is fetched before the table is built because the open case needs a real file name.
    const auto list = fetchList(c);
    const Case cases[] = {
        {"file list", [](SimulatedDvr &d) { d.faults().fileListStatus = 0x0101; }, Command::FileCount, {}},
        {"open", [](SimulatedDvr &d) { d.faults().openStatus = 0x0033; }, Command::OpenFile,
         proto::OpenFileRequest{list[0].name}.encode()},
        {"read without open", [](SimulatedDvr &) {}, Command::ReadFile, proto::ReadRequest{0, 100}.encode(o)},
        {"system log", [](SimulatedDvr &d) { d.faults().logStatus = 0x0044; }, Command::SystemLog,
         proto::LogRequest{0, 0}.encode(o)},
        {"event log without the capability",
         [](SimulatedDvr &d) { d.setCapability(proto::DvrLoginInfo::CapabilityLogs, false); }, Command::EventLog,
         proto::LogRequest{0, 0}.encode(o)},
        {"information", [](SimulatedDvr &d) { d.faults().infoStatus = 0x0055; }, Command::Information, {}},
        {"setup", [](SimulatedDvr &d) { d.faults().setupStatus = 0x0066; }, Command::Setup,
         proto::liveness::encodeSetupRequest(0, o)},
        {"information without the capability",
         [](SimulatedDvr &d) { d.setCapability(proto::DvrLoginInfo::CapabilityLiveness, false); }, Command::Information,
         {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        dvr().faults() = Faults{};
        // Capabilities are restored to one value at the start of each round, so a case that clears
        // a capability does not carry over into the next.
        dvr().config().capabilities = 0x0044;
        k.arrange(dvr());
        auto r = c.request(k.command, k.payload);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->header.command, quint16(k.command));
        // Every refusal must come with a non-zero status and no payload, whatever the command.
        EXPECT_NE(r->header.status, 0);
        EXPECT_EQ(r->header.length, 0u);
    }
    // The capability also shows in the login information the client reads.
    auto refreshed = c.request(Command::RefreshLogin);
    ASSERT_TRUE(refreshed);
    EXPECT_FALSE(proto::DvrLoginInfo::decode(refreshed->payload).hasCapability(proto::DvrLoginInfo::CapabilityLiveness));
}

TEST_P(FaultsTest, CorruptCheckValuesAndEmptyStatus)
{
    WireClient c;
    ASSERT_TRUE(c.connectTo(m_port));
    auto login = c.login("admin", "1234");
    ASSERT_TRUE(login && login->header.status == 0);
    const auto info = proto::DvrLoginInfo::decode(login->payload);

    // With a corrupt check value the reply still has status 0. Only decoding against the login
    // information must reject it.
    dvr().faults().corruptInfoCheck = true;
    auto bad = c.request(Command::Information);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->header.status, 0);
    EXPECT_FALSE(proto::liveness::decodeInformation(bad->payload, info));
    dvr().faults().corruptInfoCheck = false;
    auto good = c.request(Command::Information);
    EXPECT_TRUE(proto::liveness::decodeInformation(good->payload, info));

    dvr().faults().corruptSetupCheck = true;
    auto badSetup = c.request(Command::Setup, proto::liveness::encodeSetupRequest(0, order()));
    ASSERT_TRUE(badSetup);
    EXPECT_FALSE(proto::liveness::decodeSetup(badSetup->payload, info));

    // The status reply then has no payload, and decoding it must fail.
    dvr().faults().emptyStatus = true;
    auto status = c.request(Command::Status);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->header.length, 0u);
    EXPECT_FALSE(proto::liveness::decodeStatus(status->payload, order()));
}

TEST_P(FaultsTest, EmptyReadsThenData)
{
    WireClient c;
    loginClient(c);
    openFile(c, 2);
    // The counter runs down once per read: the first two reads return no data at offset 1000, the
    // third returns all 5000 bytes, and the counter ends at 0.
    dvr().faults().emptyReads = 2;
    for (int i = 0; i < 3; ++i) {
        auto r = c.request(Command::ReadFile, proto::ReadRequest{1000, 5000}.encode(c.order()));
        ASSERT_TRUE(r);
        auto data = proto::ReadReply::decode(r->payload, c.order());
        ASSERT_TRUE(data);
        EXPECT_EQ(data->offset, 1000u);
        EXPECT_EQ(data->data.size(), i < 2 ? 0 : 5000);
    }
    EXPECT_EQ(dvr().faults().emptyReads, 0);
}

TEST_P(FaultsTest, DroppedTransferResumesToIdenticalBytes)
{
    WireClient c;
    loginClient(c);
    const auto rec = openFile(c, 1);
    const QString name = rec.nameText();
    // With 65536-byte blocks, the first block stays under 100000 bytes and the second crosses that
    // limit. The connection therefore breaks during the second block, and the copy keeps 65536
    // bytes.
    dvr().faults().dropAfterBytes = 100000;

    QByteArray copy;
    EXPECT_FALSE(readRange(c, copy, rec.size, 65536)); // the connection breaks in the second block
    EXPECT_EQ(copy.size(), 65536);
    EXPECT_TRUE(c.waitClosed());
    EXPECT_EQ(dvr().faults().dropAfterBytes, -1) << "a one-time drop clears itself";

    // Resume on a new connection from what was kept.
    loginClient(c);
    auto open = c.request(Command::OpenFile, proto::OpenFileRequest{rec.name}.encode());
    ASSERT_TRUE(open && open->header.status == 0);
    // readRange is given the partial copy and must end holding all rec.size bytes, identical to
    // the DVR's own bytes.
    ASSERT_TRUE(readRange(c, copy, rec.size, 65536));
    EXPECT_TRUE(copy == expectedBytes(name, 0, rec.size));

    // Every time: each connection breaks after the same number of bytes.
    dvr().faults().dropAfterBytes = 10000;
    dvr().faults().dropEveryTime = true;
    for (int i = 0; i < 2; ++i) {
        loginClient(c);
        auto again = c.request(Command::OpenFile, proto::OpenFileRequest{rec.name}.encode());
        ASSERT_TRUE(again && again->header.status == 0);
        ASSERT_TRUE(c.send(Command::ReadFile, proto::ReadRequest{0, 65536}.encode(c.order())));
        // The raw stream holds 16 bytes ahead of the data, as mid(16) shows, and then exactly the
        // 10000 bytes allowed before the break.
        const QByteArray raw = c.receiveRaw(1 << 20, std::chrono::seconds(5));
        EXPECT_EQ(raw.size(), 16 + 10000);
        EXPECT_TRUE(raw.mid(16) == expectedBytes(name, 0, 10000));
    }
}

TEST_P(FaultsTest, StallAnswersNothingUntilCleared)
{
    WireClient c;
    loginClient(c);
    dvr().faults().stall = true;
    ASSERT_TRUE(c.send(Command::FileCount));
    EXPECT_FALSE(c.receive(std::chrono::milliseconds(200)));
    dvr().faults().stall = false;
    auto r = c.request(Command::FileCount);
    ASSERT_TRUE(r);
    // The simulator offers 12 files, and clearing the stall lets the next request get its answer.
    EXPECT_EQ(proto::FileCountReply::decode(r->payload, c.order())->count, 12u);
}

TEST_P(FaultsTest, PacedRepliesArriveIntact)
{
    WireClient c;
    loginClient(c);
    const auto rec = openFile(c, 0);
    const QString name = rec.nameText();
    struct Case
    {
        const char *what;
        std::function<void(Faults &)> arrange;
        qint64 minimumMs;
    };
    // Only the delay and the bandwidth cap slow replies down, so only they carry a minimum time.
    // Piece size and coalescing change how the bytes are split or grouped, not how long they take.
    const Case cases[] = {
        {"delayed", [](Faults &f) { f.replyDelay = std::chrono::milliseconds(120); }, 100},
        {"tiny pieces", [](Faults &f) { f.pieceSize = 997; }, 0},
        {"bandwidth cap", [](Faults &f) { f.bandwidth = 200000; }, 150},
        {"several per segment", [](Faults &f) { f.coalesce = 3; }, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        dvr().faults() = Faults{};
        k.arrange(dvr().faults());
        QElapsedTimer t;
        t.start();
        // Three requests at once, then the three replies.
        for (quint32 i = 0; i < 3; ++i)
            ASSERT_TRUE(c.send(Command::ReadFile, proto::ReadRequest{i * 20000, 20000}.encode(c.order())));
        for (quint32 i = 0; i < 3; ++i) {
            auto r = c.receive();
            ASSERT_TRUE(r);
            auto data = proto::ReadReply::decode(r->payload, c.order());
            ASSERT_TRUE(data);
            EXPECT_EQ(data->offset, i * 20000);
            EXPECT_TRUE(data->data == expectedBytes(name, i * 20000, 20000));
        }
        EXPECT_GE(t.elapsed(), k.minimumMs);
    }
}

TEST_P(FaultsTest, RequestLogRecordsWhatTheClientSent)
{
    m_sim->requestLog().keepInMemory(100);
    WireClient c;
    loginClient(c);
    const auto rec = openFile(c, 0);
    ASSERT_TRUE(c.request(Command::ReadFile, proto::ReadRequest{4096, 8192}.encode(c.order())));
    const auto &records = m_sim->requestLog().records();
    // Nothing is sent between the open and the read, so the open is second from the end and the
    // read is last.
    ASSERT_GE(records.size(), 4u);
    EXPECT_EQ(records.front().command, 0x0101);
    EXPECT_EQ(records.front().fields.value(QStringLiteral("loginId")).toString(), QStringLiteral("admin"));
    // The login record keeps the login ID but leaves the password out of its fields.
    EXPECT_FALSE(records.front().fields.contains(QStringLiteral("password")));
    const RequestRecord &open = records[records.size() - 2];
    EXPECT_EQ(open.command, 0x0D01);
    EXPECT_EQ(open.fields.value(QStringLiteral("name")).toString(), rec.nameText());
    const RequestRecord &read = records.back();
    EXPECT_EQ(read.command, 0x0502);
    EXPECT_EQ(read.length, 8u);
    EXPECT_EQ(read.fields.value(QStringLiteral("offset")).toInteger(), 4096);
    EXPECT_EQ(read.fields.value(QStringLiteral("bytes")).toInteger(), 8192);
    const auto json = QJsonDocument::fromJson(RequestLog::toJsonLine(read)).object();
    EXPECT_EQ(json.value(QStringLiteral("cmd")).toString(), QStringLiteral("0x0502"));
    // This test opens only one connection, which is numbered 1.
    EXPECT_EQ(json.value(QStringLiteral("conn")).toInt(), 1);
    EXPECT_EQ(json.value(QStringLiteral("offset")).toInteger(), 4096);
}

// Runs every test against both byte orders, naming each instance by its generation.
INSTANTIATE_TEST_SUITE_P(BothGenerations, FaultsTest,
                         ::testing::Values(Generation::BigEndian, Generation::LittleEndian), generationName);

} // namespace
} // namespace kestrel::sim::test
