/*
 * Tests FileCatalogue, which keeps the backup copies of one DVR both as in-memory entries and as
 * rows of that DVR's table in the file catalogue database. Each test builds entries with dvrEntry
 * and passes them through beginCopy and recordCopyEnd by way of copy(). It then checks the entries
 * the catalogue holds against the rows read back with selectRows. SetUp prepares the table before
 * any FileCatalogue is made. A FakeClock supplies the backup time, so row dates and pruning order
 * do not depend on the wall clock.
 */
#include "backup/CatalogueTable.h"
#include "backup/FileCatalogue.h"
#include "store/DatabaseFiles.h"
#include "store/Records.h"
#include "store/Table.h"
#include "support/FakeClock.h"
#include "support/Sandbox.h"

#include <QDir>
#include <QFile>

namespace kestrel::backup {
namespace {

// Names both the catalogue table, FILE_0A1B2C, and the directory and prefix of every local copy
// path.
const QString Mac = QStringLiteral("0A1B2C");

class CatalogueTest : public test::Sandbox
{
protected:
    void SetUp() override { ASSERT_TRUE(files.prepareFileCatalogue(Mac)); }

    // Without a begin time, entry i starts on 1 December 2026 at 08:00 plus 10 minutes per index
    // and lasts 5 minutes; for example, i = 1 gives REC000000000001 from 08:10 to 08:15.
    BackupFileEntry dvrEntry(int i, QDateTime begin = {}) const
    {
        BackupFileEntry e;
        e.name = QStringLiteral("REC%1").arg(i, 12, 10, QLatin1Char('0'));
        e.index = i;
        e.begin = begin.isValid() ? begin : QDateTime(QDate(2026, 12, 1), QTime(8, 0)).addSecs(i * 600);
        e.end = e.begin.addSecs(300);
        e.size = 3000000;
        // For example, Backup/0A1B2C/0A1B2C_REC000000000001.lk3 under the sandbox.
        e.localPath = localPath(e.name, QStringLiteral(".lk3"));
        return e;
    }
    QString localPath(const QString &name, const QString &ext) const
    {
        return path("Backup/") + Mac + u'/' + Mac + u'_' + name + ext;
    }
    void touch(const QString &file) const
    {
        // Creates the parent directories first, since the copy directory does not exist until a
        // test makes it.
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // The table name is fixed by Mac; the hash comes from the first row the query returns, so it
    // is only meaningful while the table holds one row.
    std::vector<store::FileRow> rows(QString *sha = nullptr) const
    {
        store::Database db = files.openFileCatalogue();
        std::vector<store::FileRow> out;
        for (auto &r : store::selectRows<store::FileRow>(db, store::schema::fileTable(Mac)))
            out.push_back(r.row);
        if (sha) {
            store::Statement st = db.prepare(QStringLiteral("SELECT FILE_SHA256 FROM FILE_0A1B2C"));
            *sha = st.next() ? st.text(0) : QString();
        }
        return out;
    }
    /// One complete copy cycle: begin, end.
    void copy(FileCatalogue &cat, BackupFileEntry &e, bool stopped, std::int64_t bytes, const QString &sha = {})
    {
        // The position beginCopy returns is what recordCopyEnd needs to find the same entry again.
        const int pos = cat.beginCopy(e, e.headerSize);
        ASSERT_TRUE(cat.recordCopyEnd(e, pos, stopped, bytes, sha));
    }

    test::FakeClock clock;
    // Declared after clock, so clock already exists when files is built with a reference to it;
    // members initialise in declaration order.
    store::DatabaseFiles files{dir(), settings(), clock};
};

TEST_F(CatalogueTest, AStoppedCopyIsRecordedAndItsResumptionReplacesTheRow)
{
    FileCatalogue cat(files, clock, Mac);
    BackupFileEntry e = dvrEntry(1);
    e.checked = true;
    // Stopped after 1,000,000 of 3,000,000 bytes.
    copy(cat, e, true, 1000000);
    EXPECT_TRUE(e.selected); // resumed next time
    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].size, 3000000);
    EXPECT_EQ(r[0].csize, 1000000);
    EXPECT_EQ(r[0].state, 4);
    // The directory keeps its trailing slash, the name carries the MAC prefix, and the extension
    // is stored on its own.
    EXPECT_EQ(r[0].dir, path("Backup/") + Mac + u'/');
    EXPECT_EQ(r[0].name, Mac + QStringLiteral("_REC000000000001"));
    EXPECT_EQ(r[0].ext, QStringLiteral(".lk3"));
    EXPECT_EQ(r[0].date, QDate(2026, 12, 1));
    EXPECT_EQ(r[0].bdate, clock.now());
    EXPECT_EQ(cat.entry(0)->state, BackupFileEntry::Stopped);
    EXPECT_EQ(cat.entry(0)->copied, 1000000);

