// The simulator against a plain socket client, for both DVR generations: what a client of the
// real recorders relies on must come out of it byte for byte.
#include "SimFixture.h"

#include "support/WaitFor.h"

#include "dvr/protocol/DvrLogEntry.h"
#include "dvr/protocol/DvrLoginInfo.h"
#include "dvr/protocol/FileMessages.h"
#include "dvr/protocol/LivenessBlocks.h"
#include "dvr/protocol/LogMessages.h"
#include "files/SyntheticRecording.h"
#include "sim/RequestLog.h"
#include "sim/SimulatedDvr.h"
#include "sim/Simulator.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrel::sim {
namespace {

namespace proto = dvr::protocol;
using proto::Command;
using test::WireClient;

// Gives the parameterized fixture a suite name. The instantiation at the end runs every TEST_P
// here once for each generation.
class SimulatorTest : public test::SimFixture
{
};

TEST_P(SimulatorTest, LoginReplyDescribesTheDvrAndTheInformationChainChecks)
{
    WireClient c;
    ASSERT_TRUE(c.connectTo(m_port));
    auto r = c.login("admin", "1234");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->header.status, 0);
    // The login payload is decoded without a byte order, and its byteOrder() is the order the
    // client has switched to.
    const auto info = proto::DvrLoginInfo::decode(r->payload);
    EXPECT_EQ(info.mac6(), QStringLiteral("0A1B2C"));
    EXPECT_EQ(info.modelCode, dvr().config().modelCode);
    EXPECT_EQ(info.firmware, 0x21);
    EXPECT_EQ(info.patch, 3);
    EXPECT_EQ(info.byteOrder(), order());
    EXPECT_TRUE(info.hasCapability(proto::DvrLoginInfo::CapabilityLogs));
    EXPECT_TRUE(info.hasCapability(proto::DvrLoginInfo::CapabilityLiveness));
    EXPECT_EQ(info.titleText(), QStringLiteral("LARKSPIRE"));

    auto information = c.request(Command::Information);
    ASSERT_TRUE(information);
    // The Information block's size depends on the generation's byte order, so it is compared with
    // informationSize(order()) rather than a fixed number.
    EXPECT_EQ(information->payload.size(), proto::liveness::informationSize(order()));
    // decodeInformation is given the login info and must accept the block, which ties this reply
    // to the DVR that logged in.
    EXPECT_TRUE(proto::liveness::decodeInformation(information->payload, info));
    auto setup = c.request(Command::Setup, proto::liveness::encodeSetupRequest(0, order()));
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->payload.size(), proto::sizes::SetupBlock);
    EXPECT_TRUE(proto::liveness::decodeSetup(setup->payload, info));
    auto status = c.request(Command::Status);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->payload.size(), proto::liveness::statusSize(order()));
    EXPECT_TRUE(proto::liveness::decodeStatus(status->payload, order()));

    // A refreshed login reply must describe the same DVR, shown here by its MAC.
    auto refreshed = c.request(Command::RefreshLogin);
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(proto::DvrLoginInfo::decode(refreshed->payload).mac6(), QStringLiteral("0A1B2C"));

    // Keep-alive is never answered: the next reply is the one to the following request.
    ASSERT_TRUE(c.send(Command::KeepAlive));
    auto count = c.request(Command::FileCount);
    ASSERT_TRUE(count);
    // The reply carries FileCount, which shows the KeepAlive left nothing in the stream ahead of
    // it.
    EXPECT_EQ(count->header.command, quint16(Command::FileCount));
}

