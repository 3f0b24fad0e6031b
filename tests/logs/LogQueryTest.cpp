// The log query layer on real databases: what each filter selects (alone and combined, reversed
// dates, nothing marked), the time order with equal times, windows at any depth against the rows
// read in order, the snapshot, and a missing database.
#include "LogRowsFixture.h"

#include "logs/LogQuery.h"

#include <functional>

namespace kestrel::logs::test {
namespace {

using dvr::LogKind;
using store::DvrLogRow;
using store::ProgramLogRow;

// Checks LogQuery against rows the tests insert themselves. Each test fills a log database through
// the fixture and builds a query with LogQuery::dvrLog or LogQuery::programLog. It then compares
// count() and the row windows with an expectation computed in memory: the inserted rows, filtered
// by a predicate and put in time order with the fixture's inTimeOrder. The test parameter sets the
// fixture's countHours, so every test runs once per counting mode. D1, D2 and D3 are consecutive
// days that the row builders spread rows over, so date ranges have rows both to keep and to drop.
const QDate D1(2026, 3, 1), D2(2026, 3, 2), D3(2026, 3, 3);

// Every case runs on logs whose hours are counted (as the program writes them) and on logs
// without (as an older program left them), which are counted by walking.
class LogQueryTest : public LogRowsFixture, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        // countHours is assigned before the base SetUp runs, so whatever the base prepares already
        // sees this run's parameter.
        countHours = GetParam();
        LogRowsFixture::SetUp();
    }
    std::vector<DvrLogRow> systemRows()
    {
        // Every level (including 0 and 5, outside 1-4) with every type group and a type outside
        // them, on three days; inserted newest day first so insertion order is not time order.
        std::vector<DvrLogRow> rows;
        // Each day gets 6 levels × 6 types = 36 rows, 108 in all. s steps the time back 0 to 6
        // seconds from 10:00:00 and cycles the last dvrRow argument through 0, 1, 2, so many rows
        // share a time. For example, s = 8 gives 09:59:59 with last argument 2.
        int s = 0;
        for (const QDate d : { D3, D1, D2 }) {
            for (const int level : { 0x0000, 0x1000, 0x2000, 0x3000, 0x4000, 0x5000 }) {
                // 0x050 lies below every type group and 0x400 above them; 0x100 and 0x1FF are the
                // two ends of group 1.
                for (const int type : { 0x050, 0x100, 0x1FF, 0x2A0, 0x3FF, 0x400 }) {
                    rows.push_back(dvrRow(level, type, d, QTime(10, 0, 0).addSecs(-(s % 7)), s % 3));
                    ++s;
                }
            }
        }
        return rows;
    }
    std::vector<DvrLogRow> eventRows()
    {
        // For each day, one row per known event code at 08:30:00 to 08:30:04, plus one with the
        // unknown code 0x1499. The days are inserted out of date order.
        std::vector<DvrLogRow> rows;
        int s = 0;
        for (const QDate d : { D2, D3, D1 }) {
            for (const int code : DvrLogFilter::eventCodes())
                rows.push_back(dvrRow(0x400, code, d, QTime(8, 30, s++ % 5), 0));
            rows.push_back(dvrRow(0x400, 0x1499, d, QTime(8, 30, 0), 0)); // unknown code
        }
        return rows;
    }
    std::vector<DvrLogRow> run(LogKind kind, const DvrLogFilter &f)
    {
        // Asks for five rows past count(), so a window that ran beyond the result would show up as
        // a size mismatch.
        auto q = LogQuery::dvrLog(files, mac, kind, f);
        EXPECT_TRUE(q->isValid()) << q->error().toStdString();
        auto rows = q->dvrRows(0, static_cast<int>(q->count()) + 5);
        EXPECT_EQ(static_cast<qint64>(rows.size()), q->count());
        return rows;
    }
    static void expectSame(const std::vector<DvrLogRow> &got, const std::vector<DvrLogRow> &want, const char *what)
    {
        ASSERT_EQ(got.size(), want.size()) << what;
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_TRUE(sameDvrRow(got[i], want[i])) << what << " row " << i;
    }
    // Builds the expected result: the rows the predicate keeps, in the fixture's time order with
    // r.msec as its extra key.
    static std::vector<DvrLogRow> where(
        const std::vector<DvrLogRow> &rows, const std::function<bool(const DvrLogRow &)> &p)
    {
        std::vector<DvrLogRow> out;
        std::copy_if(rows.begin(), rows.end(), std::back_inserter(out), p);
        return inTimeOrder(out, [](const DvrLogRow &r) { return r.msec; });
    }
};