    // The same file completes: one row, complete, with the hash of its recording bytes.
    const QString sha(64, u'a');
    // Completing the same entry again replaces the row instead of adding one, so the row count
    // stays at one.
    copy(cat, e, false, 3000000, sha);
    QString storedSha;
    r = rows(&storedSha);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].csize, r[0].size);
    EXPECT_EQ(r[0].state, 3);
    EXPECT_EQ(storedSha, sha);
    EXPECT_EQ(cat.storedSha256(e.localPath), sha);
    // A completed copy clears both flags, whereas the stopped one left selected set.
    EXPECT_FALSE(e.checked);
    EXPECT_FALSE(e.selected);
    ASSERT_EQ(cat.size(), 1);
    EXPECT_EQ(cat.entry(0)->state, BackupFileEntry::Copied);
}

TEST_F(CatalogueTest, ASelfPlayingCopyCountsItsPlayerHead)
{
    FileCatalogue cat(files, clock, Mac);
    BackupFileEntry e = dvrEntry(2);
    e.localPath = localPath(e.name, QStringLiteral(".exe"));
    // Player head size: the row's size and copied size become 3,000,000 + 598,528 = 3,598,528,
    // with the two parts kept in osize and esize.
    e.headerSize = 598528;
    copy(cat, e, false, 3000000);
    const auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].size, 3598528);
    EXPECT_EQ(r[0].osize, 3000000);
    EXPECT_EQ(r[0].esize, 598528);
    EXPECT_EQ(r[0].csize, 3598528);
    EXPECT_EQ(r[0].ext, QStringLiteral(".exe"));

    // Read back after a restart: DVR bytes, head and local size are told apart again.
    FileCatalogue again(files, clock, Mac);
    ASSERT_EQ(again.load(), 1);
    const auto back = again.entry(0);
    EXPECT_EQ(back->size, 3000000);
    EXPECT_EQ(back->headerSize, 598528);
    // In memory, copied and size count only the DVR bytes, while localSize includes the head.
    EXPECT_EQ(back->copied, 3000000);
    EXPECT_EQ(back->localSize, 3598528);
    EXPECT_EQ(back->localPath, e.localPath);
    EXPECT_EQ(back->begin, e.begin);
    EXPECT_EQ(back->end, e.end);
}

TEST_F(CatalogueTest, ResumableCopiesAreMarkedVanishedOnesDroppedAndOlderOnesLeftAlone)
{
    FileCatalogue cat(files, clock, Mac);
    std::vector<BackupFileEntry> list;
    for (int i = 0; i < 6; ++i)
        list.push_back(dvrEntry(i + 10));
    // present and vanished are list[2] and list[3], indices 12 and 13; older reuses index 3 with a
    // begin three days before list[0].
    BackupFileEntry present = list[2], vanished = list[3];
    BackupFileEntry older = dvrEntry(3, list[0].begin.addDays(-3));
    older.name = QStringLiteral("OLD000000000001");
    older.localPath = localPath(older.name, QStringLiteral(".lk3"));
    copy(cat, present, true, 1000000);
    copy(cat, vanished, true, 500000);
    copy(cat, older, true, 700000);
    // Only present gets a file on disk; vanished and older have none.
    touch(present.localPath);
    ASSERT_EQ(rows().size(), 3u);

    cat.markResumable(list);
    EXPECT_TRUE(list[2].selected);
    EXPECT_EQ(list[2].copied, 1000000);
    EXPECT_EQ(list[2].localSize, 1000000);
    EXPECT_EQ(list[2].localPath, present.localPath);
    EXPECT_FALSE(list[3].selected);
    const auto r = rows();
    // The older copy's row stays although it has no local file either; only the vanished one,
    // within the list, is dropped.
    ASSERT_EQ(r.size(), 2u); // the vanished copy's row is gone, the older one stays
    for (const auto &row : r)
        EXPECT_NE(row.name, Mac + u'_' + vanished.name);
}

