// Program-log throughput: single writes with a connection each (as the program writes them), and
// counting and reading a large log in time order. Prints a table.
#include "core/Clock.h"
#include "core/ProgramDirectory.h"
#include "core/Settings.h"
#include "logs/CurrentOperator.h"
#include "logs/ProgramLog.h"
#include "store/DatabaseFiles.h"
#include "store/Table.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace kestrel;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // By default, 2000 single writes and 500,000 rows in all; `atoi` turns a non-number into 0.
    const int writes = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int bulk = argc > 2 ? std::atoi(argv[2]) : 500000;

    QTemporaryDir tmp;
    const auto dir = core::ProgramDirectory::at(tmp.path());
    const auto settings = core::Settings::defaults();
    const auto &clock = core::SystemClock::instance();
    store::DatabaseFiles files(dir, settings, clock);
    files.prepareProgramLog();
    logs::CurrentOperator op;
    logs::ProgramLog log(files, clock, op);

    QElapsedTimer t;
    t.start();
    files.openProgramLog().close(); // first open derives the key
    const double firstOpenMs = t.nsecsElapsed() / 1e6;
    t.restart();
    // Averaged over 200 opens, after the first open has cached the key.
    for (int i = 0; i < 200; ++i)
        files.openProgramLog().close();
    const double openMs = t.nsecsElapsed() / 1e6 / 200;

    t.restart();
    for (int i = 0; i < writes; ++i)
        log.WriteProgramLog({logs::logtype::programStart(), QStringLiteral("Lobby"), QStringLiteral("10.0.0.5"),
                             QStringLiteral("0A1B2C"), QStringLiteral("Backup OK"),
                             QStringLiteral("/srv/backup/Backup/0A1B2C/0A1B2C_file.lk3"), {}, 0});
    const double writeSeconds = t.nsecsElapsed() / 1e9;

    {
        store::Database db = files.openProgramLog();
        // All bulk rows go in one transaction, committed once at the end.
        store::Transaction tx(db);
        store::RowAppender add(db, store::schema::programLog());
        store::ProgramLogRow row;
        row.type = logs::logtype::programStart();
        row.desc = QStringLiteral("Backup OK");
        row.remark = QStringLiteral("/srv/backup/Backup/0A1B2C/0A1B2C_file.lk3");
        const QDate start(2024, 1, 1);
        // Together with the single writes, this fills the log up to `bulk` rows; it adds no rows
        // when writes is at least bulk.
        for (int i = 0; i < bulk - writes; ++i) {
            // Five thousand rows per day, so row 12,345 lands on 2024-01-03.
            row.date = start.addDays(i / 5000);
            // Multiplying by 7919 scatters the times within each day, so the time-order sort has
            // real work to do; row 1 gets 02:11:59.
            row.time = QTime(0, 0).addSecs((i * 7919) % 86400);
            row.msec = static_cast<std::uint32_t>(i);
            add.append(row);
        }
        tx.commit();
    }

    store::Database db = files.openProgramLog();
    t.restart();
    // Counting uses the same date, time and millisecond order as the full read below.
    const auto count = store::countRows(db, store::schema::ProgramLog,
                                        {{}, {}, QStringLiteral("LOG_DATE ASC, LOG_TIME ASC, LOG_MSEC ASC")});
    const double countMs = t.nsecsElapsed() / 1e6;
    t.restart();
    std::int64_t read = 0;
    // The callback only counts rows, so the measured time is spent in the query and in handing
    // over each row.
    store::forEachRow<store::ProgramLogRow>(db, store::schema::programLog(),
                                            {{}, {}, QStringLiteral("LOG_DATE ASC, LOG_TIME ASC, LOG_MSEC ASC")},
                                            [&read](const store::Stored<store::ProgramLogRow> &) { ++read; });
    const double readMs = t.nsecsElapsed() / 1e6;

    std::printf("%-46s %14s\n", "program log", "result");
    std::printf("%-46s %11.2f ms\n", "first open of a file in this process", firstOpenMs);
    std::printf("%-46s %11.3f ms\n", "open + close, key cached", openMs);
    std::printf("%-46s %10.0f /s\n", "WriteProgramLog, one connection per write", writes / writeSeconds);
    std::printf("%-46s %11.1f ms  (%lld rows)\n", "count in time order", countMs, static_cast<long long>(count));
    std::printf("%-46s %11.1f ms  (%lld rows)\n", "read every row in time order", readMs, static_cast<long long>(read));
    return 0;
}