TEST_P(LogQueryTest, SystemLogFiltersSelectTheRowsOfTheirMeaning)
{
    const auto rows = systemRows();
    fillDvr(LogKind::System, rows);
    using L = LogLevel;
    using T = SystemLogType;
    // A row has level k when its LEVEL lies in [k·4096, (k+1)·4096). For example, 0x3000 = 12288
    // is level 3. Levels 0 and 0x5000 (k = 5) never match any k from 1 to 4.
    const auto level = [](const DvrLogRow &r, std::initializer_list<int> ks) {
        return std::any_of(
            ks.begin(), ks.end(), [&](int k) { return r.level >= k * 4096 && r.level < (k + 1) * 4096; });
    };
    // A row is in type group k when its TYPE lies in [k·256, (k+1)·256). For example, 0x2A0 = 672
    // is group 2 (512 to 767).
    const auto group = [](const DvrLogRow &r, std::initializer_list<int> ks) {
        return std::any_of(ks.begin(), ks.end(), [&](int k) { return r.type >= k * 256 && r.type < (k + 1) * 256; });
    };
    // Each filter is written as date range, levels, system types, event codes; an empty braced
    // member means nothing is marked.
    const struct
    {
        const char *what;
        DvrLogFilter filter;
        std::function<bool(const DvrLogRow &)> keep;
    } cases[] = {
        { "nothing marked: every row", {}, [](const DvrLogRow &) { return true; } },
        { "only Normal: LEVEL 4096-8191", { {}, { L::Normal }, {}, {} },
            [&](const DvrLogRow &r) { return level(r, { 1 }); } },
        { "Critical is level 4 (bound by name)", { {}, { L::Critical }, {}, {} },
            [&](const DvrLogRow &r) { return level(r, { 4 }); } },
        { "Error is level 3", { {}, { L::Error }, {}, {} }, [&](const DvrLogRow &r) { return r.level == 0x3000; } },
        { "every level keeps levels 1-4 only", { {}, { L::Normal, L::Warning, L::Error, L::Critical }, {}, {} },
            [&](const DvrLogRow &r) {
                // Marking all four levels still drops levels 0 and 5. Marking every type, by
                // contrast, removes the type condition and keeps 0x050 and 0x400 too.
                return level(r, { 1, 2, 3, 4 });
            } },
        { "Warning and Critical", { {}, { L::Critical, L::Warning }, {}, {} },
            [&](const DvrLogRow &r) {
                // The order of marking does not matter: Critical listed before Warning still
                // selects levels 2 and 4.
                return level(r, { 2, 4 });
            } },
        { "type Disk", { {}, {}, { T::Disk }, {} }, [&](const DvrLogRow &r) { return group(r, { 2 }); } },
        { "types System and Network", { {}, {}, { T::Network, T::System }, {} },
            [&](const DvrLogRow &r) {
                // System is group 1 (0x100, 0x1FF) and Network group 3 (0x3FF), marked here in
                // reverse order.
                return group(r, { 1, 3 });
            } },
        { "every type: no type condition", { {}, {}, { T::System, T::Disk, T::Network }, {} },
            [](const DvrLogRow &) { return true; } },
        { "one day", { DateRange { D2, D2 }, {}, {}, {} }, [](const DvrLogRow &r) { return r.date == D2; } },
        { "two days", { DateRange { D1, D2 }, {}, {}, {} }, [](const DvrLogRow &r) { return r.date <= D2; } },
        { "reversed dates: nothing", { DateRange { D3, D1 }, {}, {}, {} }, [](const DvrLogRow &) { return false; } },
        { "combined: day, Error, Disk", { DateRange { D3, D3 }, { L::Error }, { T::Disk }, {} },
            [&](const DvrLogRow &r) { return r.date == D3 && level(r, { 3 }) && group(r, { 2 }); } },
        { "event types do nothing on the system log", { {}, {}, {}, { 0x1401 } },
            [](const DvrLogRow &) { return true; } },
    };
    // Every case queries the same filled database, so one case cannot change what the next one
    // sees.
    for (const auto &c : cases)
        expectSame(run(LogKind::System, c.filter), where(rows, c.keep), c.what);
}