TEST_P(SimulatorTest, FileListMatchesTheRecordingsServed)
{
    WireClient c;
    loginClient(c);
    const auto list = fetchList(c);
    // Twelve records, the fileCount set in smallDvr.
    ASSERT_EQ(list.size(), 12u);
    QDateTime previous;
    for (const auto &rec : list) {
        const QString name = rec.nameText();
        EXPECT_EQ(name.size(), 15) << name.toStdString();
        const SimFile *f = dvr().file(name);
        ASSERT_TRUE(f) << name.toStdString();
        // The listed size must equal the generator's recording of that name, the same source the
        // read-back below is compared with.
        EXPECT_EQ(qint64(rec.size), qint64(dvr().recording(name).size()));
        EXPECT_EQ(rec.cameraMask(), f->cameraMask);
        EXPECT_EQ(rec.eventCameraMask(), f->eventMask);
        ASSERT_TRUE(rec.begin().isValid());
        EXPECT_EQ(rec.begin().date(), f->hour.date());
        EXPECT_EQ(rec.hour, f->hour.time().hour());
        EXPECT_LE(rec.begin(), rec.end());
        if (previous.isValid()) {
            // Begin times strictly increase, so the list runs oldest first and its last record is
            // the newest.
            EXPECT_LT(previous, rec.begin());
        }
        previous = rec.begin();
        // Only the last record may be the one still being recorded, in line with recordingNow = 1
        // in smallDvr.
        EXPECT_EQ(rec.kind == proto::DvrFileRecord::KindRecording, &rec == &list.back());
        if (rec.kind == 1) {
            EXPECT_NE(rec.eventCameraMask(), 0);
        }
    }

    // A whole file, in blocks that do not divide it, is the generator's bytes.
    const QString name = list[3].nameText();
    auto open = c.request(Command::OpenFile, proto::OpenFileRequest{list[3].name}.encode());
    ASSERT_TRUE(open);
    ASSERT_EQ(open->header.status, 0);
    const auto size = proto::OpenFileReply::decode(open->payload);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->size, list[3].size);
    QByteArray copy;
    // Worked example for the block size: a 300000-byte file takes three requests of 100003 bytes,
    // and the last is answered with the remaining 99994.
    ASSERT_TRUE(readRange(c, copy, size->size, 100003));
    QByteArray expected(copy.size(), '\0');
    // expected is sized to what was read and filled from offset 0 by the generator, so any byte
    // served differently fails the comparison.
    dvr().recording(name).read(0, std::as_writable_bytes(std::span(expected.data(), size_t(expected.size()))));
    EXPECT_TRUE(copy == expected);

    // Past the end: an empty block, not an error.
    auto past = c.request(Command::ReadFile, proto::ReadRequest{size->size, 4096}.encode(c.order()));
    ASSERT_TRUE(past);
    EXPECT_EQ(past->header.status, 0);
    EXPECT_EQ(proto::ReadReply::decode(past->payload, c.order())->data.size(), 0);

    // An unknown name is refused.
    auto unknown = c.request(Command::OpenFile, proto::OpenFileRequest{QByteArray("NOSUCHFILE00000")}.encode());
    ASSERT_TRUE(unknown);
    // Any non-zero status counts as a refusal.
    EXPECT_NE(unknown->header.status, 0);
}

TEST_P(SimulatorTest, RecordingInProgressFinishesLater)
{
    WireClient c;
    loginClient(c);
    auto list = fetchList(c);
    ASSERT_FALSE(list.empty());
    // The checks below need a file that is still recording at the end of the list.
    ASSERT_TRUE(list.back().isRecording());
    const QString name = list.back().nameText();
    const quint32 before = list.back().size;

    // A new file starts recording before the old one is finished, so exactly one file is recording
    // again afterwards.
    const SimFile added = dvr().addFile(true);
    ASSERT_TRUE(dvr().finishRecording(name));
    EXPECT_FALSE(dvr().finishRecording(name)); // only once

    list = fetchList(c);
    // Thirteen records: the old twelve plus the added one. list[11] is the file that was recording
    // and list[12] is the new one.
    ASSERT_EQ(list.size(), 13u);
    EXPECT_FALSE(list[11].isRecording());
    // Finishing grows the file past the size it was listed with while recording.
    EXPECT_GT(list[11].size, before);
    EXPECT_EQ(qint64(list[11].size), qint64(dvr().recording(name).size()));
    EXPECT_TRUE(list[12].isRecording());
    EXPECT_EQ(list[12].nameText(), added.name);
}

