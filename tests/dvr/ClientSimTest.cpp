// DvrClient against the in-process simulator, for both DVR generations: login and the liveness
// chain, the whole file list, a file byte for byte, both logs newest to oldest, every refusal and
// a connection dropped in mid-transfer.
#include "ScriptedPeer.h"

#include "dvr/DvrClient.h"
#include "files/SyntheticRecording.h"
#include "sim/RequestLog.h"
#include "sim/SimulatedDvr.h"
#include "sim/Simulator.h"
#include "support/WaitFor.h"

#include <QThread>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <span>

using namespace kestrel;
using namespace kestrel::dvr;
using namespace kestrel::dvr::protocol;
using kestrel::dvr::test::EventLog;
using kestrel::test::waitFor;
using namespace std::chrono_literals;

namespace {

// Each test gets one simulated DVR of the given generation, listening on loopback, and a client
// whose events an EventLog records.
class ClientSimTest : public ::testing::TestWithParam<sim::Generation>
{
protected:
    void SetUp() override
    {
        // The fixture sets up 30 files of 40 to 300 KiB and a system log of 40 entries. The event
        // log is written 100 entries past its capacity, so it has wrapped.
        sim::DvrConfig c;
        c.seed = 11;
        c.generation = GetParam();
        c.fileCount = 30;
        c.minFileSize = 40 * 1024;
        c.maxFileSize = 300 * 1024;
        c.systemLogWritten = 40;
        c.eventLogWritten = sim::LogRing::EventCapacity + 100;
        // These three MAC bytes come back from loginInfo() as the text 0A1B2C.
        c.mac = { 0x0A, 0x1B, 0x2C };
        sim::SimulatorConfig cfg;
        cfg.dvrs = { c };
        m_sim = std::make_unique<sim::Simulator>(cfg);
        // Port 0 leaves the choice of port to the system. connectClient later asks the simulator
        // which port it got.
        ASSERT_TRUE(m_sim->start(QHostAddress(QHostAddress::LocalHost), 0));
    }

    sim::SimulatedDvr &dvr() { return m_sim->dvr(0); }

    // The default password is the one the simulator accepts. Passing another one exercises the
    // wrong-password path.
    bool connectClient(const QByteArray &password = "1234")
    {
        return client.connectTo(QHostAddress(QHostAddress::LocalHost), m_sim->port(0), "admin", password);
    }
    void login()
    {
        ASSERT_TRUE(connectClient());
        ASSERT_TRUE(events.waitFor(EventClass::Connection, code::LoggedIn, detail::LoginOk));
    }
    // Returns once ListComplete has been seen, so fileList() then holds the whole list.
    void fetchList()
    {
        ASSERT_TRUE(client.requestFileList());
        ASSERT_TRUE(events.waitFor(EventClass::FileList, code::ListComplete, 0));
    }

    // Reads the whole recording straight from the simulator into a buffer of the file's size, as
    // the reference for a fetched file.
    QByteArray expectedBytes(const QString &name)
    {
        const auto &rec = dvr().recording(name);
        QByteArray bytes(static_cast<qsizetype>(rec.size()), '\0');
        rec.read(0, std::as_writable_bytes(std::span(bytes.data(), static_cast<size_t>(bytes.size()))));
        return bytes;
    }

    std::unique_ptr<sim::Simulator> m_sim;
    DvrClient client { 1, core::EngineIntervals {}.scaledDown(10) };
    EventLog events { client };
};

} // namespace

