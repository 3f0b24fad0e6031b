/*
 * Tests how log-type codes are built and how ProgramLog writes rows into the program log database.
 * The fixture prepares that database when it is constructed, and rows() reads every row back
 * ordered by date, time and the msec column. CurrentOperator supplies the operator's id and name
 * to rows written while one is set. PendingLog holds entries with their own times until commit
 * writes them through a ProgramLog or discard drops them. The writing tests also cover column
 * widths, threads writing at once, and a database file that is gone.
 */
#include "logs/CurrentOperator.h"
#include "logs/ProgramLog.h"
#include "store/DatabaseFiles.h"
#include "store/Table.h"
#include "support/FakeClock.h"
#include "support/Sandbox.h"

#include <thread>

namespace kestrel::logs {
namespace {

// Each of the eight arguments picks a letter from its own position's alphabet. The cases show that
// only the first position gives 0 a letter; everywhere else 0, like 4, -1 or any value outside the
// alphabet, gives an underscore. For example, {3, 2, 0, 1, 0, 3, 0, 0} gives C, R, _, I, _, A, _,
// _.
TEST(MakeLogType, EveryPositionHasItsOwnAlphabetAndUnderscoreForAnythingElse)
{
    const struct {
        int v[8];
        const char *code;
    } cases[] = {
        {{0, 2, 0, 1, 0, 0, 0, 0}, "NR_I____"},
        {{1, 1, 1, 2, 1, 1, 1, 1}, "WLSUMMJQ"},
        {{2, 3, 2, 3, 2, 2, 0, 2}, "EDXKBB_Z"},
        {{3, 0, 0, 0, 3, 3, 0, 0}, "C___FA__"},
        {{4, 4, 3, 4, 4, 4, 2, 3}, "________"},
        {{-1, -1, -1, -1, -1, -1, -1, -1}, "________"},
        {{3, 2, 0, 1, 0, 3, 0, 0}, "CR_I_A__"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MakeLogType(c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5], c.v[6], c.v[7]).toStdString(), c.code);
    EXPECT_EQ(logtype::programStart(), QStringLiteral("ND_I____"));
    EXPECT_EQ(logtype::programExit(), QStringLiteral("ND_U____"));
    EXPECT_EQ(logtype::configuration(), QStringLiteral("CD____J_"));
}

// The named types and a LogType built field by field must produce the same codes, which the log
// viewer filters on. backupStarted and backupEnded(true) share one code, and noBackupSpace shares
// one with backupEnded(false), so a filter cannot tell those apart.
TEST(MakeLogType, EveryNamedEventHasTheCodeTheLogViewerFiltersOn)
{
    const struct
    {
        QString named;
        const char *code;
    } cases[] = {
        { logtype::programStart(), "ND_I____" },
        { logtype::programExit(), "ND_U____" },
        { logtype::configuration(), "CD____J_" },
        { logtype::copyDeleted(), "CL__B___" },
        { logtype::logImport(), "CL__F___" },
        { logtype::dvrLogin(), "NR_I____" },
        { logtype::dvrLogout(false), "NR_U____" },
        { logtype::dvrLogout(true), "ER_U____" },
        { logtype::macConflict(), "ER_I____" },
        { logtype::macChanged(), "CR_I_A__" },
        { logtype::fileList(), "WR__F___" },
        { logtype::fileListCut(), "ER__F___" },
        { logtype::backupStarted(), "NR__M___" },
        { logtype::backupEnded(true), "NR__M___" },
        { logtype::backupEnded(false), "ER__M___" },
        { logtype::copyStoppedByDvr(), "ER__B___" },
        { logtype::copyFileError(), "EL__M___" },
        { logtype::noBackupSpace(), "ER__M___" },
        { LogType { .severity = LogSeverity::Warning,
              .origin = LogOrigin::Local,
              .program = LogProgram::Start,
              .access = LogAccess::Lock,
              .file = LogFile::Open,
              .database = LogDatabase::Create,
              .configuration = true }
                .code(),
            "WLSKFMJ_" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.named.toStdString(), c.code);
}

class ProgramLogTest : public test::Sandbox
{
protected:
    // Each test starts with a prepared, empty program log.
    ProgramLogTest() { EXPECT_TRUE(files.prepareProgramLog()); }

    std::vector<store::ProgramLogRow> rows() const
    {
        std::vector<store::ProgramLogRow> out;
        store::Database db = files.openProgramLog();
        // The msec column holds the clock's tick, so it is the last sort key within one second.
        store::forEachRow<store::ProgramLogRow>(
            db, store::schema::programLog(),
            {{}, {}, QStringLiteral("LOG_DATE ASC, LOG_TIME ASC, LOG_MSEC ASC")},
            [&out](store::Stored<store::ProgramLogRow> r) { out.push_back(r.row); });
        return out;
    }

    test::FakeClock clock;
    store::DatabaseFiles files{dir(), settings(), clock};
    CurrentOperator op;
    ProgramLog log{files, clock, op};
};

TEST_F(ProgramLogTest, RowsCarryTheOperatorOnlyWhileOneIsLoggedInAndAreOrderedByTick)
{
    // No operator is set yet, so this row's id and name stay empty.
    log.WriteProgramLog({logtype::programStart(), {}, {}, {}, QStringLiteral("KestrelPRO2 start"), {}, {}, 0});
    op.set(QStringLiteral("admin"), QStringLiteral("Administrator"));
    clock.setTick(900); // same second, lower tick than the first entry: written later, sorted first
    log.WriteProgramLog({MakeLogType(0, 2, 0, 1, 0, 0, 0, 0), QStringLiteral("Lobby"), QStringLiteral("10.0.0.5"),
                         QStringLiteral("0A1B2C"), QStringLiteral("DVR login"), {}, {}, 0});
    // Clearing the operator after the second write must not change the row already written.
    op.clear();
    const auto r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].desc, QStringLiteral("DVR login"));
    EXPECT_EQ(r[0].id, QStringLiteral("admin"));
    EXPECT_EQ(r[0].name, QStringLiteral("Administrator"));
    EXPECT_EQ(r[0].dvr, QStringLiteral("Lobby"));
    EXPECT_EQ(r[0].msec, 900u);
    EXPECT_EQ(r[1].desc, QStringLiteral("KestrelPRO2 start"));
    EXPECT_TRUE(r[1].id.isEmpty());
    EXPECT_EQ(r[1].date, QDate(2026, 12, 12));
    EXPECT_EQ(r[1].time, QTime(10, 0, 0));
}

// The type is cut to 16 characters, the DVR name to 32 and the MAC to 6. The remark is 254 units
// plus a two-unit surrogate pair, which exceeds its column; the cut drops the whole pair rather
// than keeping half of it.
TEST_F(ProgramLogTest, TextsLongerThanTheirColumnAreCutToItsWidth)
{
    ProgramLogEntry e;
    e.type = QStringLiteral("ND_I____EXTRA_EXTRA");
    e.dvrName = QString(40, u'n');
    e.dvrMac = QStringLiteral("0A1B2C3D");
    e.remark = QString(254, u'r') + QString::fromUtf8("\xF0\x9F\x93\xB9"); // a camera emoji across the limit
    log.WriteProgramLog(e);
    const auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].type, QStringLiteral("ND_I____EXTRA_EX"));
    EXPECT_EQ(r[0].dvr.size(), 32);
    EXPECT_EQ(r[0].mac, QStringLiteral("0A1B2C"));
    EXPECT_EQ(r[0].remark, QString(254, u'r')) << "a surrogate pair is never split";
}

