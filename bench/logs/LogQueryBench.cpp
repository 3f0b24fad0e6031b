// Reading a large log: on 524,288 rows of the program log, a DVR's system log and its event log,
// the time of a reset (count and first screen), a filtered search (count and first screen), a
// jump to the middle and to the last row, and the HTML export rate. Usage:
// bench_logs_query [rows] [runs]
#include "core/Clock.h"
#include "core/ProgramDirectory.h"
#include "core/Settings.h"
#include "lang/StringTable.h"
#include "logs/LogHtmlExport.h"
#include "logs/LogQuery.h"
#include "logs/LogRowInserter.h"
#include "store/DatabaseFiles.h"
#include "store/Table.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace kestrel;
using namespace kestrel::logs;

namespace {

// Each reset and search reads this many rows as the first screen, and each jump into the middle
// reads this many rows from there.
constexpr int Screen = 40;

// Runs `f` once and gives its wall time in milliseconds, from nanoseconds: 2,500,000 ns gives 2.5.
double ms(const std::function<void()> &f)
{
    QElapsedTimer t;
    t.start();
    f();
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

/// `n` rows, eight a second from 2025-01-01, levels and types in turn, one in 97 a Critical disk
/// entry (what a search for trouble finds).
void fillDvr(const store::DatabaseFiles &files, const QString &mac, dvr::LogKind kind, int n)
{
    store::Database db = files.openDvrLog(mac);
    const store::TableSchema table
        = kind == dvr::LogKind::System ? store::schema::systemLog() : store::schema::eventLog();
    // All `n` rows and the hour counts made by `countHours` go into one transaction, committed
    // only after both.
    store::Transaction tx(db);
    LogRowInserter ins(db, table);
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0));
    static const int events[] = { 0x1400, 0x1401, 0x1402, 0x1403, 0x1404, 0x1410, 0x1420, 0x1440 };
    for (int i = 0; i < n; ++i) {
        // With `i / 8`, eight rows share each second: row 8000 is stamped 00:16:40, which is 1000
        // s after the start.
        const QDateTime at = start.addSecs(i / 8);
        char date[19], time[19];
        // The date stamp has a midnight time, and the time stamp is set on 1899-12-30, so each row
        // keeps its date and its time of day in separate stamps.
        writeLogStamp(date, at.date().year(), at.date().month(), at.date().day(), 0, 0, 0);
        writeLogStamp(time, 1899, 12, 30, at.time().hour(), at.time().minute(), at.time().second());
        const QByteArray text
            = QByteArrayLiteral("Entry ") + QByteArray::number(i) + " <ch " + QByteArray::number(i % 16) + '>';
        // Rows 0, 97, 194 and so on are the trouble rows that the filtered searches look for.
        const bool trouble = i % 97 == 0;
        // Ordinary system rows take the levels 0x1000, 0x2000 and 0x3000 in turn, while trouble
        // rows take 0x4000 (16384), which the planned query in `main` selects with LEVEL >= 16384
        // AND LEVEL < 20480.
        const int level = kind == dvr::LogKind::System ? (trouble ? 0x4000 : 0x1000 * (1 + i % 3)) : 0x400;
        // Trouble event rows take `events[1]` (0x1401), but so does every row with `i % 8 == 1`,
        // so the event search finds more than one row in 97.
        const int type
            = kind == dvr::LogKind::System ? (trouble ? 0x201 : 0x100 + 0x100 * (i % 3)) : events[trouble ? 1 : i % 8];
        // A milliseconds value of `(i % 8) * 125`, from 0 to 875, gives the eight rows of a second
        // distinct times within that second.
        ins.insert(level, type, i % 16, date, time, (i % 8) * 125, text.constData(), static_cast<int>(text.size()));
    }
    ins.countHours();
    tx.commit();
}

void fillProgram(const store::DatabaseFiles &files, int n)
{
    store::Database db = files.openProgramLog();
    store::Transaction tx(db);
    store::RowAppender app(db, store::schema::programLog());
    static const char *types[] = { "NR_I____", "NR_U____", "NR__M___", "WR__F___", "ND_I____", "CD____J_" };
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0));
    for (int i = 0; i < n; ++i) {
        // The program log gets four rows a second, and its `msec` is the row number itself, so it
        // grows past 999.
        const QDateTime at = start.addSecs(i / 4);
        store::ProgramLogRow r;
        r.date = at.date();
        r.time = at.time();
        r.msec = static_cast<std::uint32_t>(i);
        r.type = QString::fromLatin1(i % 97 == 0 ? "EL__M___" : types[i % 6]);
        r.id = QStringLiteral("op%1").arg(i % 5);
        r.dvr = QStringLiteral("DVR %1").arg(i % 50);
        r.ip = QStringLiteral("10.0.%1.%2").arg(i % 50).arg(i % 200);
        // The number is padded to two digits, so `i % 50 == 7` gives "0A1B07".
        r.mac = QStringLiteral("0A1B%1").arg(i % 50, 2, 10, QLatin1Char('0'));
        r.desc = QStringLiteral("Backup OK");
        r.remark = QStringLiteral("D:\\\\KestrelPRO2\\\\%1.lk3").arg(i);
        app.append(r);
    }
    tx.commit();
}