TEST_P(LogQueryTest, EventLogFiltersSelectTheRowsOfTheirMeaning)
{
    const auto rows = eventRows();
    fillDvr(LogKind::Event, rows);
    // Marking every known code must also keep the unknown 0x1499 rows, as the case below expects.
    const auto &codes = DvrLogFilter::eventCodes();
    const struct
    {
        const char *what;
        DvrLogFilter filter;
        std::function<bool(const DvrLogRow &)> keep;
    } cases[] = {
        { "no type marked: every event of the range", {}, [](const DvrLogRow &) { return true; } },
        { "Motion", { {}, {}, {}, { 0x1401 } }, [](const DvrLogRow &r) { return r.type == 0x1401; } },
        { "Format and POS", { {}, {}, {}, { 0x1440, 0x1400 } },
            [](const DvrLogRow &r) { return r.type == 0x1400 || r.type == 0x1440; } },
        { "every type: no condition, unknown codes too", { {}, {}, {}, codes },
            [](const DvrLogRow &) { return true; } },
        { "levels do nothing on the event log", { {}, { LogLevel::Critical }, {}, {} },
            [](const DvrLogRow &) { return true; } },
        { "day and Sensor", { DateRange { D1, D1 }, {}, {}, { 0x1402 } },
            [](const DvrLogRow &r) { return r.date == D1 && r.type == 0x1402; } },
        { "reversed dates: nothing", { DateRange { D2, D1 }, {}, {}, { 0x1402 } },
            [](const DvrLogRow &) { return false; } },
    };
    // Each expectation is the inserted rows filtered and put in time order, compared row by row.
    for (const auto &c : cases)
        expectSame(run(LogKind::Event, c.filter), where(rows, c.keep), c.what);
}

