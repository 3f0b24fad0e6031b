/*
 * Drives the DVR administration commands in process against real database files in a sandbox, then
 * checks the live DVR directory, the program log and the DVR file's bytes. CsvHost builds the
 * databases in its constructor and wires a Context with a fake clock, no mounted volumes and a
 * password prompt that counts each request. Each command goes through run, which clears the
 * captured output and error text first, so every check reads only the last command's output. The
 * parseCsv and csvLine tests check record line numbers, quoting and error texts. Refused imports
 * must leave the DVR file's hash and the log row count unchanged.
 */
#include "directory/DvrDirectory.h"
#include "directory/SettingWords.h"
#include "directory/admin/AdminCommands.h"
#include "directory/admin/CsvText.h"
#include "lang/StringTable.h"
#include "logs/CurrentOperator.h"
#include "logs/ProgramLog.h"
#include "store/DatabaseFiles.h"
#include "store/Table.h"
#include "support/FakeClock.h"
#include "support/Sandbox.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace kestrel::directory {
namespace {

/// A program directory with its databases and the administration commands on it.
class CsvHost
{
public:
    // The clock member is declared before files, so it is already constructed when it is handed to
    // files here; moving it below files would pass an unconstructed clock.
    CsvHost(const core::ProgramDirectory &dir, const core::Settings &settings)
        : files(dir, settings, clock)
    {
        // Each prepare step runs before any command, because the commands and logRowCount open
        // these databases directly.
        EXPECT_TRUE(files.prepareDvrDatabase());
        EXPECT_TRUE(files.prepareProgramLog());
        EXPECT_TRUE(files.prepareFileCatalogue());
        // The prompt answers with whatever password holds at the time, so a test can change it
        // between commands. It reports failure when that text is empty, and passwordAsked counts
        // every request, including failed ones.
        ctx.password = [this](QString *p) {
            ++passwordAsked;
            *p = password;
            return !password.isEmpty();
        };
        // No mounted volumes, so any command that lists volumes sees an empty list.
        ctx.volumes = [] { return std::vector<backup::DiskTable::MountedVolume> {}; };
    }

    // Takes any command with the shared signature, such as runDvrCommand or runDiskCommand, and
    // returns its exit code. The output is 0 on success and 2 on a refused input in these tests.
    int run(int (*command)(const QStringList &, Context &, QTextStream &, QTextStream &), const QStringList &args)
    {
        // Clearing first means out and err hold only this command's text. The QTextStreams flush
        // into them when they are destroyed at return.
        out.clear();
        err.clear();
        QTextStream o(&out), e(&err);
        return command(args, ctx, o, e);
    }
    int dvr(const QStringList &args) { return run(runDvrCommand, args); }

    // Opens the program log afresh and counts rows by selecting all of them, so rows written by
    // earlier commands are seen.
    std::size_t logRowCount()
    {
        store::Database db = files.openProgramLog();
        return store::selectRows<store::ProgramLogRow>(db, store::ProgramLogRow::schema()).size();
    }
    // A SHA-256 of the whole DVR file, used to prove that a refused command wrote nothing. If the
    // file cannot be opened, readAll gives empty bytes and the hash is the hash of nothing.
    QByteArray dvrFileHash() const
    {
        QFile f(files.dvrPath());
        f.open(QIODevice::ReadOnly);
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }

    test::FakeClock clock;
    store::DatabaseFiles files;
    lang::StringTable texts;
    logs::CurrentOperator op;
    logs::ProgramLog log { files, clock, op };
    Context ctx { files, texts, log, clock, {}, {}, {}, {} };
    QString password = QStringLiteral("s3cret");
    int passwordAsked = 0;
    QString out, err;
    // Reads the live target, the same rows that import-csv, add and the disk commands change.
    DvrDirectory live { files, DvrDirectory::Target::Live, texts };
};

class DvrCsvTest : public test::Sandbox
{
protected:
    // A QFile opened WriteOnly is truncated, so reusing a name such as "bad.csv" replaces the
    // earlier content. Returns the sandbox path to pass on the command line.
    QString writeFile(const char *name, const QByteArray &bytes)
    {
        const QString p = path(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return p;
    }
    // A member is initialised after the Sandbox base, so dir() and settings() are ready when the
    // host is built.
    CsvHost host { dir(), settings() };
};

TEST(CsvTextTest, RecordsFieldsAndTheirLines)
{
    struct Case
    {
        const char *text;
        // Each record is its starting line number, counted from 1, and its fields in order.
        std::vector<std::pair<int, std::vector<const char *>>> records;
    };
    const Case cases[] = {
        { "a,b\n1,2\n", { { 1, { "a", "b" } }, { 2, { "1", "2" } } } },
        { "a,b\r\n1,2", { { 1, { "a", "b" } }, { 2, { "1", "2" } } } },
        { "\xEF\xBB\xBFname\n\n\nx\n", { { 1, { "name" } }, { 4, { "x" } } } },
        { "\"a,b\",\"say \"\"hi\"\"\"\n", { { 1, { "a,b", "say \"hi\"" } } } },
        { "\"two\nlines\",x\ny,\n", { { 1, { "two\nlines", "x" } }, { 3, { "y", "" } } } },
        { ",,\n", { { 1, { "", "", "" } } } },
        { "\"\"\n", { { 1, { "" } } } },
    };
    for (const Case &c : cases) {
        QString error;
        const auto records = admin::parseCsv(QString::fromUtf8(c.text), &error);
        EXPECT_TRUE(error.isEmpty()) << c.text << ": " << error.toStdString();
        // ASSERT rather than EXPECT, so the loop below never indexes past the shorter list.
        ASSERT_EQ(records.size(), c.records.size()) << c.text;
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].line, c.records[i].first) << c.text;
            QStringList expected;
            for (const char *field : c.records[i].second)
                expected << QString::fromUtf8(field);
            EXPECT_EQ(records[i].fields, expected) << c.text;
        }
    }
    // A bad record makes parseCsv return no records at all, and the message names the line on
    // which that record begins.
    for (const auto &[text, message] : { std::pair { "a\n\"open,b\n", "line 2: a quote is not closed" },
             std::pair { "a\n\"x\"y,b\n", "line 2: text after a closing quote" } }) {
        QString error;
        EXPECT_TRUE(admin::parseCsv(QString::fromUtf8(text), &error).empty());
        EXPECT_EQ(error, QString::fromUtf8(message));
    }
    // What csvLine writes, parseCsv reads back.
    const QStringList awkward = { QStringLiteral("Süd \"Tor\", 3"), QStringLiteral(" lead"), QStringLiteral("a\nb"),
        QString(), QStringLiteral("plain") };
    QString error;
    const auto back = admin::parseCsv(admin::csvLine(awkward) + u'\n', &error);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.front().fields, awkward);
}

TEST_F(DvrCsvTest, AGoodFileAddsEveryDvrWithQuotesAndUnicodeInNames)
{
    // Row one has an empty port, password and range, and quoted names and weekdays. Row two gives
    // its own port and password. Row three is a host name with everything optional empty.
    const QString file = writeFile("dvrs.csv",
        "name,group,address,port,user,password,backup,weekdays,buffer\n"
        "\"Tor \"\"Süd\"\", Halle 3\",Zweigstelle Köln,10.0.0.7,,admin,,Manual,"
        "\"Sunday,Tuesday\",50 KBytes\n"
        "東京 入口,Zweigstelle Köln,10.0.0.8,2711,admin,own1,,,\n"
        "Dock,Yard,localhost,,admin,,,,\n");
    ASSERT_EQ(host.dvr({ QStringLiteral("import-csv"), file }), 0) << host.err.toStdString();
    EXPECT_TRUE(host.out.endsWith(QStringLiteral("3 added, 0 updated, 0 unchanged\n"))) << host.out.toStdString();
    // Two rows leave the password empty, yet the prompt is asked once and its answer goes to both.
    EXPECT_EQ(host.passwordAsked, 1); // once for the whole file

    const auto all = host.live.all();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].name, QStringLiteral("Tor \"Süd\", Halle 3"));
    EXPECT_EQ(all[0].group, QStringLiteral("Zweigstelle Köln"));
    EXPECT_EQ(all[0].pwd, QStringLiteral("s3cret"));
    // The port left empty in the file becomes 2710.
    EXPECT_EQ(all[0].port, 2710);
    EXPECT_EQ(words::bits(all[0].backup), 0x3C0A0000u); // Manual, Sunday and Tuesday, as `dvr add` makes it
    EXPECT_EQ(words::blockSizeIndex(words::bits(all[0].config)), 3);
    EXPECT_EQ(all[1].name, QStringLiteral("東京 入口"));
    EXPECT_EQ(all[1].pwd, QStringLiteral("own1"));
    EXPECT_EQ(all[1].port, 2711);
    EXPECT_EQ(all[2].ip, QStringLiteral("localhost"));
    // The log grows by exactly the number of DVRs added.
    EXPECT_EQ(host.logRowCount(), 3u); // one "NEW DVR" entry each
}