TEST_P(ClientSimTest, LoginInfoChainAndTheWholeList)
{
    login();
    const auto *info = client.loginInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mac6(), QStringLiteral("0A1B2C"));
    EXPECT_EQ(info->byteOrder(), GetParam() == sim::Generation::LittleEndian ? ByteOrder::Little : ByteOrder::Big);

    // requestInfo(0) runs a chain of requests. When StatusStored arrives, the information (1024
    // bytes), setup (4096) and status (132) blocks are all stored.
    ASSERT_TRUE(client.requestInfo(0));
    ASSERT_TRUE(events.waitFor(EventClass::Data, code::StatusStored, 0));
    EXPECT_EQ(events.events.last().param2, 1);
    EXPECT_EQ(client.informationBlock().size(), 1024);
    EXPECT_EQ(client.setupBlock().size(), 4096);
    EXPECT_EQ(client.statusBlock().size(), 132);

    // A refresh is reported as Session/LoggedIn rather than Connection/LoginOk, and it keeps the
    // same MAC.
    ASSERT_TRUE(client.refreshLoginInfo());
    ASSERT_TRUE(events.waitFor(EventClass::Session, code::LoggedIn, 0));
    EXPECT_TRUE(client.isLoggedIn());
    EXPECT_EQ(client.loginInfo()->mac6(), QStringLiteral("0A1B2C"));

    fetchList();
    const auto &files = dvr().files();
    const auto *list = client.fileList();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), static_cast<qsizetype>(files.size()));
    // Records arrive in the simulator's file order. Begin and end combine the file's hour with its
    // minute and second, and the end is compared by time only.
    for (qsizetype i = 0; i < list->size(); ++i) {
        const auto &r = list->at(i);
        const auto &f = files[static_cast<size_t>(i)];
        EXPECT_EQ(r.nameText(), f.name);
        EXPECT_EQ(static_cast<qint64>(r.size), f.size);
        EXPECT_EQ(r.begin(), QDateTime(f.hour.date(), QTime(f.hour.time().hour(), f.beginMinute, f.beginSecond)));
        EXPECT_EQ(r.end().time(), QTime(f.hour.time().hour(), f.endMinute, f.endSecond));
        EXPECT_EQ(r.cameraMask(), f.cameraMask);
        EXPECT_EQ(r.eventCameraMask(), f.eventMask);
        EXPECT_EQ(r.isRecording(), f.kind == sim::SimFile::Recording);
    }
}

TEST_P(ClientSimTest, FileFetchedByteForByteWithWorkerThreadRequests)
{
    // Replies in small pieces and several per segment on the way.
    dvr().faults().pieceSize = 997;
    login();
    fetchList();
    const auto record = client.fileList()->at(5);
    ASSERT_TRUE(client.openFile(record.name));
    ASSERT_TRUE(waitFor([&] { return !events.events.isEmpty() && events.events.last().code == code::FileOpen; }));
    // The FileOpen event carries the file size in its detail, which must match the list record.
    const auto size = static_cast<std::uint32_t>(events.events.last().detail);
    EXPECT_EQ(size, record.size);

    // A copy worker on its own thread asks for the next block whenever one arrived.
    constexpr std::uint32_t block = 12288;
    QByteArray got; // written on the worker thread; read here only after the worker has stopped
    std::atomic<qint64> received { 0 };
    QThread worker;
    worker.start();
    // relay lives on the worker thread, so the queued connection runs the handler there and
    // requestNextBlock is called from a thread other than the client's. The relay is deleted when
    // that thread finishes.
    auto *relay = new QObject;
    relay->moveToThread(&worker);
    QObject::connect(&worker, &QThread::finished, relay, &QObject::deleteLater);
    QObject::connect(
        &client, &DvrClient::dvrEvent, relay,
        [&](const DvrEvent &e) {
            if (e.code != code::DataArrived)
                return;
            got.append(e.data);
            // The next block starts where this data ended and is cut to what remains. For a size
            // of 100000, blocks start at 0, 12288, … 98304, and the last asks for 1696.
            const auto next = e.offset + static_cast<std::uint32_t>(e.data.size());
            if (next < size)
                client.requestNextBlock(next, std::min(block, size - next));
            // received is atomic because the main thread polls it while the worker writes it.
            received = got.size();
        },
        Qt::QueuedConnection);
    // Only the first block is requested here; every later one comes from the worker.
    client.requestNextBlock(0, block);
    const bool done = waitFor([&] { return received == static_cast<qint64>(size); }, 20s);
    worker.quit();
    worker.wait();
    ASSERT_TRUE(done);
    EXPECT_TRUE(got == expectedBytes(record.nameText())) << "bytes differ";
}

