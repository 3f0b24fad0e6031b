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

TEST_F(LogHoursTest, AQuietDayIsCountedWholeUntilItGrowsBusy)
{
    // Rows of one day, spread over its hours, with two levels and three types.
    const auto dayRows = [](QDate date, int n, qint64 first) {
        std::vector<store::DvrLogRow> rows;
        for (qint64 i = first; i < first + n; ++i)
            rows.push_back(dvrRow(0x1000 * (1 + i % 2), 0x100 * (1 + i % 3), date,
                QTime(0, 0).addSecs(static_cast<int>((i * 7919) % 86400)), static_cast<int>(i % 1000),
                QStringLiteral("row %1").arg(i)));
        return rows;
    };
    const QDate quiet(2026, 3, 1), busy(2026, 3, 2), grows(2026, 3, 3);
    const store::TableSchema table = store::schema::systemLog();
    const auto hourCounts = [&](QDate date) {
        store::Database db = files.openDvrLog(mac);
        store::Statement st
            = db.prepare(QStringLiteral("SELECT count(*) FROM SYSTEM_LOG_HOURS WHERE LOG_DATE = ? AND LOG_HOUR <> ''"));
        st.bind(1, store::datetext::fromDate(date));
        EXPECT_TRUE(st.next());
        return st.integer(0);
    };
    const qint64 dayRowsLimit = store::LogHours::DayRows;
    fillDvr(LogKind::System, dayRows(grows, static_cast<int>(dayRowsLimit) - 100, 0));
    fillDvr(LogKind::System, dayRows(quiet, 300, 0));
    fillDvr(LogKind::System, dayRows(busy, static_cast<int>(dayRowsLimit) + 1, 0)); // busy from its first rows
    EXPECT_EQ(hourCounts(grows), 0);
    EXPECT_EQ(hourCounts(quiet), 0);
    EXPECT_GT(hourCounts(busy), 0);
    {
        store::Database db = files.openDvrLog(mac);
        expectHoursCountTheLog(db, table);
    }
    fillDvr(LogKind::System, dayRows(grows, 100, 100000)); // at the limit: still whole
    EXPECT_EQ(hourCounts(grows), 0);
    fillDvr(LogKind::System, dayRows(grows, 1, 200000)); // past it: counted again by the hour
    EXPECT_GT(hourCounts(grows), 0);
    fillDvr(LogKind::System, dayRows(grows, 50, 300000)); // and by the hour from then on
    {
        store::Database db = files.openDvrLog(mac);
        expectHoursCountTheLog(db, table);
    }

    // Windows read through both kinds of day are the rows read in time order.
    for (const DvrLogFilter &f : { DvrLogFilter {}, DvrLogFilter { {}, { LogLevel::Normal }, {}, {} } }) {
        auto q = LogQuery::dvrLog(files, mac, LogKind::System, f);
        ASSERT_TRUE(q->isValid()) << q->error().toStdString();
        const auto all = q->dvrRows(0, static_cast<int>(q->count()));
        ASSERT_EQ(static_cast<qint64>(all.size()), q->count());
        for (std::size_t i = 1; i < all.size(); ++i)
            ASSERT_LE(std::tie(all[i - 1].date, all[i - 1].time), std::tie(all[i].date, all[i].time)) << i;
        for (const qint64 first : { qint64 { 0 }, qint64 { 17 }, q->count() / 3, q->count() / 2 + 5, q->count() - 3 }) {
            auto fresh = LogQuery::dvrLog(files, mac, LogKind::System, f);
            const auto window = fresh->dvrRows(first, 3);
            ASSERT_EQ(window.size(), 3u) << first;
            for (std::size_t k = 0; k < window.size(); ++k)
                EXPECT_TRUE(sameDvrRow(window[k], all[static_cast<std::size_t>(first) + k])) << first << "+" << k;
        }
    }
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