TEST_P(SimulatorTest, LogsPageAsTheRingsStand)
{
    WireClient c;
    loginClient(c);
    // System log: 40 entries, not wrapped. Total first, then the newest page (entries 32..39).
    auto total = c.request(Command::SystemLog, proto::LogRequest{0, 0}.encode(c.order()));
    ASSERT_TRUE(total);
    auto t = proto::LogPageReply::decode(total->payload, c.order());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->total, 40u);
    EXPECT_TRUE(t->entries.isEmpty());
    // As the expectations show, positions go in units of eight entries. {4, 2} starts at entry 32
    // and would cover 16, but the log ends at 40, so only 8 come back.
    auto page = c.request(Command::SystemLog, proto::LogRequest{4, 2}.encode(c.order()));
    ASSERT_TRUE(page);
    auto p = proto::LogPageReply::decode(page->payload, c.order());
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->wrappedMark);
    ASSERT_EQ(p->entries.size(), 8);
    for (int i = 0; i < p->entries.size(); ++i) {
        const auto &e = p->entries[i];
        EXPECT_GE(e.year, 2000);
        // Every system-log code here has at least one bit of 0xF000 set.
        EXPECT_EQ(e.code & 0xF000 ? 1 : 0, 1);
        EXPECT_LT(e.msec, 1000);
        EXPECT_FALSE(e.text.isEmpty());
        EXPECT_FALSE(e.text.contains('\x10')) << "escapes of 0x2113 texts are resolved by the client rule";
        if (i > 0) {
            const auto &d = p->entries[i - 1];
            // Timestamps are compared field by field as tuples: within a page, time never goes
            // backwards.
            EXPECT_LE(std::tie(d.year, d.month, d.day, d.hour, d.minute, d.second),
                      std::tie(e.year, e.month, e.day, e.hour, e.minute, e.second));
        }
    }

    // Event log: wrapped 100 entries past its size. The total is the slot after the newest entry,
    // and the first entry of every page carries the wrap mark.
    auto etotal = c.request(Command::EventLog, proto::LogRequest{0, 0}.encode(c.order()));
    ASSERT_TRUE(etotal);
    EXPECT_EQ(proto::LogPageReply::decode(etotal->payload, c.order())->total, 100u);
    // {12, 2} starts at entry 96 and covers 16 entries, so the page crosses the wrap point at 100.
    auto epage = c.request(Command::EventLog, proto::LogRequest{12, 2}.encode(c.order()));
    ASSERT_TRUE(epage);
    auto ep = proto::LogPageReply::decode(epage->payload, c.order());
    ASSERT_TRUE(ep);
    EXPECT_TRUE(ep->wrappedMark);
    ASSERT_EQ(ep->entries.size(), 16);
    for (const auto &e : ep->entries) {
        // Every event-log code has the 0x400 bit set.
        EXPECT_EQ(e.code & 0x400, 0x400) << std::hex << e.code;
        EXPECT_GE(e.year, 2000);
    }
    // Entries 96..99 are the newest, 100..111 the oldest: time runs backwards between them.
    const auto &newest = ep->entries[3];
    const auto &oldest = ep->entries[4];
    EXPECT_GT(std::tie(newest.year, newest.month, newest.day), std::tie(oldest.year, oldest.month, oldest.day));

    // Entries appended at run time appear as the newest.
    dvr().systemLog().append(0x1104, 7, "Setup changed by test");
    auto again = c.request(Command::SystemLog, proto::LogRequest{4, 2}.encode(c.order()));
    auto a = proto::LogPageReply::decode(again->payload, c.order());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->total, 41u);
    ASSERT_EQ(a->entries.size(), 9);
    EXPECT_EQ(a->entries[8].text, QByteArray("Setup changed by test"));
    EXPECT_EQ(a->entries[8].value, 7);
}

