// The hour counts beside the logs: what the store's inserter tallies is what counting the log
// again gives (levels and types at their class edges, rows without a date or time), a log
// written without its hours is noticed and counted anew, and the program log's writers count.
#include "LogHoursCheck.h"
#include "LogRowsFixture.h"

#include "logs/CurrentOperator.h"
#include "logs/LogQuery.h"
#include "logs/LogRowInserter.h"
#include "logs/ProgramLog.h"
#include "logs/ProgramLogEntry.h"

namespace kestrel::logs::test {
namespace {

using dvr::LogKind;

class LogHoursTest : public LogRowsFixture
{
protected:
    /// Rows through the store's inserter, counted before the commit.
    void insert(const store::TableSchema &table, int from, int n)
    {
        store::Database db = files.openDvrLog(mac);
        store::Transaction tx(db);
        LogRowInserter ins(db, table);
        ASSERT_TRUE(ins.isValid());
        // Levels and types on both sides of their class edges, negative ones, hours on both
        // sides of midnight, and stamps left out.
        static const qint64 levels[] = { 0, 4095, 4096, 0x3FFF, 0x4000, -1, -4097 };
        static const qint64 types[] = { 0xFF, 0x100, 0x1FF, 0x200, 0x1401, 0x1402, -3 };
        for (int i = from; i < from + n; ++i) {
            char date[19], time[19];
            writeLogStamp(date, 2026, 3, 1 + i % 3, 0, 0, 0);
            writeLogStamp(time, 1899, 12, 30, (i * 7) % 24, i % 60, (i * 13) % 60);
            const QByteArray text = QByteArray::number(i);
            ASSERT_TRUE(ins.insert(levels[i % 7], types[(i / 7) % 7], i % 16, i % 11 == 0 ? nullptr : date,
                i % 13 == 0 ? nullptr : time, i % 1000, text.constData(), static_cast<int>(text.size())));
        }
        ASSERT_TRUE(ins.countHours()) << ins.error().toStdString();
        ASSERT_TRUE(tx.commit().ok());
    }
};

TEST_F(LogHoursTest, WhatTheInserterTalliesIsWhatCountingTheLogGives)
{
    for (const store::TableSchema &table : { store::schema::systemLog(), store::schema::eventLog() }) {
        SCOPED_TRACE(table.name.toStdString());
        insert(table, 0, 700);
        insert(table, 700, 300); // a second store adds to the hours it finds
        store::Database db = files.openDvrLog(mac);
        expectHoursCountTheLog(db, table);
    }
}

TEST_F(LogHoursTest, ALogWrittenWithoutItsHoursIsCountedAroundAndThenAnew)
{
    const store::TableSchema table = store::schema::systemLog();
    insert(table, 0, 500);
    countHours = false; // an older program appends rows and leaves the hours behind
    fillDvr(LogKind::System, { dvrRow(0x4000, 0x201, QDate(2026, 3, 2), QTime(5, 0), 0),
                                 dvrRow(0x4000, 0x201, QDate(2026, 3, 9), QTime(5, 0), 0) });
    const DvrLogFilter critical { {}, { LogLevel::Critical }, {}, {} };
    const auto criticalRows = [&] {
        store::Database db = files.openDvrLog(mac);
        store::Statement st = db.prepare(
            QStringLiteral("SELECT count(*) FROM SYSTEM_LOG WHERE LEVEL >= 16384 AND LEVEL < 20480"));
        EXPECT_TRUE(st.next());
        return st.integer(0);
    };
    EXPECT_EQ(LogQuery::dvrLog(files, mac, LogKind::System, critical)->count(), criticalRows());
    // The next store finds hours that do not cover the log and counts them all again.
    insert(table, 500, 10);
    store::Database db = files.openDvrLog(mac);
    expectHoursCountTheLog(db, table);
    EXPECT_EQ(LogQuery::dvrLog(files, mac, LogKind::System, critical)->count(), criticalRows());
}

TEST_F(LogHoursTest, TheProgramLogsWritersCountTheirRows)
{
    kestrel::test::FakeClock clock;
    CurrentOperator op;
    ProgramLog log(files, clock, op);
    const auto entry = [](const char *type, const char *text) {
        ProgramLogEntry e;
        e.type = QString::fromLatin1(type);
        e.description = QString::fromLatin1(text);
        return e;
    };
    log.WriteProgramLog(entry("NL______", "one"));
    clock.advance(2 * 3600);
    PendingLog pending(clock);
    pending.AddPendingLog(entry("WR__M___", "two"));
    pending.AddPendingLog(entry("ER__M___", "three"));
    pending.commit(log);
    store::Database db = files.openProgramLog();
    expectHoursCountTheLog(db, store::schema::programLog());
    EXPECT_EQ(LogQuery::programLog(files, {})->count(), 3);
    EXPECT_EQ(LogQuery::programLog(files, ProgramLogFilter { {}, QStringLiteral("E"), {} })->count(), 1);
}

} // namespace
} // namespace kestrel::logs::test
