// The log backup of one DVR end to end against the in-process simulator, in both generations:
// a full first backup, the incremental ones after it, a wrapped ring, and what a crash leaves.
#include "LogBackupFixture.h"

#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <QFileInfo>

namespace kestrel::logs::test {
namespace {

class LogBackupSimTest : public LogBackupTest, public ::testing::WithParamInterface<sim::Generation>
{
};

TEST_P(LogBackupSimTest, AnEmptyLogDatabaseReceivesEveryEntryOldestFirstAndTheNextBackupOnlyWhatIsNew)
{
    startDvrs(GetParam());
    auto dvr = makeDvr(0);
    ASSERT_TRUE(dvr->login());

    for (const LogKind kind : { LogKind::System, LogKind::Event }) {
        SCOPED_TRACE(static_cast<int>(kind));
        const auto first = dvr->backupOnce(kind);
        ASSERT_TRUE(first);
        const std::vector<store::DvrLogRow> expected = expectedRows(0, kind);
        EXPECT_EQ(first->stored, static_cast<std::int64_t>(expected.size()));
        EXPECT_TRUE(first->error.isEmpty()) << first->error.toStdString();
        EXPECT_TRUE(sameRows(storedRows(0, kind), expected));
        EXPECT_FALSE(QFile::exists(logrows::downloadFilePath(dir(), mac6(0), kind)));

        // Right after: the total, the newest page, and nothing to store.
        simulator->requestLog().clear();
        const auto second = dvr->backupOnce(kind);
        ASSERT_TRUE(second);
        EXPECT_EQ(logRequests(), 2);
        EXPECT_EQ(second->stored, 0);
        EXPECT_EQ(storedRows(0, kind).size(), expected.size());

        // Entries written since arrive, among them two of the same second with different texts
        // and one whose text carries the escape the client resolves.
        const quint64 oldNewest = ring(0, kind).written() - 1;
        ring(0, kind).append(kind == LogKind::System ? 0x1105 : 0x1401, 3, "first of two");
        ring(0, kind).append(kind == LogKind::System ? 0x2113 : 0x1402, 4,
            "log\x10"
            "in by x");
        ring(0, kind).appendGenerated(40);
        simulator->requestLog().clear();
        const auto third = dvr->backupOnce(kind);
        ASSERT_TRUE(third);
        EXPECT_EQ(third->stored, 42);
        // The total, then the pages from the newest down to the one with the entry stored last.
        EXPECT_EQ(logRequests(), int(1 + (ring(0, kind).written() - 1) / 16 - oldNewest / 16 + 1));
        EXPECT_TRUE(sameRows(storedRows(0, kind), expectedRows(0, kind)));
    }
}

TEST_P(LogBackupSimTest, AWrappedRingIsStoredWholeAndThenFollowedAcrossItsEnd)
{
    // The one full-size ring of the tests: a system log that has wrapped.
    startDvrs(GetParam(), 1, 16384 + 1000, 20);
    auto dvr = makeDvr(0);
    ASSERT_TRUE(dvr->login());
    const auto first = dvr->backupOnce(LogKind::System);
    ASSERT_TRUE(first);
    // Every entry but the 8 oldest, which share a page with the newest (1,000 is 8 past a page).
    EXPECT_EQ(first->stored, 16384 - 8);
    EXPECT_TRUE(sameRows(storedRows(0, LogKind::System), expectedRows(0, LogKind::System)));

    // 30 more: the ring's write position moves on over its oldest entries.
    std::vector<store::DvrLogRow> before = storedRows(0, LogKind::System);
    ring(0, LogKind::System).appendGenerated(30);
    const auto second = dvr->backupOnce(LogKind::System);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->stored, 30);
    const std::vector<store::DvrLogRow> expected = expectedRows(0, LogKind::System);
    before.insert(before.end(), expected.end() - 30, expected.end());
    EXPECT_TRUE(sameRows(storedRows(0, LogKind::System), before));
}

TEST_P(LogBackupSimTest, RowsLostToACrashInTheMiddleOfAStoreAreFetchedAgainWithoutDuplicates)
{
    startDvrs(GetParam(), 1, 20, 700);
    auto dvr = makeDvr(0);
    ASSERT_TRUE(dvr->login());
    ASSERT_TRUE(dvr->backupOnce(LogKind::Event));
    const std::vector<store::DvrLogRow> expected = expectedRows(0, LogKind::Event);

    // A store killed after its first batches leaves the oldest rows committed and nothing after.
    {
        store::Database db = files.openDvrLog(mac6(0));
        // The 333 rows first in rowid order (the oldest: a store numbers its rows oldest first).
        ASSERT_TRUE(store::deleteRows(db, store::schema::EventLog,
            { QStringLiteral("rowid > (SELECT rowid FROM EVENT_LOG ORDER BY rowid LIMIT 1 OFFSET ?)"),
                { store::SqlValue(std::int64_t(332)) }, {} }));
    }
    ASSERT_EQ(storedRows(0, LogKind::Event, false).size(), 333u);
    const auto again = dvr->backupOnce(LogKind::Event);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->stored, static_cast<std::int64_t>(expected.size() - 333));
    EXPECT_TRUE(sameRows(storedRows(0, LogKind::Event), expected));
}

TEST_P(LogBackupSimTest, AnEmptyLogEndsCompleteWithNothingStored)
{
    startDvrs(GetParam(), 1, 0, 0);
    auto dvr = makeDvr(0);
    ASSERT_TRUE(dvr->login());
    const auto r = dvr->backupOnce(LogKind::System);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->stored, 0);
    EXPECT_TRUE(storedRows(0, LogKind::System).empty());
}