TEST_P(ClientSimTest, BothLogsNewestToOldest)
{
    login();
    // System log: 40 entries, pages 3, 2, 1.
    ASSERT_TRUE(client.requestSystemLog(static_cast<int>(LogMode::Total)));
    QList<int> pages;
    QList<DvrLogEntry> entries;
    for (int i = 0; i < 3; ++i) {
        // Each page arrives as one LogPage event, with param1 as its page number and param2 as the
        // page count.
        ASSERT_TRUE(waitFor([&] { return events.count(EventClass::Data, code::LogPage, 0) == i + 1; }));
        const auto &e = events.events.last();
        EXPECT_EQ(e.logKind, LogKind::System);
        EXPECT_EQ(e.param2, 3);
        pages.append(e.param1);
        // Pages come newest first, so each one is put in front of the pages before it. The result
        // runs from entry 0 to entry 39 in log order.
        entries = e.logEntries + entries;
        if (i < 2) {
            // Previous asks for the page before the last one delivered, and none is asked after
            // page 1.
            ASSERT_TRUE(client.requestSystemLog(static_cast<int>(LogMode::Previous)));
        }
    }
    EXPECT_EQ(pages, (QList<int> { 3, 2, 1 }));
    ASSERT_EQ(entries.size(), 40);
    for (int i = 0; i < 40; ++i) {
        const auto expected = dvr().systemLog().entry(static_cast<quint64>(i));
        EXPECT_EQ(entries[i].code, expected.code) << i;
        // Milliseconds are compared through a mask: bit 0x80 is cleared for the little-endian
        // generation, and only the low 16 bits are kept for big-endian.
        EXPECT_EQ(entries[i].msec, expected.msec & (GetParam() == sim::Generation::LittleEndian ? ~0x80u : 0xFFFFu))
            << i;
        EXPECT_EQ(QDateTime(QDate(entries[i].year, entries[i].month, entries[i].day),
                      QTime(entries[i].hour, entries[i].minute, entries[i].second)),
            expected.time)
            << i;
    }

    // Event log: wrapped; a few pages from the newest backwards.
    events.events.clear();
    // Because the event log has wrapped, every page reports wrapped and a page count of 32768.
    ASSERT_TRUE(client.requestEventLog(static_cast<int>(LogMode::Total)));
    QList<int> eventPages;
    QDateTime previousOldest;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(waitFor([&] { return events.count(EventClass::Data, code::LogPage, 0) == i + 1; }));
        const auto &e = events.events.last();
        EXPECT_TRUE(e.logState.wrapped);
        EXPECT_EQ(e.param2, 32768);
        eventPages.append(e.param1);
        ASSERT_FALSE(e.logEntries.isEmpty());
        const auto &newest = e.logEntries.last();
        const QDateTime newestTime(
            QDate(newest.year, newest.month, newest.day), QTime(newest.hour, newest.minute, newest.second));
        if (previousOldest.isValid()) {
            // Time only goes backwards across pages: a page's newest entry is no later than the
            // oldest entry of the page before.
            EXPECT_LE(newestTime, previousOldest);
        }
        const auto &oldest = e.logEntries.first();
        previousOldest
            = QDateTime(QDate(oldest.year, oldest.month, oldest.day), QTime(oldest.hour, oldest.minute, oldest.second));
        ASSERT_TRUE(client.requestEventLog(static_cast<int>(LogMode::Previous)));
    }
    // Page numbers fall by exactly one at each step.
    for (int i = 1; i < eventPages.size(); ++i)
        EXPECT_EQ(eventPages[i], eventPages[i - 1] - 1);
}

