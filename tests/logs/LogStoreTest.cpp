// The store stage on its own: the download file read backwards into rows, entries with dates the
// log cannot keep, files cut short or not written by a download; and the row conversion the
// download's stop condition relies on.
#include "LogBackupFixture.h"

#include "lang/StringTable.h"
#include "logs/CurrentOperator.h"
#include "logs/LogCommand.h"
#include "logs/ProgramLog.h"
#include "directory/DvrDirectory.h"
#include "support/SimulatedDvrRows.h"

#include <QFile>

namespace kestrel::logs::test {
namespace {

using dvr::protocol::DvrLogEntry;

// Tests the store stage and the log command. writeDownload builds a download file as a download
// leaves it: a header, then each entry's normalised image newest first, then any raw tail.
// runStore runs a LogStore job on that file and waits for its one result. stored reads the table
// back in rowid order and turns each row into an entry again, so tests compare entries with
// entries. LogCommandTest prepares both databases, starts the simulator and registers one DVR at
// its port before any command runs. Each run gets fresh output buffers and a fresh command
// context.
DvrLogEntry entry(std::uint16_t code, int year, int month, int day, int second, const char *text)
{
    DvrLogEntry e;
    e.code = code;
    // Value, hour, minute and milliseconds are the same for every entry, so entries differ only in
    // code, date, second and text, and on one day their second alone orders them.
    e.value = 0xFFFF;
    e.year = static_cast<std::uint16_t>(year);
    e.month = static_cast<std::uint8_t>(month);
    e.day = static_cast<std::uint8_t>(day);
    e.hour = 13;
    e.minute = 14;
    e.second = static_cast<std::uint8_t>(second);
    e.msec = 999;
    e.text = text;
    return e;
}

class LogStoreTest : public kestrel::test::Sandbox
{
protected:
    const QString mac = QStringLiteral("0A1B2C");

    // Truncate makes each call replace the file the last call left. The tail is written raw, so a
    // test can end the file with bytes that make no whole entry.
    void writeDownload(LogKind kind, const QByteArray &header, const std::vector<DvrLogEntry> &newestFirst,
                       const QByteArray &tail = {})
    {
        QFile f(logrows::downloadFilePath(dir(), mac, kind));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(header);
        for (const DvrLogEntry &e : newestFirst)
            f.write(e.normalisedImage());
        f.write(tail);
    }
    // The job answers only through its callback. waitFor polls until a result is set. On a timeout
    // the failed expectation is recorded and a default result is returned, so the later checks
    // fail rather than read an empty optional.
    LogStoreResult runStore(LogKind kind)
    {
        // The callback's context lives only for this call.
        QObject context;
        std::optional<LogStoreResult> result;
        LogStore job(files, mac, kind, &context, [&](const LogStoreResult &r) { result = r; });
        EXPECT_TRUE(kestrel::test::waitFor([&] { return result.has_value(); }));
        return result.value_or(LogStoreResult{});
    }
    std::vector<DvrLogEntry> stored(LogKind kind)
    {
        std::vector<DvrLogEntry> out;
        store::Database db = files.openDvrLog(mac);
        // The third field of the clause orders by rowid, which is insertion order, so the
        // comparisons see the order the store wrote the rows in.
        for (auto &r : store::selectRows<store::DvrLogRow>(db, logrows::tableOf(kind), {{}, {}, QStringLiteral("rowid")}))
            out.push_back(logrows::fromRow(r.row, kind));
        return out;
    }