TEST_P(SimulatorTest, EscapedTextsFollowTheClientRule)
{
    // Find a 0x2113 entry in a bigger system log and check the client's text rule yields a clean text.
    dvr().systemLog().clear();
    dvr().systemLog().appendGenerated(2000);
    WireClient c;
    loginClient(c);
    int seen = 0;
    // Each request asks for 32 units, that is 256 entries. Starting at 0, 32, …, 224, at most
    // eight requests (2048 entries) cover the 2000, and the loop stops after the first page that
    // has a match.
    for (quint32 unit = 0; unit < 250 && seen == 0; unit += 32) {
        auto r = c.request(Command::SystemLog, proto::LogRequest{unit, 32}.encode(c.order()));
        ASSERT_TRUE(r);
        auto p = proto::LogPageReply::decode(r->payload, c.order());
        ASSERT_TRUE(p);
        for (const auto &e : p->entries) {
            if (e.code == proto::DvrLogEntry::CodeWithEscapes) {
                ++seen;
                EXPECT_TRUE(e.text.startsWith("Login fail : ")) << e.text.toStdString();
                // The client's rule must leave no 0x10 byte in the resolved text.
                EXPECT_FALSE(e.text.contains('\x10'));
            }
        }
    }
    EXPECT_GT(seen, 0);
}

TEST_P(SimulatorTest, PipelinedRequestsBeyondTheOutputLimitAreAllAnsweredInOrder)
{
    WireClient c;
    loginClient(c);
    const auto list = fetchList(c);
    auto open = c.request(Command::OpenFile, proto::OpenFileRequest{list[0].name}.encode());
    ASSERT_TRUE(open && open->header.status == 0);
    // The block is capped at the file size, so every reply's length can be predicted from its
    // offset alone.
    const quint32 block = std::min<quint32>(262144, list[0].size);
    // About 50 MB of replies asked for before reading any: more than the DVR queues, so it has
    // to stop reading requests and pick them up again as the client drains the replies.
    constexpr int Requests = 200;
    for (int i = 0; i < Requests; ++i)
        ASSERT_TRUE(c.send(Command::ReadFile, proto::ReadRequest{quint32(i % 7), block}.encode(c.order())));
    // The condition is never true, so this just turns the event loop for 100 ms. The simulator
    // fills its output and stops reading requests before the client drains anything.
    kestrel::test::waitFor([] { return false; }, std::chrono::milliseconds(100));
    for (int i = 0; i < Requests; ++i) {
        auto r = c.receive();
        ASSERT_TRUE(r) << i;
        auto data = proto::ReadReply::decode(r->payload, c.order());
        ASSERT_TRUE(data);
        EXPECT_EQ(data->offset, quint32(i % 7));
        // Each reply holds the block or whatever remains after the offset. For a 100000-byte file
        // the block is 100000, and at offset 3 the reply holds 99997 bytes.
        EXPECT_EQ(data->data.size(), qsizetype(std::min<quint32>(block, list[0].size - quint32(i % 7))));
    }
}

TEST(SimLife, RecordingsRollOverAndEventsArriveWhileRunning)
{
    DvrConfig d;
    d.fileCount = 3;
    d.recordingNow = 1;
    d.maxFileSize = 300 * 1024;
    d.eventLogWritten = 10;
    // The waits below need at least two rollovers (3 files to 5) and three new events (10 to 13)
    // within waitFor's time.
    d.rolloverInterval = std::chrono::milliseconds(30);
    d.eventInterval = std::chrono::milliseconds(10);
    SimulatorConfig cfg;
    cfg.dvrs = {d};
    Simulator sim(cfg);
    ASSERT_TRUE(sim.start(QHostAddress(QHostAddress::LocalHost), 0));
    // The last file at start is the one being recorded.
    const QString first = sim.dvr(0).files().back().name;
    ASSERT_TRUE(kestrel::test::waitFor([&] { return sim.dvr(0).files().size() >= 5; }));
    ASSERT_TRUE(kestrel::test::waitFor([&] { return sim.dvr(0).eventLog().written() >= 13; }));
    int recording = 0;
    for (const SimFile &f : sim.dvr(0).files())
        recording += f.kind == SimFile::Recording;
    EXPECT_EQ(recording, 1) << "exactly one file is being recorded at any time";
    // The file that was recording at start has since been rolled over.
    EXPECT_NE(sim.dvr(0).file(first)->kind, SimFile::Recording);
    EXPECT_EQ(sim.dvr(0).files().back().kind, SimFile::Recording);
}