INSTANTIATE_TEST_SUITE_P(Generations, LogBackupSimTest,
    ::testing::Values(sim::Generation::BigEndian, sim::Generation::LittleEndian), [](const auto &info) {
        return info.param == sim::Generation::BigEndian ? std::string("BigEndian") : std::string("LittleEndian");
    });

} // namespace
} // namespace kestrel::logs::test

namespace kestrel::logs::test {
namespace {

class LogBackupFollowTest : public LogBackupTest
{
};

TEST_F(LogBackupFollowTest, AStopWhileTheStoreFollowsTheDownloadLeavesTheTableAsItWas)
{
    // The store inserts while pages arrive, newest first; until the download completes nothing of
    // it may show, or the next download would stop at the newest row and never fetch the gap.
    startDvrs(sim::Generation::LittleEndian, 1, 20, 300);
    auto dvr = makeDvr(0);
    dvr->backup.setStoreFollowsDownload(true);
    ASSERT_TRUE(dvr->login());
    ASSERT_TRUE(dvr->backupOnce(LogKind::Event));
    const std::vector<store::DvrLogRow> before = storedRows(0, LogKind::Event);
    ASSERT_EQ(before.size(), 300u);
    ring(0, LogKind::Event).appendGenerated(12000);
    const QString file = logrows::downloadFilePath(dir(), mac6(0), LogKind::Event);
    ASSERT_EQ(dvr->backup.StartLogBackup(LogKind::Event), DvrLogBackup::StartResult::Started);
    ASSERT_TRUE(kestrel::test::waitFor([&] { return QFileInfo(file).size() > 2 + 64 * 2000; }, 60s));
    ASSERT_TRUE(dvr->backup.isStoring(LogKind::Event)); // the store runs beside the download
    dvr->backup.endAll();
    EXPECT_TRUE(sameRows(storedRows(0, LogKind::Event), before));
    // The next session's backup brings everything, oldest first in rowid order. (A stop comes
    // with a session's end; on the same connection the answer to the stopped download's last
    // request would still be on its way.)
    dvr->client.disconnectFromDvr();
    ASSERT_TRUE(dvr->login());
    const auto again = dvr->backupOnce(LogKind::Event);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->stored, 12000) << again->error.toStdString() << " entries " << again->entries << " skipped "
                                    << again->skipped << " stopped " << again->stopped;
    EXPECT_TRUE(sameRows(storedRows(0, LogKind::Event), expectedRows(0, LogKind::Event)));
}

TEST_F(LogBackupFollowTest, BothLogsOfALoginBackedUpBesideTheirDownloadsAreStoredWhole)
{
    // The system log's store commits while the event log's store begins: the second must wait
    // for the write lock, not fail on a snapshot the first made stale.
    startDvrs(sim::Generation::BigEndian, 1, 700, 900);
    auto dvr = makeDvr(0);
    dvr->backup.setStoreFollowsDownload(true);
    ASSERT_TRUE(dvr->login());
    ASSERT_EQ(dvr->backup.StartLogBackup(LogKind::System), DvrLogBackup::StartResult::Started);
    ASSERT_TRUE(kestrel::test::waitFor([&] { return dvr->outcomes.downloads.size() == 1; }, 60s));
    // At once, as the queue does: the system log's store may still be committing.
    ASSERT_EQ(dvr->backup.StartLogBackup(LogKind::Event), DvrLogBackup::StartResult::Started);
    ASSERT_TRUE(kestrel::test::waitFor([&] { return dvr->outcomes.stores.size() == 2; }, 60s));
    for (const auto &[kind, r] : dvr->outcomes.stores)
        EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    for (const LogKind kind : { LogKind::System, LogKind::Event })
        EXPECT_TRUE(sameRows(storedRows(0, kind), expectedRows(0, kind)));
    ring(0, LogKind::Event).appendGenerated(40);
    const auto more = dvr->backupOnce(LogKind::Event);
    ASSERT_TRUE(more);
    EXPECT_EQ(more->stored, 40);
    EXPECT_TRUE(sameRows(storedRows(0, LogKind::Event), expectedRows(0, LogKind::Event)));
}

TEST_F(LogBackupFollowTest, TheStoreFollowsTheDownloadWhileTheJobPoolRunsNothingElse)
{
    startDvrs(sim::Generation::LittleEndian, 1, 300, 500);
    auto dvr = makeDvr(0);
    EXPECT_FALSE(dvr->backup.storeWillFollowDownload()) << "without a pool the store comes after";
    QThreadPool pool;
    dvr->backup.setJobPool(&pool);
    EXPECT_TRUE(dvr->backup.storeWillFollowDownload());
    std::atomic<bool> release { false };
    pool.start([&] {
        while (!release)
            QThread::msleep(1);
    });
    ASSERT_TRUE(kestrel::test::waitFor([&] { return pool.activeThreadCount() == 1; }));
    EXPECT_FALSE(dvr->backup.storeWillFollowDownload()) << "another job runs";
    dvr->backup.setStoreFollowsDownload(true);
    EXPECT_TRUE(dvr->backup.storeWillFollowDownload()) << "a chosen mode holds";
    release = true;
    pool.waitForDone();
    dvr->backup.setStoreFollowsDownload(std::nullopt);
    // Chosen by the idle pool: the store follows the download and keeps the hours.
    ASSERT_TRUE(dvr->login());
    const auto stored = dvr->backupOnce(LogKind::Event);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->error.isEmpty()) << stored->error.toStdString();
    EXPECT_TRUE(sameRows(storedRows(0, LogKind::Event), expectedRows(0, LogKind::Event)));
    dvr->backup.endAll();
    dvr->backup.setJobPool(nullptr);
}

} // namespace
} // namespace kestrel::logs::test