void measure(const char *name, const std::function<std::unique_ptr<LogQuery>(bool filtered)> &open,
    const lang::StringTable &texts, const QString &exportPath)
{
    std::unique_ptr<LogQuery> all, filtered;
    qint64 n = 0;
    // The reset time covers opening the unfiltered query and reading its first screen, but
    // `count()` is read afterwards and is left out of the time.
    const double reset = ms([&] {
        all = open(false);
        all->read(0, Screen, [](const store::Statement &) {});
    });
    n = all->count();
    const double search = ms([&] {
        filtered = open(true);
        filtered->read(0, Screen, [](const store::Statement &) {});
    });
    int rows = 0;
    const auto count = [&](const store::Statement &) { ++rows; };
    const double middle = ms([&] { all->read(n / 2, Screen, count); });
    const double last = ms([&] { all->read(n - 1, 1, count); });
    // This time includes the filtered query's `count()` call as well as the read.
    const double filteredMiddle = ms([&] { filtered->read(filtered->count() / 2, Screen, count); });
    LogExportHeading h;
    h.mac6 = QStringLiteral("0A1B2C");
    h.dvrName = QStringLiteral("Bench");
    // A log without a span gets an empty `DateRange` in the heading.
    h.range = all->span().value_or(DateRange {});
    h.now = QDateTime::currentDateTime();
    LogExportResult r;
    // The export reads its own unfiltered query, separate from the one the jumps used.
    auto exportQuery = open(false);
    // The rate printed below is `rowsWritten / (exportMs / 1000)`: 524,288 rows in 2,000 ms gives
    // 262,144 rows/s.
    const double exportMs = ms([&] { r = LogHtmlExport(texts, h).write(*exportQuery, exportPath); });
    std::printf("%-12s %8lld %9.1f %9lld %10.1f %10.1f %10.1f %10.1f %12.0f\n", name, static_cast<long long>(n), reset,
        static_cast<long long>(filtered->count()), search, middle, last, filteredMiddle,
        static_cast<double>(r.rowsWritten) / (exportMs / 1000.0));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A missing count gives 524,288 rows, and a count that is not a number reads as 0 and is
    // raised to 1.
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 524288;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    QTemporaryDir tmp;
    const auto dir = core::ProgramDirectory::at(tmp.path());
    store::DatabaseFiles files(dir, core::Settings::defaults(), core::SystemClock::instance());
    const QString mac = QStringLiteral("0A1B2C");
    // The databases are prepared before they are opened for filling.
    files.prepareProgramLog();
    files.prepareDvrLog(mac);
    QElapsedTimer fill;
    fill.start();
    fillProgram(files, n);
    fillDvr(files, mac, dvr::LogKind::System, n);
    fillDvr(files, mac, dvr::LogKind::Event, n);
    files.prepareProgramLog(); // counts the program log's hours, as for a log an older program wrote
    // When `KESTREL_BENCH_PLAN` is set, SQLite's plan and the run time are printed for each
    // statement. In SQL, the `+` on `rowid` keeps SQLite from using rowid as an index for that
    // condition.
    if (qEnvironmentVariableIsSet("KESTREL_BENCH_PLAN")) {
        store::Database db = files.openDvrLog(mac);
        for (const char *sql : { "SELECT LOG_DATE, LOG_TIME, MSEC, rowid FROM SYSTEM_LOG WHERE +rowid <= 9999999 ORDER "
                                 "BY LOG_DATE, LOG_TIME, "
                                 "MSEC, rowid",
                 "SELECT LOG_DATE, LOG_TIME, MSEC, rowid FROM SYSTEM_LOG WHERE +rowid <= 9999999 AND (LEVEL >= 16384 "
                 "AND "
                 "LEVEL < 20480) ORDER BY LOG_DATE, LOG_TIME, MSEC, rowid",
                 "SELECT sqlite_version()" }) {
            store::Statement st = db.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + QString::fromLatin1(sql));
            while (st.next())
                std::printf("plan: %s\n", qPrintable(st.text(3)));
            store::Statement v = db.prepare(QString::fromLatin1(sql));
            QElapsedTimer t;
            t.start();
            int rows = 0;
            while (v.next())
                ++rows;
            std::printf("%d rows in %.1f ms: %s\n", rows, static_cast<double>(t.nsecsElapsed()) / 1e6, sql);
        }
    }
    std::printf("%d rows in each log, filled in %.1f s; times in ms, export in rows/s\n", n,
        static_cast<double>(fill.elapsed()) / 1000.0);
    std::printf("filters: program log Error entries (E); system log Critical + Disk; event log Motion\n");
    std::printf("%-12s %8s %9s %9s %10s %10s %10s %10s %12s\n", "log", "rows", "reset", "found", "search", "jump mid",
        "jump last", "f. mid", "export");
    lang::StringTable texts;
    const QString out = tmp.filePath(QStringLiteral("export.htm"));
    // Each run measures the three logs in the same order and writes every export to the same path.
    for (int run = 0; run < runs; ++run) {
        measure(
            "program",
            [&](bool f) {
                return LogQuery::programLog(
                    files, f ? ProgramLogFilter { {}, QStringLiteral("E"), {} } : ProgramLogFilter {});
            },
            texts, out);
        measure(
            "system",
            [&](bool f) {
                return LogQuery::dvrLog(files, mac, dvr::LogKind::System,
                    f ? DvrLogFilter { {}, { LogLevel::Critical }, { SystemLogType::Disk }, {} } : DvrLogFilter {});
            },
            texts, out);
        measure(
            "event",
            [&](bool f) {
                // The filtered event query selects only type 0x1401, the type that `fillDvr` gives
                // the trouble rows.
                return LogQuery::dvrLog(
                    files, mac, dvr::LogKind::Event, f ? DvrLogFilter { {}, {}, {}, { 0x1401 } } : DvrLogFilter {});
            },
            texts, out);
    }
    return 0;
}