TEST_F(CatalogueTest, AlreadyCopiedFollowsTheFirstEntryOfTheNameAndTheOperatorsMark)
{
    FileCatalogue cat(files, clock, Mac);
    BackupFileEntry done = dvrEntry(1), stopped = dvrEntry(2), deleted = dvrEntry(3);
    copy(cat, done, false, 3000000);
    copy(cat, stopped, true, 10);
    copy(cat, deleted, false, 3000000);
    // Catalogue position 2 is the third copy made, the deleted entry.
    ASSERT_TRUE(cat.markDeleted(2));
    struct Case
    {
        BackupFileEntry entry;
        bool checked, selected, copied;
    } cases[] = {
        {dvrEntry(1), false, true, true},  {dvrEntry(1), true, false, false}, {dvrEntry(1), true, true, false},
        {dvrEntry(2), false, true, false}, {dvrEntry(3), false, true, true},  {dvrEntry(4), false, true, false},
    };
    for (Case &c : cases) {
        c.entry.checked = c.checked;
        c.entry.selected = c.selected;
        EXPECT_EQ(cat.alreadyCopied(c.entry), c.copied) << c.entry.name.toStdString() << " " << c.checked;
    }
    // The deletion reached the rows too.
    for (const auto &r : rows()) {
        if (r.name.endsWith(deleted.name)) {
            EXPECT_EQ(r.state, 5);
            EXPECT_EQ(r.csize, 0);
        }
    }
    // All three rows are dated 1 December, whatever their state.
    EXPECT_EQ(cat.rowsOfDay(QDate(2026, 12, 1)), 3);
    EXPECT_EQ(cat.rowsOfDay(QDate(2026, 12, 2)), 0);
}

TEST_F(CatalogueTest, LoadsOldestFirstAndUpgradesACatalogueWithoutTheHashColumn)
{
    // A catalogue of an older version: the shared columns only, rows in any order.
    {
        store::Database db = files.openFileCatalogue();
        // Inserted out of order, as 5, 1, 3; load must return them as 1, 3, 5 by begin time.
        for (int i : {5, 1, 3}) {
            store::FileRow r;
            r.dir = QStringLiteral("/mnt/d/Backup/") + Mac + u'/';
            r.name = Mac + QStringLiteral("_REC%1").arg(i, 12, 10, QLatin1Char('0'));
            r.ext = QStringLiteral(".lk3");
            r.btime = QDateTime(QDate(2026, 11, i), QTime(1, 2, 3));
            r.date = r.btime.date();
            r.etime = r.btime.addSecs(60);
            r.size = r.osize = r.csize = 100;
            r.state = 3;
            ASSERT_TRUE(store::appendRow(db, store::schema::fileTable(Mac), r));
        }
        // Twelve columns before load; load adds FILE_SHA256 as the thirteenth, right after
        // FILE_STATE.
        ASSERT_EQ(db.columnNames(QStringLiteral("FILE_0A1B2C")).size(), 12u);
    }
    FileCatalogue cat(files, clock, Mac);
    ASSERT_EQ(cat.load(), 3);
    EXPECT_TRUE(cat.entry(0)->name.endsWith(u'1'));
    EXPECT_TRUE(cat.entry(2)->name.endsWith(u'5'));
    // Looked up by the bare DVR name, without the MAC prefix the rows carry.
    EXPECT_EQ(cat.findFirst(QStringLiteral("REC000000000003")), 1);
    store::Database db = files.openFileCatalogue();
    const auto cols = db.columnNames(QStringLiteral("FILE_0A1B2C"));
    ASSERT_EQ(cols.size(), 13u);
    EXPECT_EQ(cols[11], QStringLiteral("FILE_STATE"));
    EXPECT_EQ(cols[12], QStringLiteral("FILE_SHA256"));
    // A second load of a filled catalogue reads nothing again.
    EXPECT_EQ(cat.load(), 3);
}

TEST_F(CatalogueTest, TheLimitItselfIsKeptAndOneMoreEntryPrunesTheOldest)
{
    // With these limits, five entries stay after each check, and a sixth prunes the catalogue to
    // four entries and three rows.
    FileCatalogue cat(files, clock, Mac, {5, 2});
    for (int i = 0; i < 5; ++i) {
        BackupFileEntry e = dvrEntry(i);
        copy(cat, e, false, 3000000);
        // Advanced per copy so every row gets a distinct backup time to prune by.
        clock.advance(1);
        cat.applySizeLimit();
    }
    EXPECT_EQ(cat.size(), 5);
    EXPECT_EQ(rows().size(), 5u);
    BackupFileEntry e = dvrEntry(5);
    copy(cat, e, false, 3000000);
    cat.applySizeLimit();
    EXPECT_EQ(cat.size(), 4); // the two oldest entries leave memory
    EXPECT_EQ(cat.entry(0)->name, dvrEntry(2).name);
    EXPECT_EQ(cat.findFirst(dvrEntry(0).name), -1);
    EXPECT_EQ(cat.findFirst(dvrEntry(5).name), 3);
    // Rows up to and including the third oldest by FILE_BDATE go.
    EXPECT_EQ(rows().size(), 3u);
}

} // namespace
} // namespace kestrel::backup
