// The program itself, run as a user would: headless start, second start, stop by signal.
#include "core/Clock.h"
#include "files/SyntheticRecording.h"
#include "store/DatabaseFiles.h"
#include "store/Records.h"
#include "store/Schema.h"
#include "store/Table.h"
#include "support/JetFixtures.h"
#include "support/Sandbox.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QProcess>

#include <csignal>
#include <map>
#include <memory>

namespace kestrel {
namespace {

// Every test runs the built executable, whose path comes from the KESTRELPRO2_BINARY macro, as
// separate processes, with --data-dir pointing at a directory inside the sandbox.
class ProgramRunTest : public test::Sandbox
{
protected:
    // Passed to every child process with --data-dir; the program is expected to create it on
    // demand, and one test checks that a command on a plain file does not.
    QString dataDir() const { return path("data"); }
    /// The lasting files: a rollback journal comes and goes with each write of the running instance.
    QStringList dataFiles() const
    {
        // Sorted by name, so two listings taken at different moments compare equal with ==
        // whenever the same files are present.
        QStringList names = QDir(dataDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
        names.removeIf([](const QString &n) { return n.endsWith(QLatin1String("-journal")); });
        return names;
    }
    /// The bytes of each lasting file but the configuration's working copy, which every
    /// configuration command makes afresh.
    std::map<QString, QByteArray> dataContents() const
    {
        std::map<QString, QByteArray> contents;
        for (const QString &name : dataFiles()) {
            // startsWith rather than equality, so any file whose name merely begins with this
            // string is skipped too.
            if (name.startsWith(QLatin1String("KESTRELDVRBK.MDB")))
                continue;
            QFile f(QDir(dataDir()).filePath(name));
            // A file that cannot be opened is left out of the map instead of failing the test, so
            // comparisons cover only readable files.
            if (f.open(QIODevice::ReadOnly))
                contents[name] = f.readAll();
        }
        return contents;
    }
    /// A command of the program on the test's directory, in a process of its own, ended normally;
    /// its exit code, and its output and errors in `output`.
    int command(const QStringList &args, QByteArray *output)
    {
        QProcess p;
        // --data-dir always comes before the caller's arguments.
        p.start(QStringLiteral(KESTRELPRO2_BINARY), QStringList { QStringLiteral("--data-dir"), dataDir() } + args);
        // A command still running after 60 seconds fails the expectation but is not killed here;
        // whatever output it produced so far is still collected.
        EXPECT_TRUE(p.waitForFinished(60000));
        *output = p.readAllStandardOutput() + p.readAllStandardError();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit)
            << args.join(u' ').toStdString() << ": " << output->toStdString();
        // -1 stands for a crash or kill, so no expected exit code can match an abnormal end.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
};

TEST_F(ProgramRunTest, HeadlessRunsUntilSignalledAndASecondStartTouchesNothing)
{
    QProcess first;
    first.start(
        QStringLiteral(KESTRELPRO2_BINARY), { QStringLiteral("--data-dir"), dataDir(), QStringLiteral("--headless") });
    // waitForStarted only confirms the launch; readiness is judged by the start line in standard
    // output below.
    ASSERT_TRUE(first.waitForStarted());
    QByteArray output;
    ASSERT_TRUE(test::waitFor(
        [&] {
            // Appended on each poll because readAllStandardOutput drains the buffer; the exit-line
            // check further down adds to the same buffer, so both lines are searched in one place.
            output += first.readAllStandardOutput();
            return output.contains("ND_I____ KestrelPRO2 start");
        },
        std::chrono::seconds(30)))
        << output.toStdString();

    // Taken while the first instance runs: the second start must exit 0 and leave the listing
    // unchanged, journal files aside.
    const QStringList before = dataFiles();
    QProcess second;
    second.start(
        QStringLiteral(KESTRELPRO2_BINARY), { QStringLiteral("--data-dir"), dataDir(), QStringLiteral("--headless") });
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(dataFiles(), before);

    ::kill(static_cast<pid_t>(first.processId()), SIGINT);
    // A zero exit code with NormalExit after SIGINT shows the signal ends the program in an
    // orderly way rather than killing it.
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    output += first.readAllStandardOutput();
    EXPECT_TRUE(output.contains("ND_U____ KestrelPRO2 exit")) << output.toStdString();

    // Opened only after the first instance has exited, so the program log is read with no running
    // writer.
    store::DatabaseFiles files(core::ProgramDirectory::at(dataDir()), settings(), core::SystemClock::instance());
    // Exactly two rows are expected after one full run plus one refused second start.
    EXPECT_EQ(store::countRows(files.openProgramLog(), store::schema::ProgramLog), 2);
}

TEST_F(ProgramRunTest, ImportCommandsThroughTheProgramAndNoLogImportWhileItRuns)
{
    // Both fixtures are copied next to the data directory, not into it, so the import commands
    // read them from outside.
    const QString dvrFile = test::copyJetFixture(QStringLiteral("DBDVR.MDB"), path("DBDVR.MDB"));
    const QString logFile = test::copyJetFixture(QStringLiteral("OldKestrelLog_0A1B2C.MDB"), path("old.MDB"));
    // Unlike the fixture's command(), this one does not check the exit status and takes the output
    // pointer as optional.
    const auto command = [this](const QStringList &args, QByteArray *output = nullptr) {
        QProcess p;
        p.start(QStringLiteral(KESTRELPRO2_BINARY), QStringList { QStringLiteral("--data-dir"), dataDir() } + args);
        EXPECT_TRUE(p.waitForFinished(60000));
        if (output)
            *output = p.readAllStandardOutput() + p.readAllStandardError();
        return p.exitCode();
    };
    // This instance holds the data directory while the first log import is attempted.
    QProcess headless;
    headless.start(
        QStringLiteral(KESTRELPRO2_BINARY), { QStringLiteral("--data-dir"), dataDir(), QStringLiteral("--headless") });
    ASSERT_TRUE(headless.waitForStarted());
    QByteArray log;
    ASSERT_TRUE(test::waitFor(
        [&] {
            log += headless.readAllStandardOutput();
            return log.contains("ND_I____ KestrelPRO2 start");
        },
        std::chrono::seconds(30)))
        << log.toStdString();
    // Whatever the DVR: the running program's log jobs may write into its log database.
    QByteArray output;
    // While the headless instance runs, a log import must be refused with exit code 1.
    EXPECT_EQ(command({ QStringLiteral("import"), QStringLiteral("log"), QStringLiteral("0"), QStringLiteral("old"),
                          logFile },
                  &output),
        1);
    EXPECT_TRUE(output.contains("backs up the DVRs' logs itself; close it first")) << output.toStdString();
    ::kill(static_cast<pid_t>(headless.processId()), SIGINT);
    // After the instance has exited, the same commands below are expected to succeed.
    ASSERT_TRUE(headless.waitForFinished(30000));

    // INDEX 0 of the imported directory, "Reception", has the MAC6 1A2B3C.
    ASSERT_EQ(command({ QStringLiteral("import"), QStringLiteral("dvrs"), QStringLiteral("old"), dvrFile }, &output), 0)
        << output.toStdString();
    // Four DVRs come out of the copied DVR fixture; the log import that follows needs index 0
    // among them.
    EXPECT_TRUE(output.contains("4 DVRs imported")) << output.toStdString();
    EXPECT_EQ(command({ QStringLiteral("import"), QStringLiteral("log"), QStringLiteral("0"), QStringLiteral("old"),
                          logFile },
                  &output),
        0)
        << output.toStdString();
    EXPECT_TRUE(output.contains("Reception: 120 system and 80 event log rows imported")) << output.toStdString();
    // import tapes with no further arguments expects exit code 2, the same code an unknown command
    // gets.
    EXPECT_EQ(command({ QStringLiteral("import"), QStringLiteral("tapes") }, &output), 2);
}

TEST_F(ProgramRunTest, DamagedImportFilesEndWithAMessageAndChangeNothing)
{
    // A program directory with a DVR that has logged in and a log database to lose, made here:
    // only the damaged files go through the commands.
    ASSERT_TRUE(QDir().mkpath(dataDir()));
    // Held by unique_ptr so the object, and with it its connections, can be dropped before any
    // child process opens the databases.
    auto files = std::make_unique<store::DatabaseFiles>(
        core::ProgramDirectory::at(dataDir()), settings(), core::SystemClock::instance());
    ASSERT_TRUE(files->prepareDvrDatabase());
    ASSERT_TRUE(files->prepareProgramLog());
    ASSERT_TRUE(files->prepareFileCatalogue());
    store::DvrRow dvr;
    dvr.index = 0;
    dvr.name = QStringLiteral("Reception");
    dvr.ip = QStringLiteral("10.0.0.9");
    // The MAC also names the DVR's log database, checked below as 1A2B3C.MDB.
    dvr.mac = QStringLiteral("1A2B3C");
    {
        store::Database db = files->openDvr();
        ASSERT_TRUE(store::appendRow(db, store::DvrRow::schema(), dvr));
    }
    // Prepared after the DVR row is appended, keyed by the same MAC.
    ASSERT_TRUE(files->prepareDvrLog(dvr.mac));
    {
        store::DvrLogRow entry;
        entry.level = 0x1000;
        entry.type = 0x101;
        entry.date = QDate(2024, 5, 6);
        entry.time = QTime(7, 8, 9);
        entry.data = QStringLiteral("downloaded before");
        store::Database db = files->openDvrLog(dvr.mac);
        // One system log row gives the log database content that a damaged import could overwrite
        // or lose.
        ASSERT_TRUE(store::appendRow(db, store::schema::systemLog(), entry));
    }
    files.reset(); // and with it every connection it kept
    QByteArray output;
    // Taken after every connection is closed, so the bytes on disk are settled.
    const std::map<QString, QByteArray> before = dataContents();
    // Makes sure the DVR's log database is part of the snapshot, so the comparison below covers
    // it.
    ASSERT_TRUE(before.count(QStringLiteral("1A2B3C.MDB")));

    struct Case
    {
        const char *what;
        QStringList args;
    };
    // One damaged DVR database and one damaged log database, each built by a fixture helper inside
    // the sandbox.
    const Case cases[] = {
        // libmdb crashes on this file's table definition.
        { "a DVR database with a broken index count",
            { QStringLiteral("import"), QStringLiteral("dvrs"), QStringLiteral("old"),
                test::dvrFileWithBrokenIndexCount(path("broken.MDB")) } },
        // The count once became an allocation that ended the program.
        { "a log database counting 0xFFFFFFFF rows",
            { QStringLiteral("import"), QStringLiteral("log"), QStringLiteral("0"), QStringLiteral("marrow"),
                test::logFileWithHugeRowCount(path("rows.MDB")) } },
    };
    // Every case is compared with the same snapshot, so a change left behind by the first case
    // also fails the second.
    for (const Case &c : cases) {
        EXPECT_EQ(command(c.args, &output), 1) << c.what;
        EXPECT_TRUE(output.contains("Database open error!")) << c.what << ": " << output.toStdString();
        EXPECT_TRUE(output.contains("(the database is damaged or cut short)"))
            << c.what << ": " << output.toStdString();
        // Byte-for-byte comparison of every lasting file except the skipped working copy.
        EXPECT_TRUE(dataContents() == before) << c.what;
    }
}

TEST_F(ProgramRunTest, AnUnusableDataDirectoryEndsWithAMessageAndNonZeroExit)
{
    // A regular file at the data directory's path, so the program cannot use it as a directory.
    QFile blocker(dataDir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcess p;
    p.start(
        QStringLiteral(KESTRELPRO2_BINARY), { QStringLiteral("--data-dir"), dataDir(), QStringLiteral("--headless") });
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_NE(p.exitCode(), 0);
    // Only the message prefix on standard error is checked, not its wording.
    EXPECT_TRUE(p.readAllStandardError().contains("kestrelpro2:"));
}

TEST_F(ProgramRunTest, VersionAndHelp)
{
    QProcess p;
    // No --data-dir: --version and --help are expected to work without one.
    p.start(QStringLiteral(KESTRELPRO2_BINARY), { QStringLiteral("--version") });
    ASSERT_TRUE(p.waitForFinished(30000));
    // trimmed drops the line ending around the version string.
    EXPECT_EQ(p.readAllStandardOutput().trimmed(), QByteArray("KestrelPRO2 2.0.3(Build 5)"));
    // The same QProcess is started again after the first run has finished.
    p.start(QStringLiteral(KESTRELPRO2_BINARY), { QStringLiteral("--help") });
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_TRUE(p.readAllStandardOutput().contains("--headless"));
    // The exit code is checked for --help only.
    EXPECT_EQ(p.exitCode(), 0);
}

TEST_F(ProgramRunTest, RecordingCommandsReachTheRecordingTools)
{
    files::RecordingShape shape;
    shape.channels = 4;
    shape.approximateSize = 1 << 20;
    // The number and string are passed to the recording as given; four channels and about 1 MiB of
    // data.
    const files::SyntheticRecording recording(7, QStringLiteral("070301120000001"), shape);
    QString error;
    ASSERT_TRUE(recording.writeTo(path("rec.lk3"), &error)) << error.toStdString();

    QProcess p;
    p.start(QStringLiteral(KESTRELPRO2_BINARY),
        { QStringLiteral("--data-dir"), dataDir(), QStringLiteral("recording"), QStringLiteral("info"), path("rec.lk3"),
            QStringLiteral("--json") });
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // --json makes the output start with a JSON object.
    EXPECT_TRUE(p.readAllStandardOutput().trimmed().startsWith('{'));
    EXPECT_FALSE(QDir(dataDir()).exists()) << "a command on a file does not create the program directory";

    QFile broken(path("broken.lk3"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // 600 zero bytes, which the recording tools must reject with the message below and a non-zero
    // exit.
    broken.write(QByteArray(600, '\0'));
    broken.close();
    // Run without --data-dir, like a plain file command.
    p.start(QStringLiteral(KESTRELPRO2_BINARY),
        { QStringLiteral("recording"), QStringLiteral("info"), path("broken.lk3") });
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE((p.readAllStandardOutput() + p.readAllStandardError()).contains("Failure the file index!"));

    p.start(QStringLiteral(KESTRELPRO2_BINARY), { QStringLiteral("no-such-command") });
    ASSERT_TRUE(p.waitForFinished(30000));
    // An unknown command expects exit code 2.
    EXPECT_EQ(p.exitCode(), 2);
}

} // namespace
} // namespace kestrel