TEST_F(DvrCsvTest, OneBadLineWritesNothingAndNamesTheLineAndColumn)
{
    // Gate is added first, so the file can clash with a DVR that already exists as well as with
    // its own rows.
    ASSERT_EQ(host.dvr(QStringList { QStringLiteral("add"), QStringLiteral("Gate"), QStringLiteral("--group"),
                  QStringLiteral("Yard"), QStringLiteral("--address"), QStringLiteral("10.0.0.1"),
                  QStringLiteral("--user"), QStringLiteral("admin") }),
        0)
        << host.err.toStdString();
    const QByteArray header = "name,group,address,user,password,backup,port\n";
    const QByteArray good = "A1,Yard,10.0.1.1,admin,pw,,\nA2,Yard,10.0.1.2,admin,pw,,\n";
    struct Case
    {
        QByteArray body; // after the header and two good lines
        const char *expect; // the start of the error text
    };
    const Case cases[] = {
        { "A3,Yard,10.0.1.1,admin,pw,,\n",
            "line 4: column address: Not allowed setup: IP Address/Host Name\n\n10.0.1.1" },
        { "A3,Yard,10.0.0.1,admin,pw,,\n", "line 4: column address: Not allowed setup" }, // Gate's address
        { "a1,Yard,10.0.1.2,admin,pw,,\n", "line 4: column address: Not allowed setup" }, // update of A1: A2's address
        { "A3,Yard,bad host!,admin,pw,,\n", "line 4: column address: Not allowed setup" },
        { "Yard,Other,10.0.1.3,admin,pw,,\n", "line 4: column name: Not allowed setup: Name" }, // a group's name
        { "A3,Yard,10.0.1.3,administrator,pw,,\n", "line 4: column user: Not allowed setup: Login ID" },
        { "A3,Yard,10.0.1.3,admin,toolongpw,,\n", "line 4: column password: Not allowed setup: Password" },
        { "A3,Yard,10.0.1.3,admin,pw,,70000\n", "line 4: column port: Not allowed setup: Port" },
        { "A3,Yard,10.0.1.3,admin,pw,Sometimes,\n", "line 4: column backup takes one of: Automatic, Manual" },
        { "A3,,10.0.1.3,admin,pw,,\n", "line 4: column group: Not allowed setup" },
        { "A3,Yard,10.0.1.3\n", "line 4: 3 fields, the header has 7" },
        { ",Yard,10.0.1.3,admin,pw,,\n", "line 4: column name is empty" },
        { "\"A3\nB\",Yard,10.0.1.3,admin,pw,,\nA4,Yard,10.0.1.3,admin,pw,,\n", "line 6: column address" },
    };
    // Taken once before the loop, so every refused case must leave the same bytes and row count as
    // the start.
    const QByteArray before = host.dvrFileHash();
    const std::size_t logRows = host.logRowCount();
    for (const Case &c : cases) {
        const QString file = writeFile("bad.csv", header + good + c.body);
        EXPECT_EQ(host.dvr({ QStringLiteral("import-csv"), file }), 2) << c.body.constData();
        EXPECT_TRUE(host.err.startsWith(QString::fromUtf8(c.expect)))
            << c.body.constData() << " → " << host.err.toStdString();
        EXPECT_TRUE(host.err.contains(QStringLiteral("nothing was changed"))) << host.err.toStdString();
        EXPECT_EQ(host.dvrFileHash(), before) << c.body.constData();
        EXPECT_EQ(host.logRowCount(), logRows) << c.body.constData();
    }
    // Wrong headers are refused before anything is read.
    for (const auto &[text, expect] : { std::pair { "name,colour\nA,red\n", "line 1: unknown column \"colour\"" },
             std::pair { "group,address\nYard,10.0.0.9\n", "line 1: no column name" },
             std::pair { "name,Name\nA,B\n", "line 1: column name twice" } }) {
        EXPECT_EQ(host.dvr({ QStringLiteral("import-csv"), writeFile("bad.csv", text) }), 2);
        EXPECT_TRUE(host.err.startsWith(QString::fromUtf8(expect))) << host.err.toStdString();
    }
    // Only Gate is left: no case, neither good lines nor header cases, added anything.
    EXPECT_EQ(host.live.all().size(), 1u);
}

