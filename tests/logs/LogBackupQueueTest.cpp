// The log backup queue with real DVR connections: queueing after login, one request at a time,
// retries of an interrupted head while the others wait, refusals, duplicates, and heads that
// can never be served.
#include "LogBackupFixture.h"

#include "directory/SettingWords.h"

#include <QThreadPool>

namespace kestrel::logs::test {
namespace {

using Request = LogBackupQueue::Request;

class LogBackupQueueTest : public LogBackupTest
{
protected:
    /// Retries without end unless a test says otherwise.
    LogBackupQueue queue{testIntervals(), 1000000};
};

TEST_F(LogBackupQueueTest, ALoginQueuesBothLogsUnlessTheLogBackupIsManual)
{
    startDvrs(sim::Generation::BigEndian, 2);
    auto automatic = makeDvr(0, &queue);
    auto manual = makeDvr(1, &queue, directory::words::stored(directory::words::ManualLogBackup));
    ASSERT_TRUE(automatic->login());
    ASSERT_TRUE(manual->login());
    EXPECT_TRUE(automatic->backup.loginSucceeded());
    EXPECT_FALSE(manual->backup.loginSucceeded());
    EXPECT_EQ(queue.requests(), (std::vector<Request>{{1, LogKind::System}, {1, LogKind::Event}}));
    EXPECT_TRUE(QFile::exists(files.dvrLogPath(mac6(0))));

    // The queue serves them one after the other; the manual DVR is left alone.
    ASSERT_TRUE(kestrel::test::waitFor([&] { return automatic->outcomes.stores.size() == 2; }, 20s));
    EXPECT_EQ(automatic->outcomes.downloads[0].first, LogKind::System);
    EXPECT_EQ(automatic->outcomes.downloads[1].first, LogKind::Event);
    EXPECT_TRUE(queue.requests().empty());
    EXPECT_FALSE(queue.isBusy());
    EXPECT_TRUE(manual->outcomes.downloads.empty());
    EXPECT_TRUE(sameRows(storedRows(0, LogKind::Event), expectedRows(0, LogKind::Event)));
}

TEST_F(LogBackupQueueTest, NoLogJobStartsWhileALoginPreparesTheLogDatabase)
{
    startDvrs(sim::Generation::LittleEndian);
    QThreadPool jobs;
    auto dvr = makeDvr(0, &queue);
    dvr->backup.setJobPool(&jobs);
    ASSERT_TRUE(dvr->login());
    ASSERT_FALSE(QFile::exists(files.dvrLogPath(mac6(0))));
    // The log database is made on the pool; its end is posted here, so it still runs now. A
    // download (or the beat of the repeated backups) would open a file still being made.
    ASSERT_TRUE(dvr->backup.loginSucceeded());
    EXPECT_EQ(dvr->backup.StartLogBackup(LogKind::System), DvrLogBackup::StartResult::Busy);
    EXPECT_EQ(dvr->backup.StartLogBackup(LogKind::Event), DvrLogBackup::StartResult::Busy);
    EXPECT_TRUE(dvr->backup.isRepeating());

    // Its end queues both logs, and both are stored whole.
    ASSERT_TRUE(kestrel::test::waitFor([&] { return dvr->outcomes.stores.size() >= 2; }, 30s));
    for (const auto &[kind, result] : dvr->outcomes.stores)
        EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_TRUE(sameRows(storedRows(0, LogKind::System), expectedRows(0, LogKind::System)));
    EXPECT_TRUE(sameRows(storedRows(0, LogKind::Event), expectedRows(0, LogKind::Event)));
}

TEST_F(LogBackupQueueTest, TwoIdenticalRequestsBothGoWhenOneCompletes)
{
    startDvrs(sim::Generation::LittleEndian);
    auto dvr = makeDvr(0, &queue);
    ASSERT_TRUE(dvr->login());
    queue.AddRequest(1, LogKind::System);
    queue.AddRequest(1, LogKind::Event);
    queue.AddRequest(1, LogKind::System);
    ASSERT_TRUE(kestrel::test::waitFor([&] { return dvr->outcomes.downloads.size() == 1; }));
    EXPECT_EQ(queue.requests(), (std::vector<Request>{{1, LogKind::Event}}));
    ASSERT_TRUE(kestrel::test::waitFor([&] { return queue.requests().empty() && !queue.isBusy(); }));
    ASSERT_TRUE(kestrel::test::waitFor([&] { return dvr->outcomes.stores.size() == 2; }));
    EXPECT_EQ(dvr->outcomes.downloads.size(), 2u);
}

TEST_F(LogBackupQueueTest, ARefusedLogRequestRemovesTheRequestAndStoresNothing)
{
    startDvrs(sim::Generation::BigEndian);
    auto dvr = makeDvr(0, &queue);
    ASSERT_TRUE(dvr->login());
    simulator->dvr(0).faults().logStatus = 1;
    queue.AddRequest(1, LogKind::Event);
    ASSERT_TRUE(kestrel::test::waitFor([&] { return dvr->outcomes.downloads.size() == 1; }));
    EXPECT_EQ(dvr->outcomes.downloads[0].second, LogDownload::End::Refused);
    EXPECT_TRUE(queue.requests().empty());
    EXPECT_FALSE(queue.isBusy());
    EXPECT_FALSE(dvr->backup.hasJobs());
    EXPECT_TRUE(storedRows(0, LogKind::Event).empty());
}

TEST_F(LogBackupQueueTest, ADvrThatDropsMidDownloadIsRetriedWhileTheRequestsBehindItWait)
{
    startDvrs(sim::Generation::BigEndian, 2, 40, 6000);
    auto a = makeDvr(0, &queue);
    auto b = makeDvr(1, &queue);
    ASSERT_TRUE(a->login());
    ASSERT_TRUE(b->login());
    simulator->dvr(0).faults().replyDelay = 1ms; // so that the drop finds the download under way
    queue.AddRequest(1, LogKind::Event);
    queue.AddRequest(2, LogKind::System);
    ASSERT_TRUE(kestrel::test::waitFor([&] { return logRequests() > 40; }));
    simulator->dvr(0).dropConnections();
    // The retries follow every dispatch cycle: a slow test thread may see several at once.
    ASSERT_TRUE(kestrel::test::waitFor([&] { return a->outcomes.downloads.size() >= 1; }));
    EXPECT_EQ(a->outcomes.downloads[0].second, LogDownload::End::Interrupted);
    EXPECT_EQ(queue.requests().front(), (Request{1, LogKind::Event}));

    // While A is away its request is tried every cycle and B waits behind it.
    ASSERT_TRUE(kestrel::test::waitFor([&] { return a->outcomes.downloads.size() >= 3; }));
    EXPECT_EQ(a->outcomes.downloads[2].second, LogDownload::End::Interrupted);
    EXPECT_TRUE(b->outcomes.downloads.empty());
    EXPECT_EQ(queue.requests(), (std::vector<Request>{{1, LogKind::Event}, {2, LogKind::System}}));

    // A comes back (its session logs in again) and its download runs to the end; then B's turn.
    std::optional<bool> aDoneBeforeB;
    QObject::connect(&b->backup, &DvrLogBackup::downloadEnded, &b->backup, [&] {
        aDoneBeforeB = !a->outcomes.downloads.empty() && a->outcomes.downloads.back().second == LogDownload::End::Complete;
    });
    simulator->dvr(0).faults().replyDelay = 0ms;
    ASSERT_TRUE(a->login());
    ASSERT_TRUE(kestrel::test::waitFor([&] { return b->outcomes.stores.size() == 1 && a->outcomes.stores.size() == 1; },
                                       30s));
    EXPECT_EQ(aDoneBeforeB, std::optional<bool>(true));
    EXPECT_TRUE(sameRows(storedRows(0, LogKind::Event), expectedRows(0, LogKind::Event)));
    EXPECT_TRUE(sameRows(storedRows(1, LogKind::System), expectedRows(1, LogKind::System)));
    EXPECT_TRUE(queue.requests().empty());
}

TEST_F(LogBackupQueueTest, HeadsThatCanNeverBeServedDoNotHoldUpTheOthers)
{
    startDvrs(sim::Generation::LittleEndian, 1);
    LogBackupQueue queue{testIntervals(), 3};
    auto online = makeDvr(0, &queue);
    ASSERT_TRUE(online->login());
    // DVR 7 has no session at all; DVR 8 has one that was logged in once and is now offline.
    auto offline = makeDvr(0, &queue, 0, 8);
    ASSERT_TRUE(offline->login());
    offline->client.disconnectFromDvr();
    std::vector<Request> dropped;
    QObject::connect(&queue, &LogBackupQueue::requestDropped, &queue,
                     [&](int key, LogKind kind) { dropped.push_back({key, kind}); });
    queue.AddRequest(7, LogKind::System);
    queue.AddRequest(8, LogKind::Event);
    queue.AddRequest(1, LogKind::System);
    ASSERT_TRUE(kestrel::test::waitFor([&] { return online->outcomes.stores.size() == 1; }));
    // DVR 7 went at once, DVR 8 after the retry limit (3 here), both before DVR 1 was served.
    EXPECT_EQ(dropped, (std::vector<Request>{{7, LogKind::System}, {8, LogKind::Event}}));
    EXPECT_TRUE(queue.requests().empty());
}

TEST_F(LogBackupQueueTest, ARequestOfALoggedInDvrIsNeverLostNorTheOneItsReconnectionQueued)
{
    startDvrs(sim::Generation::BigEndian);
    // The dispatcher is driven by hand here, one cycle at a time; at most 3 failures in a row.
    core::EngineIntervals intervals = testIntervals();
    intervals.logDispatch = 1h;
    LogBackupQueue queue { intervals, 3 };
    std::vector<Request> dropped;
    QObject::connect(&queue, &LogBackupQueue::requestDropped, &queue, [&](int key, LogKind kind) {
        dropped.push_back({ key, kind });
    });
    auto dvr = makeDvr(0, &queue);
    // One dispatcher cycle, until the request it started (if any) has ended.
    const auto cycle = [&] {
        queue.dispatch();
        return kestrel::test::waitFor([&] { return !queue.isBusy() && !dvr->backup.hasJobs(); }, 20s);
    };

    // The DVR's connection dropped with its system log queued: two cycles find it away.
    ASSERT_TRUE(dvr->login());
    dvr->client.disconnectFromDvr();
    queue.AddRequest(1, LogKind::System);
    ASSERT_TRUE(cycle());
    ASSERT_TRUE(cycle());
    EXPECT_TRUE(dropped.empty());
    // It reconnects, and its login queues both logs again behind the old request.
    ASSERT_TRUE(dvr->login());
    ASSERT_TRUE(dvr->backup.loginSucceeded());
    EXPECT_EQ(queue.requests(),
        (std::vector<Request> { { 1, LogKind::System }, { 1, LogKind::System }, { 1, LogKind::Event } }));
    // The third try of the old request fails too, the DVR logged in but silent for a while.
    simulator->dvr(0).faults().stall = true;
    const std::size_t downloads = dvr->outcomes.downloads.size();
    ASSERT_TRUE(cycle());
    ASSERT_EQ(dvr->outcomes.downloads.size(), downloads + 1);
    EXPECT_EQ(dvr->outcomes.downloads.back().second, LogDownload::End::Interrupted);
    EXPECT_TRUE(dropped.empty()) << "a logged-in DVR's request was dropped";
    const std::vector<Request> left = queue.requests();
    EXPECT_EQ(std::count(left.begin(), left.end(), Request { 1, LogKind::System }), 2)
        << "the reconnection's request went too";
    EXPECT_EQ(left.front(), (Request { 1, LogKind::System })) << "the others keep their order";

    // The DVR answers again: both logs arrive without another login.
    simulator->dvr(0).faults().stall = false;
    ASSERT_TRUE(kestrel::test::waitFor(
        [&] {
            if (!queue.isBusy() && !queue.requests().empty())
                queue.dispatch();
            return queue.requests().empty() && !queue.isBusy() && !dvr->backup.hasJobs();
        },
        30s));
    EXPECT_TRUE(sameRows(storedRows(0, LogKind::System), expectedRows(0, LogKind::System)));
    EXPECT_TRUE(sameRows(storedRows(0, LogKind::Event), expectedRows(0, LogKind::Event)));

    // A DVR that is away when the limit is reached loses that one request; its next login
    // queues it again.
    dvr->client.disconnectFromDvr();
    queue.AddRequest(1, LogKind::Event);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(cycle());
    EXPECT_EQ(dropped, (std::vector<Request> { { 1, LogKind::Event } }));
    EXPECT_TRUE(queue.requests().empty());
}

TEST_F(LogBackupQueueTest, AStalledDvrIsInterruptedByTheWatchdogAndKeepsItsRequest)
{
    startDvrs(sim::Generation::BigEndian);
    auto dvr = makeDvr(0, &queue);
    ASSERT_TRUE(dvr->login());
    simulator->dvr(0).faults().stall = true;
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(dvr->backup.StartLogBackup(LogKind::System) == DvrLogBackup::StartResult::Started);
    EXPECT_EQ(dvr->backup.StartLogBackup(LogKind::Event), DvrLogBackup::StartResult::Busy);
    ASSERT_TRUE(kestrel::test::waitFor([&] { return dvr->outcomes.downloads.size() == 1; }));
    EXPECT_EQ(dvr->outcomes.downloads[0].second, LogDownload::End::Interrupted);
    // 21 waits of the watchdog without a page.
    EXPECT_GE(t.elapsed(), 21 * testIntervals().logWatchdog.count());
    EXPECT_FALSE(dvr->backup.hasJobs());
}

} // namespace
} // namespace kestrel::logs::test