// A pending entry keeps the time it was added. discard drops every entry without writing. commit
// writes the entries and empties the list.
TEST_F(ProgramLogTest, PendingEntriesAreWrittenInOrderWithTheirOwnTimesOnlyOnOk)
{
    PendingLog pending(clock);
    pending.AddPendingLog({logtype::configuration(), {}, {}, {}, QStringLiteral("NEW USER"), QStringLiteral("op7"), {}, 0});
    clock.advance(65);
    pending.AddPendingLog({logtype::configuration(), {}, {}, {}, QStringLiteral("Delete user"), QStringLiteral("op7"), {}, 0});
    clock.advance(600);
    pending.discard();
    EXPECT_TRUE(rows().empty());

    pending.AddPendingLog({logtype::configuration(), {}, {}, {}, QStringLiteral("NEW USER"), QStringLiteral("op8"), {}, 0});
    // Taken before the clock moves on, so the check below can tell the add time from the commit
    // time.
    const QDateTime added = clock.now();
    clock.advance(120);
    pending.commit(log);
    EXPECT_TRUE(pending.entries().empty());
    const auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].remark, QStringLiteral("op8"));
    EXPECT_EQ(QDateTime(r[0].date, r[0].time), added) << "the time the user was added, not the time of OK";
    EXPECT_EQ(r[0].type, QStringLiteral("CD____J_"));
}

// Eight threads call WriteProgramLog on one ProgramLog at once. Every one of the 8000 rows must
// arrive, and the last entry of the last thread, "7/999", must be there exactly once.
TEST_F(ProgramLogTest, EightThreadsWritingAThousandEntriesEachLoseNone)
{
    constexpr int Threads = 8;
    constexpr int PerThread = 1000;
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t) {
        writers.emplace_back([this, t] {
            for (int i = 0; i < PerThread; ++i)
                log.WriteProgramLog({logtype::programStart(), {}, {}, {}, QStringLiteral("%1/%2").arg(t).arg(i), {}, {}, 0});
        });
    }
    for (auto &w : writers)
        w.join();
    store::Database db = files.openProgramLog();
    EXPECT_EQ(store::countRows(db, store::schema::ProgramLog), Threads * PerThread);
    EXPECT_EQ(store::countRows(db, store::schema::ProgramLog,
                               {QStringLiteral("LOG_DESC = ?"), {store::SqlValue(QStringLiteral("7/999"))}, {}}),
              1);
}

// The write reports nothing to its caller; the only check is that the file is still absent
// afterwards.
TEST_F(ProgramLogTest, AMissingDatabaseLosesTheEntryQuietly)
{
    QFile::remove(files.programLogPath());
    log.WriteProgramLog({logtype::programStart(), {}, {}, {}, QStringLiteral("lost"), {}, {}, 0});
    EXPECT_FALSE(QFile::exists(files.programLogPath())) << "writing never creates the database";
}

} // namespace
} // namespace kestrel::logs