TEST_F(DvrCsvTest, AMacIsSixHexadecimalDigitsOrNothing)
{
    const struct
    {
        const char *mac; // as the file holds it
        const char *stored; // nullptr: the file is refused
    } cases[] = {
        { "0a1b2c", "0A1B2C" },
        { "", "000000" },
        { "\"0A1B2C\n\"", nullptr }, // a line feed after six good digits
        { "\"0A1B2C\r\n\"", nullptr },
        { "0A1B2G", nullptr },
        { "0A1B2C0", nullptr },
        { "../x", nullptr },
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mac);
        // Every case gets its own name, M0, M1 and so on, and its own address 10.0.2.n, with n
        // already incremented, so no case clashes with a DVR an earlier case added.
        const QString name = QStringLiteral("M%1").arg(n++);
        const QString file = writeFile("mac.csv",
            "name,group,address,user,password,mac\n" + name.toUtf8() + ",Yard,10.0.2." + QByteArray::number(n)
                + ",admin,pw," + c.mac + "\n");
        const int code = host.dvr({ QStringLiteral("import-csv"), file });
        const auto all = host.live.all();
        // The DVR is looked up by name, so a refused case must not have added it, and a good one
        // must have stored the expected text.
        const auto it = std::find_if(all.begin(), all.end(), [&](const store::DvrRow &r) { return r.name == name; });
        if (c.stored) {
            EXPECT_EQ(code, 0) << host.err.toStdString();
            ASSERT_NE(it, all.end());
            EXPECT_EQ(it->mac.toStdString(), c.stored);
        } else {
            EXPECT_EQ(code, 2);
            EXPECT_TRUE(host.err.startsWith(QStringLiteral("line 2: column mac takes six hexadecimal digits")))
                << host.err.toStdString();
            EXPECT_EQ(it, all.end());
        }
    }
}

TEST_F(DvrCsvTest, ExistingDvrsAreUpdatedByNameAndKeepWhatTheFileLeavesEmpty)
{
    ASSERT_EQ(host.dvr({ QStringLiteral("import-csv"),
                  writeFile("first.csv",
                      "name,group,address,user,description\n"
                      "Gate,Yard,10.0.0.1,admin,front\nDock,Yard,10.0.0.2,admin,back\n") }),
        0)
        << host.err.toStdString();
    // A different answer, so the new DVR gets it while the updated Gate still shows the first
    // password.
    host.password = QStringLiteral("other");
    // "GATE" is Gate (names compare without regard to case): a new address and group, the rest kept.
    ASSERT_EQ(host.dvr({ QStringLiteral("import-csv"),
                  writeFile("second.csv",
                      "name,group,address,user,description,file-type\n"
                      "GATE,Depot,10.0.0.11,,,\nDock,,,,,\nKiosk,Depot,10.0.0.3,admin,,Executable\n") }),
        0)
        << host.err.toStdString();
    EXPECT_TRUE(host.out.endsWith(QStringLiteral("1 added, 1 updated, 1 unchanged\n"))) << host.out.toStdString();
    const auto gate = host.live.findByName(QStringLiteral("gate"));
    ASSERT_TRUE(gate);
    // Gate keeps its index 0 but takes the spelling of its name from the file.
    EXPECT_EQ(gate->index, 0);
    EXPECT_EQ(gate->name, QStringLiteral("GATE"));
    EXPECT_EQ(gate->group, QStringLiteral("Depot"));
    EXPECT_EQ(gate->ip, QStringLiteral("10.0.0.11"));
    EXPECT_EQ(gate->desc, QStringLiteral("front"));
    EXPECT_EQ(gate->pwd, QStringLiteral("s3cret")); // an update without a password keeps it
    const auto kiosk = host.live.findByName(QStringLiteral("Kiosk"));
    ASSERT_TRUE(kiosk);
    EXPECT_EQ(kiosk->pwd, QStringLiteral("other"));
    // Kiosk takes index 2, after Gate at 0 and Dock at 1.
    EXPECT_EQ(kiosk->index, 2);
}