TEST_P(ClientSimTest, EveryRefusal)
{
    struct Case
    {
        const char *what;
        std::function<void(sim::Faults &)> fault;
        std::function<bool(DvrClient &)> request;
        EventClass eventClass;
        std::int64_t detail;
    };
    // Each case turns on one refusal, sends one request and expects exactly one event, with code
    // None and the refusal's detail.
    const Case cases[] = {
        { "file list", [](sim::Faults &f) { f.fileListStatus = 0x0101; },
            [](DvrClient &c) { return c.requestFileList(); }, EventClass::FileList, detail::NotAuthorized },
        { "open", [](sim::Faults &f) { f.openStatus = 0x0101; }, [](DvrClient &c) { return c.openFile("NOSUCHFILE"); },
            EventClass::Transfer, detail::OpenRefused },
        { "log", [](sim::Faults &f) { f.logStatus = 0x0101; }, [](DvrClient &c) { return c.requestEventLog(0); },
            EventClass::Data, detail::LogRefused },
        { "information", [](sim::Faults &f) { f.infoStatus = 0x0101; }, [](DvrClient &c) { return c.requestInfo(); },
            EventClass::Data, detail::NotAuthorized },
        { "setup", [](sim::Faults &f) { f.setupStatus = 0x0101; }, [](DvrClient &c) { return c.requestInfo(); },
            EventClass::Data, detail::NotAuthorized },
        { "empty status", [](sim::Faults &f) { f.emptyStatus = true; }, [](DvrClient &c) { return c.requestStatus(); },
            EventClass::Data, detail::EmptyStatus },
    };
    login();
    for (const auto &c : cases) {
        // Faults are reset first so the previous case's refusal does not also apply.
        dvr().faults() = {};
        c.fault(dvr().faults());
        events.events.clear();
        ASSERT_TRUE(c.request(client)) << c.what;
        EXPECT_TRUE(events.waitFor(c.eventClass, code::None, c.detail)) << c.what;
        EXPECT_EQ(events.events.size(), 1) << c.what;
    }

    // A read refused after a good open.
    dvr().faults() = {};
    fetchList();
    ASSERT_TRUE(client.openFile(client.fileList()->at(0).name));
    ASSERT_TRUE(waitFor([&] { return client.isTransferOpen(); }));
    // The read fault is set only after the open succeeded, so only the read is refused.
    dvr().faults().readStatus = 0x0101;
    ASSERT_TRUE(client.readBlock(0, 1000));
    EXPECT_TRUE(events.waitFor(EventClass::Transfer, code::None, detail::ReadRefused));

    // A check value that does not match stops the chain silently.
    dvr().faults() = {};
    // With a setup check value that does not match, the 100 ms wait below must see no event at
    // all.
    dvr().faults().corruptSetupCheck = true;
    events.events.clear();
    ASSERT_TRUE(client.requestInfo());
    QTest::qWait(100);
    EXPECT_TRUE(events.events.isEmpty());
}

TEST_P(ClientSimTest, LoginRefusalsAndTheDvrEndingTheSession)
{
    struct Case
    {
        std::function<void(sim::Faults &)> fault;
        EventClass eventClass;
        std::int64_t detail;
    };
    const Case cases[] = {
        { [](sim::Faults &f) { f.loginStatus = 0x0101; }, EventClass::Connection, detail::WrongPassword },
        { [](sim::Faults &f) { f.loginStatus = 0x0400; }, EventClass::Connection, detail::NotAuthorized },
        { [](sim::Faults &f) { f.tooManyUsers = true; }, EventClass::Connection, detail::TooManyUsers },
    };
    // Each refusal is checked after a 30 ms pause to be the only event, and the client must stay
    // logged out.
    for (const auto &c : cases) {
        dvr().faults() = {};
        c.fault(dvr().faults());
        events.events.clear();
        ASSERT_TRUE(connectClient());
        EXPECT_TRUE(events.waitFor(c.eventClass, code::None, c.detail));
        QTest::qWait(30);
        EXPECT_EQ(events.events.size(), 1);
        EXPECT_FALSE(client.isLoggedIn());
    }
    dvr().faults() = {};
    events.events.clear();
    // With no fault set, a password other than 1234 is refused as WrongPassword by the simulator
    // itself.
    ASSERT_TRUE(connectClient("wrong"));
    EXPECT_TRUE(events.waitFor(EventClass::Connection, code::None, detail::WrongPassword));

    events.events.clear();
    login();
    // The DVR ends the session. The end must be reported as Session/Disconnected and, checked
    // after 30 ms, not again as Connection/Disconnected.
    dvr().endSessions(0x0400, 0x0300);
    EXPECT_TRUE(events.waitFor(EventClass::Session, code::None, detail::Disconnected));
    QTest::qWait(30);
    EXPECT_EQ(events.count(EventClass::Connection, code::None, detail::Disconnected), 0) << "reported once";
}