TEST_P(LogQueryTest, ProgramLogFiltersMatchSeverityAtTheStartAndKindsAnywhere)
{
    std::vector<ProgramLogRow> rows;
    // tick counts down, so within a day each later-inserted row carries a smaller value. All ten
    // rows share 09:00:00, so the order returned must come from that value, not from insertion.
    std::uint32_t tick = 5000;
    const QStringList types { QStringLiteral("ND_I____"), QStringLiteral("NR_I____"), QStringLiteral("ER_U____"),
        QStringLiteral("WR__F___"), QStringLiteral("CR_I_A__"), QStringLiteral("CL__B___"), QStringLiteral("NR__M___"),
        QStringLiteral("CD____J_"), QStringLiteral("________"), QStringLiteral("EL__M___") };
    for (const QDate d : { D2, D1, D3 }) {
        for (const QString &t : types)
            rows.push_back(programRow(t, d, QTime(9, 0, 0), tick--, t)); // same second: LOG_MSEC orders
    }
    fillProgram(rows);
    // With atStart only the first character, the severity, is tested; otherwise the letter may sit
    // anywhere, as kind letters do. A row such as "________" contains no letter at all.
    const auto has = [](const ProgramLogRow &r, const char *letters, bool atStart) {
        for (const char *l = letters; *l; ++l) {
            if (atStart ? r.type.startsWith(QLatin1Char(*l)) : r.type.contains(QLatin1Char(*l)))
                return true;
        }
        return false;
    };
    const struct
    {
        const char *what;
        ProgramLogFilter filter;
        std::function<bool(const ProgramLogRow &)> keep;
    } cases[] = {
        { "no filter", {}, [](const ProgramLogRow &) { return true; } },
        { "nothing marked marks everything", { {}, QString(), QString() }, [](const ProgramLogRow &) { return true; } },
        { "every severity: no condition, '_' rows too", { {}, QStringLiteral("CENW"), {} },
            [](const ProgramLogRow &) { return true; } },
        { "Error", { {}, QStringLiteral("E"), {} }, [&](const ProgramLogRow &r) { return has(r, "E", true); } },
        { "Normal or Critical", { {}, QStringLiteral("NC"), {} },
            [&](const ProgramLogRow &r) { return has(r, "NC", true); } },
        { "Login", { {}, {}, QStringLiteral("I") }, [&](const ProgramLogRow &r) { return has(r, "I", false); } },
        { "Remote or Configuration", { {}, {}, QStringLiteral("RJ") },
            [&](const ProgramLogRow &r) { return has(r, "RJ", false); } },
        { "Backup and Create database share M", { {}, {}, QStringLiteral("MM") },
            [&](const ProgramLogRow &r) { return has(r, "M", false); } },
        { "start and exit letters select nothing written today", { {}, {}, QStringLiteral("SX") },
            [](const ProgramLogRow &) { return false; } },
        { "every kind letter: no condition", { {}, {}, ProgramLogFilter::kindLetters() },
            [](const ProgramLogRow &) { return true; } },
        { "one day", { DateRange { D3, D3 }, {}, {} }, [](const ProgramLogRow &r) { return r.date == D3; } },
        { "reversed dates as given: nothing", { DateRange { D3, D1 }, {}, {} },
            [](const ProgramLogRow &) { return false; } },
        { "reversed dates ordered: all three days", { DateRange { D3, D1 }.ordered(), {}, {} },
            [](const ProgramLogRow &) { return true; } },
        { "combined: day, Error, Local", { DateRange { D1, D1 }, QStringLiteral("E"), QStringLiteral("L") },
            [&](const ProgramLogRow &r) { return r.date == D1 && has(r, "E", true) && has(r, "L", false); } },
    };
    // Thirty rows are inserted, so the 1000-row window below always covers the whole result.
    for (const auto &c : cases) {
        std::vector<ProgramLogRow> want;
        std::copy_if(rows.begin(), rows.end(), std::back_inserter(want), c.keep);
        want = inTimeOrder(want, [](const ProgramLogRow &r) { return r.msec; });
        auto q = LogQuery::programLog(files, c.filter);
        ASSERT_TRUE(q->isValid()) << q->error().toStdString();
        const auto got = q->programRows(0, 1000);
        ASSERT_EQ(got.size(), want.size()) << c.what;
        // count() is checked against the expectation too, not only the size of the returned
        // window.
        ASSERT_EQ(q->count(), static_cast<qint64>(want.size())) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_TRUE(sameProgramRow(got[i], want[i])) << c.what << " row " << i;
    }
}

TEST_P(LogQueryTest, ValuesAreBoundSoHostileTextIsOnlyText)
{
    // A type code that looks like SQL is matched as text; the statement keeps its meaning.
    fillProgram({ programRow(QStringLiteral("N' OR 1=1"), D1, QTime(1, 0), 1, QStringLiteral("x")),
        programRow(QStringLiteral("E%_"), D1, QTime(1, 0), 2, QStringLiteral("y")) });
    // Severity E must select only "E%_". The quote is no kind letter, so it adds no condition, and
    // the count of 1 shows it did not widen the match to "N' OR 1=1".
    auto q = LogQuery::programLog(files, { {}, QStringLiteral("E"), QStringLiteral("'") });
    ASSERT_TRUE(q->isValid());
    ASSERT_EQ(q->count(), 1); // "'" is no kind letter: it adds no condition
    EXPECT_EQ(q->programRows(0, 5).at(0).type, QStringLiteral("E%_"));
    // Here only the row beginning with N matches, showing its quote and OR are compared as plain
    // characters.
    auto q2 = LogQuery::programLog(files, { {}, QStringLiteral("N"), {} });
    ASSERT_EQ(q2->count(), 1);
    EXPECT_EQ(q2->programRows(0, 5).at(0).type, QStringLiteral("N' OR 1=1"));
}