TEST(SimFleet, AddressRangesListEveryAddressOrSayWhyNot)
{
    QString error;
    // The range crosses the third octet: .1.254, .1.255, .2.0 and .2.1 make four addresses.
    const auto range = SimulatorConfig::addressRange(QStringLiteral("127.0.1.254-127.0.2.1"), 4096, &error);
    ASSERT_EQ(range.size(), 4u) << error.toStdString();
    EXPECT_EQ(range.front().toString(), QStringLiteral("127.0.1.254"));
    EXPECT_EQ(range.back().toString(), QStringLiteral("127.0.2.1"));
    // 1000 = (4·256 + 232) − (1·256 + 1) + 1.
    EXPECT_EQ(SimulatorConfig::addressRange(QStringLiteral("127.0.1.1-127.0.4.232"), 4096, &error).size(), 1000u);
    // The bad cases are a lone address, a reversed range, an IPv6 end, non-addresses, and a range
    // spanning 16385 addresses, more than the 4096 given.
    for (const char *bad : {"127.0.1.1", "127.0.1.9-127.0.1.1", "127.0.1.1-::1", "a-b", "127.0.0.1-127.0.64.1"}) {
        error.clear();
        EXPECT_TRUE(SimulatorConfig::addressRange(QString::fromLatin1(bad), 4096, &error).empty()) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
}

TEST(SimFleet, EachDvrAnswersOnItsOwnAddressAtTheSamePortWithItsOwnMac)
{
    DvrConfig d;
    d.fileCount = 2;
    d.maxFileSize = 64 * 1024;
    // Three DVRs built from the same config.
    SimulatorConfig cfg = SimulatorConfig::uniform(3, d);
    QString error;
    cfg.addresses = SimulatorConfig::addressRange(QStringLiteral("127.0.1.1-127.0.1.3"), 16, &error);
    Simulator sim(cfg);
    ASSERT_TRUE(sim.start(QHostAddress(QHostAddress::LocalHost), 0)) << sim.errorString().toStdString();
    // Port 0 gives DVR 0 a free port; a fleet at a fixed port uses that one for every address.
    const quint16 port = sim.port(0);
    // Restarting on the port just learned puts every address on that one port.
    sim.stop();
    ASSERT_TRUE(sim.start(QHostAddress(QHostAddress::LocalHost), port)) << sim.errorString().toStdString();
    QStringList macs;
    for (int i = 0; i < sim.dvrCount(); ++i) {
        EXPECT_EQ(sim.port(i), port);
        // Addresses are handed out in order from the range.
        EXPECT_EQ(sim.address(i).toString(), QStringLiteral("127.0.1.%1").arg(i + 1));
        WireClient c;
        ASSERT_TRUE(c.connectTo(sim.address(i).toIPv4Address(), port)) << i;
        const auto r = c.login("admin", "1234");
        ASSERT_TRUE(r) << i;
        ASSERT_EQ(r->header.status, 0) << i;
        macs << proto::DvrLoginInfo::decode(r->payload).mac6();
        // Each DVR counts only the login made on its own address.
        EXPECT_EQ(sim.dvr(i).loggedInCount(), 1) << i;
    }
    // Each DVR reports its own MAC, consecutive from 0A1B2C.
    EXPECT_EQ(macs, (QStringList{QStringLiteral("0A1B2C"), QStringLiteral("0A1B2D"), QStringLiteral("0A1B2E")}));
    // Fewer addresses than DVRs: refused, nothing listens.
    cfg.addresses.pop_back();
    Simulator short_(cfg);
    EXPECT_FALSE(short_.start(QHostAddress(QHostAddress::LocalHost), port));
    EXPECT_TRUE(short_.errorString().contains(QStringLiteral("3 DVRs but only 2 addresses")));
}

// generationName gives each instantiated test a name that shows which generation ran.
INSTANTIATE_TEST_SUITE_P(BothGenerations, SimulatorTest,
                         ::testing::Values(Generation::BigEndian, Generation::LittleEndian),
                         test::generationName);

} // namespace
} // namespace kestrel::sim