TEST_F(DvrCsvTest, AnExportImportsIntoAnotherDirectoryAsTheSameDvrs)
{
    // Fills every column the import takes on one row, and leaves most of them empty on a second
    // row, so the export has to write both set and default values.
    ASSERT_EQ(host.dvr({ QStringLiteral("import-csv"),
                  writeFile("first.csv",
                      "name,group,address,port,user,mac,description,backup,range,date,weekdays,file,"
                      "file-delete,file-type,auto-login,log-backup,buffer\n"
                      "\"Tor, Süd\",Köln,10.0.0.1,2711,admin,0a1b2c,\"said \"\"hi\"\"\",Manual,,2026-03-01,"
                      "\"Monday,Friday\",Event Record,Manual,Executable,No,Manual,128 KBytes\n"
                      "Dock,Yard,localhost,,admin,,,,1 Week,,,,,,,,\n") }),
        0)
        << host.err.toStdString();
    const QString exported = path("export.csv");
    ASSERT_EQ(host.dvr({ QStringLiteral("export-csv"), exported }), 0) << host.err.toStdString();
    // The output says passwords are left out of the export.
    EXPECT_TRUE(host.out.contains(QStringLiteral("without passwords")));

    // Into the same directory: nothing changes.
    ASSERT_EQ(host.dvr({ QStringLiteral("import-csv"), exported }), 0) << host.err.toStdString();
    // Re-reading the export into the same directory finds both rows equal to what is stored.
    EXPECT_TRUE(host.out.endsWith(QStringLiteral("0 added, 0 updated, 2 unchanged\n"))) << host.out.toStdString();

    // Into a fresh directory: the same records, with the password given there.
    QTemporaryDir otherDir;
    const core::ProgramDirectory other = core::ProgramDirectory::at(otherDir.path());
    CsvHost second(other, settings());
    // The export has no passwords, so the second host's prompt supplies one. It answers with the
    // same default as the first host, which is why the full values() lists below can match.
    ASSERT_EQ(second.dvr({ QStringLiteral("import-csv"), exported }), 0) << second.err.toStdString();
    const auto a = host.live.all(), b = second.live.all();
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        store::DvrRow x = a[i], y = b[i];
        EXPECT_EQ(x.values(), y.values()) << x.name.toStdString();
    }
    EXPECT_EQ(a[0].desc, QStringLiteral("said \"hi\""));
    EXPECT_EQ(a[0].mac, QStringLiteral("0A1B2C"));
    EXPECT_EQ(a[0].time.date(), QDate(2026, 3, 1));

    QString stdoutText;
    // The path "-" sends the CSV to the command's output stream instead of a file.
    ASSERT_EQ(host.dvr({ QStringLiteral("export-csv"), QStringLiteral("-") }), 0);
    EXPECT_TRUE(host.out.contains(QStringLiteral("\"Tor, Süd\",Köln,10.0.0.1,2711,admin,0A1B2C")))
        << host.out.toStdString();
}

TEST_F(DvrCsvTest, OneDiskIsAssignedToManyDvrsAllOrNone)
{
    // A, B and C are imported in that order and take indexes 0, 1 and 2.
    ASSERT_EQ(host.dvr({ QStringLiteral("import-csv"),
                  writeFile("dvrs.csv",
                      "name,group,address,user\nA,Yard,10.0.0.1,admin\n"
                      "B,Yard,10.0.0.2,admin\nC,Yard,10.0.0.3,admin\n") }),
        0);
    const QString folder = path("backups");
    QDir().mkpath(folder);
    // The new folder is registered as a disk. The outputs below show it was given the letter C.
    ASSERT_EQ(host.run(runDiskCommand, { QStringLiteral("add"), folder }), 0) << host.err.toStdString();
    const QByteArray before = host.dvrFileHash();
    // One unknown DVR name refuses the whole assignment: A and B get nothing, and the DVR file
    // keeps its bytes.
    ASSERT_EQ(host.run(runDiskCommand,
                  { QStringLiteral("assign"), QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("nobody"),
                      QStringLiteral("B") }),
        2);
    EXPECT_TRUE(host.err.startsWith(QStringLiteral("no DVR \"nobody\"; nothing was changed")))
        << host.err.toStdString();
    EXPECT_EQ(host.dvrFileHash(), before);
    const std::size_t logRows = host.logRowCount();
    // "2" names the DVR at index 2, which is C, as the output shows. Each DVR is reported with its
    // disks, and each gets its own log entry.
    ASSERT_EQ(host.run(runDiskCommand,
                  { QStringLiteral("assign"), QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("2") }),
        0)
        << host.err.toStdString();
    EXPECT_EQ(host.out, QStringLiteral("A: disks C\nC: disks C\n"));
    EXPECT_EQ(host.logRowCount(), logRows + 2); // a "Set backup disk" entry each
    EXPECT_EQ(host.live.dvrsOfDisk(u'C').size(), 2u);
    // The lower-case "c" names disk C. B never had the disk, and that does not stop the command
    // from succeeding.
    ASSERT_EQ(host.run(runDiskCommand,
                  { QStringLiteral("unassign"), QStringLiteral("c"), QStringLiteral("A"), QStringLiteral("B"),
                      QStringLiteral("C") }),
        0);
    EXPECT_TRUE(host.live.dvrsOfDisk(u'C').empty());
}

} // namespace
} // namespace kestrel::directory