TEST_P(ClientSimTest, DropInMidTransfer)
{
    login();
    fetchList();
    const auto record = client.fileList()->at(3);
    // The simulator drops the connection after 50000 bytes, partway through the transfer.
    dvr().faults().dropAfterBytes = 50000;
    ASSERT_TRUE(client.openFile(record.name));
    ASSERT_TRUE(waitFor([&] { return client.isTransferOpen(); }));
    std::uint32_t offset = 0;
    // Each arrived block requests the next 12288 bytes from where it ended, so reading goes on
    // until the drop. offset keeps the end of the last block received.
    QObject::connect(&client, &DvrClient::dvrEvent, &client, [&](const DvrEvent &e) {
        if (e.code == code::DataArrived) {
            offset = e.offset + static_cast<std::uint32_t>(e.data.size());
            client.readBlock(offset, 12288);
        }
    });
    ASSERT_TRUE(client.readBlock(0, 12288));
    ASSERT_TRUE(events.waitFor(EventClass::Connection, code::None, detail::Disconnected));
    // The transfer stopped short of the file's end, and the drop closed both the connection and
    // the open transfer.
    EXPECT_LT(offset, record.size);
    EXPECT_EQ(client.state(), DvrClient::State::Disconnected);
    EXPECT_FALSE(client.isTransferOpen());
}

// A separate simulator with 2500 small files. Its request log is kept in memory so the page
// requests can be checked afterwards.
TEST_P(ClientSimTest, ListOf2500FilesInThreePagesAndOneEvent)
{
    sim::DvrConfig c;
    c.generation = GetParam();
    c.fileCount = 2500;
    c.minFileSize = 1000;
    c.maxFileSize = 2000;
    sim::SimulatorConfig cfg;
    cfg.dvrs = { c };
    sim::Simulator big(cfg);
    ASSERT_TRUE(big.start(QHostAddress(QHostAddress::LocalHost), 0));
    big.requestLog().keepInMemory();
    ASSERT_TRUE(client.connectTo(QHostAddress(QHostAddress::LocalHost), big.port(0), "admin", "1234"));
    ASSERT_TRUE(events.waitFor(EventClass::Connection, code::LoggedIn, detail::LoginOk));
    fetchList();
    // The 20 ms pause leaves time for a second ListComplete to show up if one were sent.
    QTest::qWait(20);
    EXPECT_EQ(client.fileList()->size(), 2500);
    EXPECT_EQ(client.fileList()->at(2499).nameText(), big.dvr(0).files().back().name);
    EXPECT_EQ(events.count(EventClass::FileList, code::ListComplete, 0), 1);
    QList<int> firsts;
    for (const auto &r : big.requestLog().records()) {
        if (r.command == static_cast<quint16>(Command::FilePage))
            firsts.append(r.fields.value(QStringLiteral("first")).toInt());
    }
    // Pages start at records 0, 1024 and 2048, which makes three pages for 2500 files.
    EXPECT_EQ(firsts, (QList<int> { 0, 1024, 2048 }));
}

// Every test runs once per generation, with the instances named BigEndian and LittleEndian.
INSTANTIATE_TEST_SUITE_P(Generations, ClientSimTest,
    ::testing::Values(sim::Generation::BigEndian, sim::Generation::LittleEndian), [](const auto &info) {
        return info.param == sim::Generation::BigEndian ? std::string("BigEndian") : std::string("LittleEndian");
    });