    kestrel::test::FakeClock clock;
    store::DatabaseFiles files{dir(), settings(), clock};
};

TEST_F(LogStoreTest, TheDownloadFileIsStoredOldestFirstWithoutEntriesOfImpossibleDates)
{
    const DvrLogEntry e1 = entry(0x1401, 2006, 1, 2, 1, "motion 1");
    const DvrLogEntry e2 = entry(0x0123, 2006, 1, 2, 2, "a code without the level bit");
    const DvrLogEntry e3 = entry(0x1440, 2024, 2, 29, 3, "POS \xe9t\xe9 with all 46 bytes of text, no zero");
    // A partial entry at the end (a download killed while writing) is no entry at all.
    writeDownload(LogKind::Event, QByteArray(2, '\0'),
                  {e3, entry(0x1401, 1999, 12, 31, 0, "clock reset"), entry(0x1402, 2007, 13, 1, 0, "month 13"), e2, e1},
                  QByteArray(10, 'x'));
    const LogStoreResult r = runStore(LogKind::Event);
    // The 10-byte tail is no entry, so there are 5 entries in all: e1, e2 and e3 are stored, and
    // the 1999 and month-13 entries are skipped.
    EXPECT_EQ(r.entries, 5);
    EXPECT_EQ(r.stored, 3);
    EXPECT_EQ(r.skipped, 2);
    EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    // e3 is expected back with only the first 46 characters of its text.
    DvrLogEntry e3Stored = e3;
    e3Stored.text = e3.text.left(46);
    // Stored oldest first, the reverse of the file's order. e2 is kept even though its code lacks
    // the level bit.
    EXPECT_EQ(stored(LogKind::Event), (std::vector<DvrLogEntry>{e1, e2, e3Stored}));
    // A stored download file is deleted.
    EXPECT_FALSE(QFile::exists(logrows::downloadFilePath(dir(), mac, LogKind::Event)));

    // The image the next download compares pages with is the newest entry exactly.
    EXPECT_EQ(logrows::newestStored(files.openDvrLog(mac), LogKind::Event), e3Stored);
}

// Every case leaves nothing stored and deletes the file. The "not a download file" case differs
// from a real one only in its header, 01 00 instead of two zero bytes, so the header decides it
// even though a whole entry follows. The empty file has no header at all.
TEST_F(LogStoreTest, FilesWithoutEntriesOrNotFromADownloadAreDeletedWithNothingStored)
{
    const struct
    {
        const char *name;
        QByteArray header;
        std::vector<DvrLogEntry> entries;
    } cases[] = {
        {"header only", QByteArray(2, '\0'), {}},
        {"not a download file", QByteArray("\x01\x00", 2), {entry(0x1105, 2010, 5, 5, 5, "remote login")}},
        {"empty file", QByteArray(), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeDownload(LogKind::System, c.header, c.entries);
        const LogStoreResult r = runStore(LogKind::System);
        EXPECT_EQ(r.stored, 0);
        EXPECT_FALSE(QFile::exists(logrows::downloadFilePath(dir(), mac, LogKind::System)));
    }
    // One check after the loop covers all three cases, because any row from any case would still
    // be in the table.
    EXPECT_TRUE(stored(LogKind::System).empty());
}

// Written newest first as sameB, sameA, later, the entries are stored as later, sameA, sameB.
// sameA and sameB have the same time, so the newest is whichever was stored last of the two.
TEST_F(LogStoreTest, TheNewestStoredEntryIsTheLastInTimeOrderAndTheLastStoredOfEqualTimes)
{
    const DvrLogEntry later = entry(0x3202, 2010, 5, 5, 6, "disk error");
    const DvrLogEntry sameA = entry(0x2201, 2010, 5, 5, 7, "first");
    const DvrLogEntry sameB = entry(0x2201, 2010, 5, 5, 7, "second");
    writeDownload(LogKind::System, QByteArray(2, '\0'), {sameB, sameA, later});
    EXPECT_EQ(runStore(LogKind::System).stored, 3);
    EXPECT_EQ(logrows::newestStored(files.openDvrLog(mac), LogKind::System), sameB);
    const auto rows = store::selectRows<store::DvrLogRow>(files.openDvrLog(mac), store::schema::systemLog());
    ASSERT_EQ(rows.size(), 3u);
    // A worked case of the row conversion: code 0x3202 is kept as level 0x3000 and type 0x202.
    EXPECT_EQ(rows[0].row.level, 0x3000);
    EXPECT_EQ(rows[0].row.type, 0x202);
}

// Fixture for running the log command against the simulator.
class LogCommandTest : public LogBackupTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(files.prepareDvrDatabase());
        ASSERT_TRUE(files.prepareProgramLog());
        // The simulator starts first, because the DVR record inserted next takes its port.
        startDvrs(sim::Generation::LittleEndian);
        directory::DvrDirectory dir(files, directory::DvrDirectory::Target::Live, texts);
        // value_or(-1) turns a failed insert into a failed ASSERT_GE.
        index = dir.insert(kestrel::test::simulatedDvrRows(texts, simulator->port(0))).value_or(-1);
        ASSERT_GE(index, 0);
    }
    int run(const QStringList &args)
    {
        // Cleared on each call so the checks see only this command's output.
        output.clear();
        errors.clear();
        QTextStream out(&output), err(&errors);
        LogCommandContext ctx{files, texts, log, clock, testIntervals(), {}};
        return runLogCommand(args, ctx, out, err);
    }

    lang::StringTable texts;
    CurrentOperator op;
    ProgramLog log{files, clock, op};
    int index = -1;
    QString output, errors;
};

TEST_F(LogCommandTest, BacksUpOneLogOfADvrNamedByNameOrIndex)
{
    ASSERT_EQ(run({QStringLiteral("backup"), QStringLiteral("Gate"), QStringLiteral("event")}), 0)
        << errors.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("500 stored in %1.MDB").arg(mac6(0)))) << output.toStdString();
    EXPECT_TRUE(sameRows(storedRows(0, LogKind::Event), expectedRows(0, LogKind::Event)));

    // The same DVR is named here by its directory index. Nothing is newer than the newest stored
    // entry, so 0 rows are stored and the table keeps its 500.
    ASSERT_EQ(run({QStringLiteral("backup"), QString::number(index), QStringLiteral("event")}), 0);
    EXPECT_TRUE(output.contains(QStringLiteral("0 stored"))) << output.toStdString();
    EXPECT_EQ(storedRows(0, LogKind::Event).size(), 500u);
}

TEST_F(LogCommandTest, UsageUnknownDvrsAndRefusalsAreReported)
{
    // Exit 2 means the command was refused before reaching the DVR: a missing log kind, an unknown
    // kind word, or an unknown DVR name.
    EXPECT_EQ(run({QStringLiteral("backup"), QStringLiteral("Gate")}), 2);
    EXPECT_EQ(run({QStringLiteral("backup"), QStringLiteral("Gate"), QStringLiteral("audit")}), 2);
    EXPECT_EQ(run({QStringLiteral("backup"), QStringLiteral("Nowhere"), QStringLiteral("system")}), 2);
    EXPECT_TRUE(errors.contains(QStringLiteral("Nowhere")));
    simulator->dvr(0).faults().logStatus = 1;
    // "gate" in lower case still finds the DVR, as exit 1 shows: the DVR itself refused the log
    // request.
    EXPECT_EQ(run({QStringLiteral("backup"), QStringLiteral("gate"), QStringLiteral("system")}), 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("refused"))) << errors.toStdString();
    // A failed login also gives exit 1, and neither refusal stores anything.
    simulator->dvr(0).faults().loginStatus = 0x0101;
    EXPECT_EQ(run({QStringLiteral("backup"), QStringLiteral("Gate"), QStringLiteral("system")}), 1);
    EXPECT_TRUE(storedRows(0, LogKind::System).empty());
}

} // namespace
} // namespace kestrel::logs::test
