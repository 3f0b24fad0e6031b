// The import of other programs' DVR log databases, on copies of the Jet fixture files, and into
// the log database of a logged-in simulated DVR whose log jobs run.
#include "LogBackupFixture.h"

#include "lang/StringTable.h"
#include "logs/CurrentOperator.h"
#include "logs/LogImport.h"
#include "logs/LogImportCommand.h"
#include "logs/ProgramLog.h"
#include "support/JetFixtures.h"

#include <QDir>
#include <QFile>

#include <set>
#include <tuple>

namespace kestrel::logs::test {
namespace {

using kestrel::test::copyJetFixture;
using kestrel::test::readJetCsv;

const QString Mac = QStringLiteral("0A1B2C");

/// A row as the fixtures' CSV dumps of Marrow log tables show it.
QStringList csvOf(const store::DvrLogRow &r)
{
    // Field order is level, type, value, date, time, msec, data, so QStringList equality compares
    // field by field against the CSV rows. The date gets a midnight time part and the time gets
    // the 1899-12-30 day part.
    return { QString::number(r.level), QString::number(r.type), QString::number(r.value),
        r.date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"),
        QStringLiteral("1899-12-30 ") + r.time.toString(QStringLiteral("HH:mm:ss")), QString::number(r.msec), r.data };
}

class LogImportTest : public LogBackupTest
{
protected:
    // Both databases must exist before any import: the program log receives the import's entry,
    // and the DVR database holds the rows that the command tests look up.
    void SetUp() override
    {
        ASSERT_TRUE(files.prepareProgramLog());
        ASSERT_TRUE(files.prepareDvrDatabase());
    }
    // Each test imports from its own copy at path(name), and the returned path is also what the
    // import reports back in messages and remarks.
    QString copy(const char *name) { return copyJetFixture(QString::fromUtf8(name), path(name)); }
    // The defaults are no log jobs, no stop flag, no progress callback and the fixture's MAC. The
    // program-log entry is written through the fixture's log member.
    LogImportResult import(LogImportSource source, const QString &file, const LogImportJobs &jobs = {},
        const std::atomic<bool> *running = nullptr, const LogImport::Progress &progress = {}, const QString &mac = Mac)
    {
        return LogImport(files, settings(), texts)
            .run(source, file, { QStringLiteral("Gate"), QStringLiteral("10.0.0.9"), mac }, jobs, &log, running,
                progress);
    }
    // Ordering by rowid returns the rows in the order they were written, which the tests compare
    // index by index against the CSV dumps.
    std::vector<store::DvrLogRow> rows(LogKind kind, const QString &mac = Mac)
    {
        std::vector<store::DvrLogRow> out;
        store::Database db = files.openDvrLog(mac);
        for (auto &r :
            store::selectRows<store::DvrLogRow>(db, logrows::tableOf(kind), { {}, {}, QStringLiteral("rowid") }))
            out.push_back(std::move(r.row));
        return out;
    }
    /// A log database for the MAC6 holding one row, as a download would have left it.
    void seedLog(const QString &mac = Mac)
    {
        // This row's data text is unique, so finding it after an import means the old database
        // survived, and its absence means the database was replaced.
        ASSERT_TRUE(files.prepareDvrLog(mac));
        store::DvrLogRow r;
        r.level = 0x1000;
        r.type = 0x105;
        r.date = QDate(2025, 5, 5);
        r.time = QTime(5, 5, 5);
        r.data = QStringLiteral("downloaded before");
        store::Database db = files.openDvrLog(mac);
        ASSERT_TRUE(store::appendRow(db, store::schema::systemLog(), r));
    }
    static QByteArray bytes(const QString &file)
    {
        QFile f(file);
        // A file that cannot be opened yields an empty array, so a missing target still compares
        // equal to an earlier missing target.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    std::vector<store::ProgramLogRow> programLog()
    {
        std::vector<store::ProgramLogRow> out;
        store::Database db = files.openProgramLog();
        // Tests count these entries: a successful or stopped import writes exactly one, and a
        // refused or failed one writes none.
        for (auto &r : store::selectRows<store::ProgramLogRow>(db, store::ProgramLogRow::schema()))
            out.push_back(r.row);
        return out;
    }

    lang::StringTable texts;
    CurrentOperator op;
    // Members are initialised in declaration order, so texts and op already exist when the log
    // that uses op is constructed.
    ProgramLog log { files, clock, op };
};

TEST_F(LogImportTest, MarrowLogReplacesTheLogDatabaseWithExactlyItsRows)
{
    seedLog();
    const QString file = copy("MarrowLog_0A1B2C.MDB");
    const LogImportResult r = import(LogImportSource::Marrow, file);
    ASSERT_TRUE(r.ok()) << r.writeError.toStdString();
    // 200 system rows plus 300 event rows make the 500 counted in copied.
    EXPECT_EQ(r.systemRows, 200);
    EXPECT_EQ(r.eventRows, 300);
    EXPECT_EQ(r.copied, 500);
    EXPECT_FALSE(r.stopped);
    for (const auto &[kind, table] :
        { std::pair { LogKind::System, "SYSTEM_LOG" }, std::pair { LogKind::Event, "EVENT_LOG" } }) {
        const auto expected = readJetCsv(QStringLiteral("MarrowLog_0A1B2C.%1.csv").arg(QLatin1String(table)));
        const auto got = rows(kind);
        ASSERT_EQ(got.size(), expected.size()) << table;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(csvOf(got[i]), expected[i]) << table << " row " << i;
    }
    // The row that was there before is gone; no work file is left beside the database.
    EXPECT_EQ(rows(LogKind::System).front().data, QStringLiteral("Power on"));
    // The import writes to a separate work path and then moves it into place, and nothing may
    // remain at that path afterwards.
    EXPECT_FALSE(QFile::exists(files.dvrLogImportPath(Mac)));
    {
        // Journalled like every log database (the bulk load runs without a journal on disk).
        store::Database db = files.openDvrLog(Mac);
        store::Statement mode = db.prepare(QStringLiteral("PRAGMA journal_mode"));
        ASSERT_TRUE(mode.next());
        EXPECT_EQ(mode.text(0), QStringLiteral("wal"));
    }

    // One program-log entry names the DVR, the source kind and the file.
    const auto entries = programLog();
    ASSERT_EQ(entries.size(), 1u);
    // The entry carries the DVR identity passed to import, the source caption as its description
    // and the file path as its remark.
    EXPECT_EQ(entries[0].type, QStringLiteral("CL__F___"));
    EXPECT_EQ(entries[0].dvr, QStringLiteral("Gate"));
    EXPECT_EQ(entries[0].ip, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(entries[0].mac, Mac);
    EXPECT_EQ(entries[0].desc, QStringLiteral("Marrow - DVR Log database"));
    EXPECT_EQ(entries[0].remark, file);

    // MAC_TABLE of the catalogue knows the DVR; its FILE_ table is not made here.
    store::Database catalogue = files.openFileCatalogue();
    // The import registers the MAC in the catalogue but leaves creation of the per-DVR FILE_ table
    // to other code.
    EXPECT_EQ(store::countRows(catalogue, store::schema::MacTable), 1);
    EXPECT_FALSE(catalogue.tableExists(QStringLiteral("FILE_0A1B2C")));
}

TEST_F(LogImportTest, OldLogRowsAreSplitIntoLevelTypeDateAndTime)
{
    ASSERT_TRUE(import(LogImportSource::OldKestrel, copy("OldKestrelLog_0A1B2C.MDB")).ok());
    for (const auto &[kind, table] :
        { std::pair { LogKind::System, "SYSTEM_LOG" }, std::pair { LogKind::Event, "EVENT_LOG" } }) {
        const auto csv = readJetCsv(QStringLiteral("OldKestrelLog_0A1B2C.%1.csv").arg(QLatin1String(table)));
        const auto got = rows(kind);
        ASSERT_EQ(got.size(), csv.size()) << table;
        for (size_t i = 0; i < got.size(); ++i) {
            const QStringList &s = csv[i];
            // An old row packs level and type into one code. For example, code 0x3123 gives level
            // 0x3000 (code & 0xF000) and type 0x123 (code & 0x0FFF).
            const std::uint32_t code = s[0].toUInt();
            const QDateTime when = QDateTime::fromString(s[2], QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            EXPECT_EQ(std::uint32_t(got[i].level), code & 0xF000) << table << ' ' << i;
            EXPECT_EQ(std::uint32_t(got[i].type), code & 0x0FFF) << table << ' ' << i;
            EXPECT_EQ(got[i].value, std::int16_t(s[1].toInt())) << table << ' ' << i;
            EXPECT_EQ(got[i].date, when.date()) << table << ' ' << i;
            EXPECT_EQ(got[i].time, when.time()) << table << ' ' << i;
            EXPECT_EQ(got[i].msec, std::int16_t(s[3].toInt())) << table << ' ' << i;
            // Texts are cut to their first 46 characters, so shorter texts pass through unchanged.
            EXPECT_EQ(got[i].data, s[4].left(46)) << table << ' ' << i;
        }
    }
    // The cases the fixture's README singles out (data rows counted from 1).
    const auto system = rows(LogKind::System);
    ASSERT_GE(system.size(), 32u);
    // Index 29 is data row 30 when rows are counted from 1, as the fixture's README counts them.
    const store::DvrLogRow &r30 = system[29];
    EXPECT_EQ(r30.level, 0x3000);
    EXPECT_EQ(r30.type, 0x123);
    EXPECT_EQ(r30.value, 2);
    EXPECT_EQ(r30.date, QDate(2004, 5, 6));
    EXPECT_EQ(r30.time, QTime(13, 14, 15));
    EXPECT_EQ(r30.msec, 250);
    EXPECT_EQ(system[30].data.size(), 46) << "a 63-character text keeps its first 46";
    EXPECT_TRUE(system[31].data.isEmpty()) << "a NULL text is stored empty";
    const store::DvrLogRow e8 = rows(LogKind::Event).at(7);
    EXPECT_EQ(e8.level, 0x1000);
    EXPECT_EQ(e8.type, 0x402);
    // LEVEL OR TYPE gives back the code, which is what the download compares.
    for (const store::DvrLogRow &r : system)
        EXPECT_EQ(logrows::fromRow(r, LogKind::System).code, std::uint32_t(r.level | r.type));
}

TEST_F(LogImportTest, ConversionOfSingleOldRows)
{
    // Traced: 0xABCD1402 masked gives level 0x1000 and type 0x402. Value 0x12345 and msec 0x10250
    // keep only their low 16 bits, 0x2345 and 0x0250. Day 38113 after 1899-12-30 is 2004-05-06,
    // and the fraction 0.5515625 × 86400 = 47655 seconds, which is 13:14:15.
    const store::DvrLogRow r
        = LogImport::fromOldRow(0xABCD1402u, 0x12345u, 38113.551562500, 0x10250u, QString(60, u'x'));
    EXPECT_EQ(r.level, 0x1000);
    EXPECT_EQ(r.type, 0x402);
    EXPECT_EQ(r.value, 0x2345);
    EXPECT_EQ(r.date, QDate(2004, 5, 6));
    EXPECT_EQ(r.time, QTime(13, 14, 15));
    EXPECT_EQ(r.msec, 0x0250);
    EXPECT_EQ(r.data.size(), 46);
    // A surrogate pair at the cut is dropped whole.
    const QString emoji = QString(45, u'a') + QString::fromUtf8("\xF0\x9F\x98\x80");
    // 45 'a' plus a two-unit surrogate pair make 47 UTF-16 units. A cut at 46 would split the
    // pair, so both units go and 45 remain.
    EXPECT_EQ(LogImport::fittedData(emoji), QString(45, u'a'));
    EXPECT_EQ(LogImport::fittedData(QStringLiteral("short")), QStringLiteral("short"));
}

TEST_F(LogImportTest, ProgressPositions)
{
    EXPECT_EQ(LogImport::percent(300, 400), 75);
    // 299 × 100 / 400 is 74.75, which shows the percentage is rounded down, not to nearest.
    EXPECT_EQ(LogImport::percent(299, 400), 74);
    EXPECT_EQ(LogImport::percent(0, 400), 0);
    EXPECT_EQ(LogImport::percent(400, 400), 100);
    // An empty total counts as finished rather than dividing by zero.
    EXPECT_EQ(LogImport::percent(0, 0), 100);

    std::vector<std::pair<std::int64_t, std::int64_t>> seen;
    ASSERT_TRUE(import(
        LogImportSource::Marrow, copy("MarrowLog_0A1B2C.MDB"), {}, nullptr, [&seen](std::int64_t c, std::int64_t t) {
            seen.emplace_back(c, t);
        }).ok());
    ASSERT_FALSE(seen.empty());
    // The first report comes before any row is copied and the last one after all 500.
    EXPECT_EQ(seen.front(), (std::pair<std::int64_t, std::int64_t> { 0, 500 }));
    EXPECT_EQ(seen.back(), (std::pair<std::int64_t, std::int64_t> { 500, 500 }));
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(LogImport::percent(seen[i].first, 500), LogImport::percent(seen[i - 1].first, 500) + 1);
}

TEST_F(LogImportTest, CancelDuringSystemRowsKeepsWhatWasWrittenAndNoEventRow)
{
    seedLog();
    std::atomic<bool> running { true };
    int ended = 0, queued = 0;
    const LogImportJobs jobs { [&] { ++ended; }, [&] { ++queued; } };
    const LogImportResult r = import(LogImportSource::OldKestrel, copy("OldKestrelLog_0A1B2C.MDB"), jobs, &running,
        [&running](std::int64_t copied, std::int64_t) {
            // Clearing the flag from inside the progress callback stops the copy at the first
            // check after 50 rows, while system rows are still being written.
            if (copied >= 50)
                running = false;
        });
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.copied, 50);
    // The count is 50, not 51, so even a stopped import replaces the database and drops the seeded
    // row.
    EXPECT_EQ(rows(LogKind::System).size(), 50u);
    EXPECT_TRUE(rows(LogKind::Event).empty());
    // The end-download job and the requeue job each run once, even when the import is stopped.
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(queued, 1);
    EXPECT_EQ(programLog().size(), 1u);
}

TEST_F(LogImportTest, RefusedFilesChangeNothing)
{
    seedLog();
    {
        // Closes the kept connection, so the file on disk is complete.
        store::Database db = files.openDvrLog(Mac);
        // Truncating the WAL moves every committed page into the main file, so the byte snapshot
        // below captures the complete database.
        ASSERT_TRUE(db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
    }
    const QString target = files.dvrLogPath(Mac);
    const QByteArray before = bytes(target);
    struct Case
    {
        const char *what;
        LogImportSource source;
        QString file;
        jet::JetError error;
    };
    const Case cases[] = {
        { "other password", LogImportSource::Marrow, copy("MarrowDVRDB_otherpw.MDB"), jet::JetError::WrongPassword },
        { "cut short", LogImportSource::Marrow, copy("MarrowDVRDB_truncated.MDB"), jet::JetError::Damaged },
        { "old log as Marrow", LogImportSource::Marrow, copy("OldKestrelLog_0A1B2C.MDB"),
            jet::JetError::WrongPassword },
        { "Marrow log as old", LogImportSource::OldKestrel, copy("MarrowLog_0A1B2C.MDB"),
            jet::JetError::WrongPassword },
        { "a DVR database", LogImportSource::Marrow, copy("MarrowDVRDB.MDB"), jet::JetError::NoTable },
        { "cut after its catalogue", LogImportSource::Marrow,
            kestrel::test::cutJetFixture(QStringLiteral("MarrowLog_0A1B2C.MDB"), path("cut.MDB"), 34 * 4096),
            jet::JetError::Damaged },
        { "missing", LogImportSource::OldKestrel, path("none.MDB"), jet::JetError::Unreadable },
    };
    for (const Case &c : cases) {
        int calls = 0;
        const LogImportResult r = import(c.source, c.file, { [&] { ++calls; }, [&] { ++calls; } });
        EXPECT_EQ(r.error, c.error) << c.what;
        // Whatever the cause, the message is the same text followed by the path that was given.
        EXPECT_EQ(r.message, QStringLiteral("Database open error!\r\n\r\n") + c.file) << c.what;
        EXPECT_EQ(r.caption,
            c.source == LogImportSource::Marrow ? QStringLiteral("Marrow - DVR Log database")
                                                : QStringLiteral("Old KestrelPRO - DVR Log database"));
        // Refusals happen before either job is called, so any downloads in progress go on
        // undisturbed.
        EXPECT_EQ(calls, 0) << c.what << ": the log jobs are left alone";
        // The target is compared byte for byte, so even a rewrite with identical rows would fail
        // here.
        EXPECT_EQ(bytes(target), before) << c.what;
        EXPECT_FALSE(QFile::exists(files.dvrLogImportPath(Mac))) << c.what;
    }
    EXPECT_TRUE(programLog().empty());

    // The right password on the other program's layout.
    core::Settings swapped = settings();
    // With the Marrow password under the old-program setting, the file opens but its tables do not
    // match the old layout, which gives Layout instead of WrongPassword.
    swapped.oldKestrelPassword = settings().marrowPassword;
    const LogImport other(files, swapped, texts);
    EXPECT_EQ(other.check(LogImportSource::OldKestrel, copy("MarrowLog_0A1B2C.MDB")).error, jet::JetError::Layout);
    EXPECT_EQ(other.run(LogImportSource::OldKestrel, copy("MarrowLog_0A1B2C.MDB"), { QString(), QString(), Mac }).error,
        jet::JetError::Layout);
    EXPECT_EQ(bytes(target), before);

    EXPECT_EQ(LogImport(files, settings(), texts).check(LogImportSource::Marrow, copy("MarrowDVRDB_otherpw.MDB")).error,
        jet::JetError::WrongPassword);
    const LogImportResult counted
        = LogImport(files, settings(), texts).check(LogImportSource::OldKestrel, copy("OldKestrelLog_0A1B2C.MDB"));
    EXPECT_TRUE(counted.ok());
    EXPECT_EQ(counted.systemRows, 120);
    EXPECT_EQ(counted.eventRows, 80);
}

TEST_F(LogImportTest, NewDatabaseThatCannotBeWrittenLeavesTheOldOne)
{
    seedLog();
    // Something that is not a file sits where the new database would be written.
    ASSERT_TRUE(QDir().mkpath(files.dvrLogImportPath(Mac) + QStringLiteral("/busy")));
    int queued = 0;
    const LogImportResult r = import(LogImportSource::Marrow, copy("MarrowLog_0A1B2C.MDB"), { {}, [&] { ++queued; } });
    // The source opened, so error stays None and the failure shows only in writeError, which still
    // makes ok() false.
    EXPECT_EQ(r.error, jet::JetError::None);
    EXPECT_FALSE(r.writeError.isEmpty());
    EXPECT_FALSE(r.ok());
    ASSERT_EQ(rows(LogKind::System).size(), 1u);
    EXPECT_EQ(rows(LogKind::System).front().data, QStringLiteral("downloaded before"));
    // Only the requeue job is given; it still runs, so downloads stopped for the import are
    // started again.
    EXPECT_EQ(queued, 1) << "the log jobs ended before the write are queued again";
    EXPECT_TRUE(programLog().empty());
}

TEST_F(LogImportTest, CommandImportsIntoTheNamedDvrsLogDatabase)
{
    store::DvrRow dvr;
    dvr.index = 4;
    dvr.name = QStringLiteral("Gate");
    dvr.ip = QStringLiteral("10.0.0.9");
    dvr.mac = Mac;
    // The second DVR shares the IP but has MAC 000000, which the command treats as having no
    // usable MAC6.
    store::DvrRow fresh = dvr;
    fresh.index = 5;
    fresh.name = QStringLiteral("New");
    fresh.mac = QStringLiteral("000000");
    {
        store::Database db = files.openDvr();
        ASSERT_TRUE(store::appendRow(db, store::DvrRow::schema(), dvr));
        ASSERT_TRUE(store::appendRow(db, store::DvrRow::schema(), fresh));
    }
    std::vector<int> bar;
    LogImportCommandContext ctx { files, settings(), texts, log, [&bar](int p) { bar.push_back(p); } };
    QString out, err;
    const auto run = [&](const QStringList &args) {
        out.clear();
        err.clear();
        QTextStream o(&out), e(&err);
        // Exit codes seen here: 0 for success, 1 when the source cannot be opened, and 2 when the
        // DVR or source word is refused before any import.
        return runLogImportCommand(args, ctx, o, e);
    };
    const QString file = copy("OldKestrelLog_0A1B2C.MDB");
    // The DVR can be named by its index (4) or by its name (Gate), and the source by a word.
    ASSERT_EQ(run({ QStringLiteral("4"), QStringLiteral("old"), file }), 0) << err.toStdString();
    EXPECT_EQ(
        out, QStringLiteral("Gate: 120 system and 80 event log rows imported into %1\n").arg(files.dvrLogPath(Mac)));
    EXPECT_EQ(rows(LogKind::System).size(), 120u);
    ASSERT_FALSE(bar.empty());
    EXPECT_EQ(bar.back(), 100);

    EXPECT_EQ(run({ QStringLiteral("Gate"), QStringLiteral("marrow"), file }), 1);
    // The command's error text uses plain line feeds, where the import result uses CR LF.
    EXPECT_TRUE(err.startsWith(QStringLiteral("Marrow - DVR Log database: Database open error!\n\n") + file))
        << err.toStdString();
    // The failed open leaves the earlier import's 120 rows in place.
    EXPECT_EQ(rows(LogKind::System).size(), 120u);
    EXPECT_EQ(run({ QStringLiteral("New"), QStringLiteral("old"), file }), 2) << "no MAC6 yet";
    EXPECT_EQ(run({ QStringLiteral("Nobody"), QStringLiteral("old"), file }), 2);
    EXPECT_EQ(run({ QStringLiteral("Gate"), QStringLiteral("jet"), file }), 2);
}

TEST_F(LogImportTest, CommandRefusesADvrWhoseMacIsNotExactlySixDigits)
{
    // A directory row as an older import could leave it: six good digits and a line feed.
    store::DvrRow dvr;
    dvr.index = 4;
    dvr.name = QStringLiteral("Gate");
    dvr.ip = QStringLiteral("10.0.0.9");
    // A MAC with a trailing line feed is seven characters long, so a check on exact length rejects
    // it.
    dvr.mac = Mac + u'\n';
    {
        store::Database db = files.openDvr();
        ASSERT_TRUE(store::appendRow(db, store::DvrRow::schema(), dvr));
    }
    LogImportCommandContext ctx { files, settings(), texts, log, {} };
    QString out, err;
    QTextStream o(&out), e(&err);
    EXPECT_EQ(runLogImportCommand(
                  { QStringLiteral("Gate"), QStringLiteral("old"), copy("OldKestrelLog_0A1B2C.MDB") }, ctx, o, e),
        2);
    // No file or directory may be created with the line feed in its name, and nothing is created
    // under the plain MAC either.
    for (const QString &name : QDir(dir().path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        EXPECT_FALSE(name.contains(u'\n')) << name.toStdString();
    EXPECT_FALSE(QFile::exists(files.dvrLogPath(Mac)));
}

/// Into a logged-in DVR with automatic log backup while its system log downloads: the download
/// ends, the import replaces the log database, the DVR's system-log and then event-log backup are
/// queued, and they add what the DVR holds after the imported rows, each row once.
TEST_F(LogImportTest, ImportIntoLoggedInDvrQueuesSystemThenEventWithoutDuplicates)
{
    startDvrs(sim::Generation::BigEndian, 1, 300, 200);
    LogBackupQueue queue(testIntervals());
    auto dvr = makeDvr(0, &queue);
    ASSERT_TRUE(dvr->login());
    const QString mac = mac6(0);
    ASSERT_EQ(dvr->backup.StartLogBackup(LogKind::System), DvrLogBackup::StartResult::Started);
    ASSERT_TRUE(dvr->backup.isDownloading());

    // The first job ends both the system and event downloads before the import writes. The second
    // job restarts backups through loginSucceeded, but only while the DVR is still logged in.
    const LogImportJobs jobs { [&] {
                                  dvr->backup.EndLogDownload(true, false, LogKind::System);
                                  dvr->backup.EndLogDownload(true, false, LogKind::Event);
                              },
        [&] {
            if (dvr->target.isLoggedIn())
                dvr->backup.loginSucceeded();
        } };
    const LogImportResult r = import(LogImportSource::Marrow, copy("MarrowLog_0A1B2C.MDB"), jobs, nullptr, {}, mac);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(dvr->backup.isDownloading());
    const std::vector<LogBackupQueue::Request> expected = { { 1, LogKind::System }, { 1, LogKind::Event } };
    // Restarting queues system-log backup before event-log backup, one request for each.
    EXPECT_EQ(queue.requests(), expected);

    std::vector<store::DvrLogRow> imported[2] = { rows(LogKind::System, mac), rows(LogKind::Event, mac) };
    // These counts match the Marrow fixture's 200 system and 300 event rows.
    ASSERT_EQ(imported[0].size(), 200u);
    ASSERT_EQ(imported[1].size(), 300u);
    // The queue must be empty and idle and the DVR must hold no jobs, so both backups have
    // finished before the rows are compared.
    ASSERT_TRUE(kestrel::test::waitFor(
        [&] { return queue.requests().empty() && !queue.isBusy() && !dvr->backup.hasJobs(); }, 60s));

    for (const LogKind kind : { LogKind::System, LogKind::Event }) {
        SCOPED_TRACE(static_cast<int>(kind));
        std::vector<store::DvrLogRow> want = imported[kind == LogKind::System ? 0 : 1];
        for (const store::DvrLogRow &row : expectedRows(0, kind))
            want.push_back(row);
        const std::vector<store::DvrLogRow> got = rows(kind, mac);
        EXPECT_TRUE(sameRows(got, want));
        std::set<std::tuple<int, int, int, QString, QString, int, QString>> distinct;
        for (const store::DvrLogRow &row : got)
            distinct.emplace(
                row.level, row.type, row.value, row.date.toString(), row.time.toString(), row.msec, row.data);
        // Every field goes into the tuple, so a set as large as the row list means no row was
        // written twice.
        EXPECT_EQ(distinct.size(), got.size());
    }
}

} // namespace
} // namespace kestrel::logs::test