TEST_P(LogQueryTest, SpanIsTheFirstAndLastDateOfTheResult)
{
    fillDvr(LogKind::System, systemRows());
    // With no filter, the span runs from the earliest inserted day to the latest, even though D3
    // was inserted first.
    auto all = LogQuery::dvrLog(files, mac, LogKind::System, {});
    ASSERT_TRUE(all->span().has_value());
    EXPECT_EQ(*all->span(), (DateRange { D1, D3 }));
    // Only the system log was filled, so the event query is valid but empty: zero count, no span
    // and an empty window.
    auto none = LogQuery::dvrLog(files, mac, LogKind::Event, {});
    EXPECT_TRUE(none->isValid());
    EXPECT_EQ(none->count(), 0);
    EXPECT_FALSE(none->span().has_value());
    EXPECT_TRUE(none->dvrRows(0, 10).empty());
}

TEST_P(LogQueryTest, AMissingLogDatabaseIsAnErrorAndIsNotCreated)
{
    const QString other = QStringLiteral("FFEE01");
    // No database exists for this MAC. Opening must fail with a message and must leave no file
    // behind.
    auto q = LogQuery::dvrLog(files, other, LogKind::Event, {});
    EXPECT_FALSE(q->isValid());
    EXPECT_FALSE(q->error().isEmpty());
    EXPECT_EQ(q->count(), 0);
    EXPECT_FALSE(QFile::exists(files.dvrLogPath(other)));
    // A MAC shaped like a relative path is rejected as well.
    auto bad = LogQuery::dvrLog(files, QStringLiteral("../x"), LogKind::Event, {});
    EXPECT_FALSE(bad->isValid());
}

TEST_P(LogQueryTest, RowsAppendedAfterTheQueryAreNotPartOfIt)
{
    fillDvr(LogKind::Event, eventRows());
    auto q = LogQuery::dvrLog(files, mac, LogKind::Event, {});
    // n is fixed when the query is built. Rows dated 2020 and 2030 are then appended; the 2020 row
    // would sort first if the query saw it.
    const qint64 n = q->count();
    // An entry older than all others (it would sort first) and one newer than all.
    fillDvr(LogKind::Event,
        { dvrRow(0x400, 0x1401, QDate(2020, 1, 1), QTime(0, 0), 0),
            dvrRow(0x400, 0x1401, QDate(2030, 1, 1), QTime(0, 0), 0) });
    const auto rows = q->dvrRows(0, 1000);
    EXPECT_EQ(static_cast<qint64>(rows.size()), n);
    // The first row is still from D1, so the older appended row is not in the snapshot.
    EXPECT_EQ(rows.front().date, D1);
    // The same snapshot in a second query (an export of the listed rows) sees the same rows.
    auto again = LogQuery::dvrLog(files, mac, LogKind::Event, {}, q->snapshot());
    EXPECT_EQ(again->count(), n);
    auto fresh = LogQuery::dvrLog(files, mac, LogKind::Event, {});
    EXPECT_EQ(fresh->count(), n + 2);
}

TEST_P(LogQueryTest, WindowsDeepInAFullLogEqualTheRowsReadInOrder)
{
    // 524,288 rows, eight per second with many equal times (same second and milliseconds), inserted
    // in blocks out of time order, then windows anywhere compared with one plain read in order.
    constexpr int N = 524288;
    std::vector<DvrLogRow> rows;
    rows.reserve(N);
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0));
    for (int i = 0; i < N; ++i) {
        const int block = i / 4096, inBlock = i % 4096;
        // 37 is odd, so block·37 mod 128 permutes 0 to 127 and t takes each value 0 to N−1 exactly
        // once. For example, block 1 starts at t = 151552. Eight rows share each second, and (t %
        // 8) / 2 gives 0,0,1,1,2,2,3,3, so rows come in pairs with equal time and equal last
        // argument.
        const int t = ((block * 37) % 128) * 4096 + inBlock; // blocks in a shuffled order
        const QDateTime at = start.addSecs(t / 8);
        // Levels cycle 1 to 4 with i, so exactly N/4 rows have level 0x4000 (Critical).
        rows.push_back(dvrRow(0x1000 * (1 + i % 4), 0x100 * (1 + i % 3), at.date(), at.time(), (t % 8) / 2,
            QStringLiteral("row %1").arg(i)));
    }
    {
        // The braces end this handle's scope before LogQuery opens the same database.
        store::Database db = files.openDvrLog(mac);
        fill(db, store::schema::systemLog(), rows);
    }
    auto q = LogQuery::dvrLog(files, mac, LogKind::System, {});
    ASSERT_TRUE(q->isValid()) << q->error().toStdString();
    ASSERT_EQ(q->count(), N);
    std::vector<DvrLogRow> inOrder;
    {
        store::Database db = files.openDvrLog(mac);
        // The reference read sorts by date, time and MSEC, then by rowid, so rows with equal times
        // keep insertion order.
        store::Statement st
            = db.prepare(QStringLiteral("SELECT %1 FROM SYSTEM_LOG ORDER BY LOG_DATE, LOG_TIME, MSEC, rowid")
                             .arg(store::schema::systemLog().columnList()));
        while (st.next())
            inOrder.push_back(DvrLogRow::read(st, 0));
    }
    ASSERT_EQ(inOrder.size(), std::size_t { N });
    // And the expected order is time order with insertion order among equal times.
    const auto expected = inTimeOrder(rows, [](const DvrLogRow &r) { return r.msec; });
    // The starts straddle the first Stride boundary, the middle and the end. At N − 1 the window
    // holds one row, as the size check expects.
    for (const qint64 first :
        { qint64 { 0 }, qint64 { 1 }, qint64 { LogQuery::Stride - 1 }, qint64 { LogQuery::Stride },
            qint64 { N / 2 - 3 }, qint64 { N / 2 }, qint64 { 300001 }, qint64 { N - 40 }, qint64 { N - 1 } }) {
        const auto window = q->dvrRows(first, 40);
        ASSERT_EQ(static_cast<qint64>(window.size()), std::min<qint64>(40, N - first)) << first;
        for (std::size_t i = 0; i < window.size(); ++i) {
            ASSERT_TRUE(sameDvrRow(window[i], inOrder[static_cast<std::size_t>(first) + i])) << first << "+" << i;
            ASSERT_TRUE(sameDvrRow(window[i], expected[static_cast<std::size_t>(first) + i])) << first << "+" << i;
        }
    }
    // Reading on from where a window ended (scrolling, export) continues without a gap.
    qint64 at = N / 2;
    for (int step = 0; step < 50; ++step) {
        const auto w = q->dvrRows(at, 37);
        for (std::size_t i = 0; i < w.size(); ++i)
            ASSERT_TRUE(sameDvrRow(w[i], inOrder[static_cast<std::size_t>(at) + i])) << at << "+" << i;
        at += static_cast<qint64>(w.size());
    }
    // A filtered result deep down: only Critical rows, compared the same way.
    auto critical = LogQuery::dvrLog(files, mac, LogKind::System, { {}, { LogLevel::Critical }, {}, {} });
    // Only rows with i % 4 == 3 have level 0x4000, hence N/4.
    ASSERT_EQ(critical->count(), N / 4);
    std::vector<DvrLogRow> criticalInOrder;
    std::copy_if(inOrder.begin(), inOrder.end(), std::back_inserter(criticalInOrder),
        [](const DvrLogRow &r) { return r.level == 0x4000; });
    // N/4 − 1 is the last Critical row, so that window returns a single row.
    for (const qint64 first : { qint64 { 0 }, qint64 { N / 8 + 5 }, qint64 { N / 4 - 1 } }) {
        const auto w = critical->dvrRows(first, 20);
        for (std::size_t i = 0; i < w.size(); ++i)
            ASSERT_TRUE(sameDvrRow(w[i], criticalInOrder[static_cast<std::size_t>(first) + i])) << first << "+" << i;
    }
}

// true runs the counted-hours mode and false the walking mode; the lambda names each instance
// accordingly.
INSTANTIATE_TEST_SUITE_P(CountedBy, LogQueryTest, ::testing::Values(true, false),
    [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Hours" : "Walking"; });

} // namespace
} // namespace kestrel::logs::test
