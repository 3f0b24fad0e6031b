// The program's main job end to end: kestrelpro2 registers a simulated DVR and a backup folder,
// then runs headless, backs up every finished recording byte for byte and the DVR's logs, and
// stops cleanly on SIGINT.
#include "core/Clock.h"
#include "files/SyntheticRecording.h"
#include "dvr/protocol/Command.h"
#include "sim/RequestLog.h"
#include "store/DatabaseFiles.h"
#include "store/Records.h"
#include "store/Table.h"

#include "HeadlessFixture.h"

namespace kestrel {
namespace {

// Adds nothing of its own; the simulator and the run, startHeadless, stopHeadless and registerGate
// helpers come from HeadlessFixture.
class HeadlessBackupTest : public test::HeadlessFixture
{
};

TEST_F(HeadlessBackupTest, BacksUpEveryFinishedRecordingAndTheLogsThenStopsOnSigint)
{
    QByteArray out;
    ASSERT_NO_FATAL_FAILURE(registerGate());

    QProcess headless;
    startHeadless(headless);
    QByteArray log;
    const auto finished = simulator->dvr(0).files();
    // Only files that are not of kind Recording count, since the one still being recorded is not
    // backed up.
    int expected = 0;
    for (const auto &f : finished)
        expected += f.kind == sim::SimFile::Recording ? 0 : 1;
    // Output is collected on every poll. The wait ends when one "Backup OK" per finished file has
    // appeared and the DVR's own log database, named after its MAC, exists.
    ASSERT_TRUE(test::waitFor([&] {
        log += headless.readAllStandardOutput();
        return log.count("Backup OK") == expected && QFile::exists(path("data/0A1B2C.MDB"));
    }, std::chrono::seconds(60))) << log.toStdString();
    // The log backup queue serves its requests on its own ten-second beat.
    store::DatabaseFiles files(core::ProgramDirectory::at(path("data")), settings(), core::SystemClock::instance());
    EXPECT_TRUE(test::waitFor([&] {
        return store::countRows(files.openDvrLog(QStringLiteral("0A1B2C")), store::schema::SystemLog) > 0
            && store::countRows(files.openDvrLog(QStringLiteral("0A1B2C")), store::schema::EventLog) > 0;
    }, std::chrono::seconds(60)));
    // With no signal given, the fixture sends SIGINT.
    ASSERT_NO_FATAL_FAILURE(stopHeadless(headless));
    EXPECT_EQ(headless.exitCode(), 0);
    log += headless.readAllStandardOutput();
    EXPECT_TRUE(log.contains("NR_I____ DVR login")) << log.toStdString();
    EXPECT_TRUE(log.contains("ND_U____ KestrelPRO2 exit"));
    // Leaving at the program's end is the operator's logout, not a DVR's failure.
    EXPECT_TRUE(log.contains("NR_U____ DVR Logout")) << log.toStdString();
    // The same logout must not appear with the error type.
    EXPECT_FALSE(log.contains("ER_U____ DVR Logout")) << log.toStdString();

    for (const auto &f : finished) {
        if (f.kind == sim::SimFile::Recording)
            continue;
        // A copy's path is disk/Backup/<MAC>/<MAC>_<name>.lk3.
        const QString local = path("disk/Backup/0A1B2C/0A1B2C_") + f.name + QStringLiteral(".lk3");
        QFile copy(local);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << local.toStdString();
        const auto &rec = simulator->dvr(0).recording(f.name);
        // The buffer is sized to the whole recording, and reading from offset 0 fills it with the
        // bytes the DVR served.
        QByteArray bytes(static_cast<qsizetype>(rec.size()), '\0');
        rec.read(0, std::as_writable_bytes(std::span(bytes.data(), static_cast<std::size_t>(bytes.size()))));
        EXPECT_TRUE(copy.readAll() == bytes) << local.toStdString();
    }

    // The catalogue table FILE_<MAC> holds one row per finished copy.
    EXPECT_EQ(store::countRows(files.openFileCatalogue(), QStringLiteral("FILE_0A1B2C")), expected);

    // Every copy verifies against the hash recorded while it was made; a changed byte or a
    // removed file is reported and fails the command.
    ASSERT_EQ(run({QStringLiteral("verify"), QStringLiteral("Gate")}, &out), 0) << out.toStdString();
    EXPECT_EQ(out.count("verified  "), expected) << out.toStdString();
    std::vector<QString> copies;
    for (const auto &f : finished) {
        if (f.kind != sim::SimFile::Recording)
            copies.push_back(path("disk/Backup/0A1B2C/0A1B2C_") + f.name + QStringLiteral(".lk3"));
    }
    // At least two copies are needed: one to alter and one to remove.
    ASSERT_GE(copies.size(), 2u);
    {
        QFile tampered(copies[0]);
        ASSERT_TRUE(tampered.open(QIODevice::ReadWrite));
        // Seek to the middle; peek reads a byte without moving the position, so the write replaces
        // that same byte. XOR with 0x5A always changes it because the mask is nonzero. The file
        // closes at the brace, before verify runs.
        tampered.seek(tampered.size() / 2);
        const char byte = tampered.peek(1).at(0);
        tampered.write(QByteArray(1, static_cast<char>(byte ^ 0x5A)));
    }
    ASSERT_TRUE(QFile::remove(copies[1]));
    // Verify with no DVR name checks every copy. It exits 1, and two fewer copies verify than were
    // made.
    EXPECT_EQ(run({QStringLiteral("verify")}, &out), 1);
    EXPECT_EQ(out.count("verified  "), expected - 2) << out.toStdString();
    EXPECT_TRUE(out.contains("changed  " + copies[0].toUtf8())) << out.toStdString();
    EXPECT_TRUE(out.contains("missing  " + copies[1].toUtf8())) << out.toStdString();
}

TEST_F(HeadlessBackupTest, ACopyInterruptedBySigintIsRecordedStoppedAndResumedByTheNextRun)
{
    QByteArray out;
    // The 10 KBytes buffer keeps each transfer step small, so the copy is stopped partway through.
    ASSERT_NO_FATAL_FAILURE(registerGate({QStringLiteral("--buffer"), QStringLiteral("10 KBytes")}));

    // Slow the DVR down so that the first copy is still running when the program is stopped.
    simulator->dvr(0).faults().bandwidth = 100 * 1024;
    QProcess first;
    startHeadless(first);
    QByteArray log;
    ASSERT_TRUE(test::waitFor([&] {
        log += first.readAllStandardOutput();
        return log.contains("Backup Start");
    }, std::chrono::seconds(30))) << log.toStdString();
    // The predicate never holds, so this only keeps the event loop turning for 1.5 seconds while
    // the slowed copy makes progress.
    test::waitFor([] { return false; }, std::chrono::milliseconds(1500));
    ASSERT_NO_FATAL_FAILURE(stopHeadless(first));
    EXPECT_EQ(first.exitCode(), 0);

    store::DatabaseFiles files(core::ProgramDirectory::at(path("data")), settings(), core::SystemClock::instance());
    const auto stopped = store::selectRows<store::FileRow>(files.openFileCatalogue(),
                                                           store::schema::fileTable(QStringLiteral("0A1B2C")));
    // Only the interrupted copy has a row: state 4, with csize between zero and the full size.
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].row.state, 4) << "stopped early";
    EXPECT_GT(stopped[0].row.csize, 0);
    EXPECT_LT(stopped[0].row.csize, stopped[0].row.size);

    // Bandwidth is set back to 0 before the rerun, so the remaining copies can finish within the
    // wait.
    simulator->dvr(0).faults().bandwidth = 0;
    QProcess second;
    startHeadless(second);
    int expected = 0;
    for (const auto &f : simulator->dvr(0).files())
        expected += f.kind == sim::SimFile::Recording ? 0 : 1;
    log.clear();
    ASSERT_TRUE(test::waitFor([&] {
        log += second.readAllStandardOutput();
        return log.count("Backup OK") == expected;
    }, std::chrono::seconds(60))) << log.toStdString();
    ASSERT_NO_FATAL_FAILURE(stopHeadless(second));
    ASSERT_EQ(run({QStringLiteral("verify")}, &out), 0) << out.toStdString();
    // The row's dir, name and ext together give the full path that verify prints.
    const QString resumed = stopped[0].row.dir + stopped[0].row.name + stopped[0].row.ext;
    EXPECT_TRUE(out.contains("verified  " + resumed.toUtf8())) << out.toStdString();
}

TEST_F(HeadlessBackupTest, ADvrWithoutABackupDiskIsReportedToTheOperator)
{
    // Without a disk the DVR is registered alone, so the program has nowhere to copy to.
    ASSERT_NO_FATAL_FAILURE(registerGate({}, false));
    QProcess headless;
    startHeadless(headless);
    QByteArray log;
    EXPECT_TRUE(test::waitFor([&] {
        log += headless.readAllStandardOutput();
        return log.contains("message: 'Gate' There is no assigned backup disk.");
    }, std::chrono::seconds(30))) << log.toStdString();
    ASSERT_NO_FATAL_FAILURE(stopHeadless(headless));
}

// Unlike SIGINT, SIGKILL gives no orderly stop, so the row can only show the last checkpoint
// written.
TEST_F(HeadlessBackupTest, ACopyCutShortBySigkillResumesFromItsLastCheckpoint)
{
    QByteArray out;
    ASSERT_NO_FATAL_FAILURE(registerGate({QStringLiteral("--buffer"), QStringLiteral("10 KBytes")}));

    // Slow enough that the first copy passes a checkpoint (every five seconds) long before its end.
    simulator->dvr(0).faults().bandwidth = 40 * 1024;
    QProcess first;
    startHeadless(first);
    store::DatabaseFiles files(core::ProgramDirectory::at(path("data")), settings(), core::SystemClock::instance());
    const auto catalogue = [&] {
        return store::selectRows<store::FileRow>(files.openFileCatalogue(), store::schema::fileTable(QStringLiteral("0A1B2C")));
    };
    // A csize above zero means a checkpoint has been written for the single copy.
    ASSERT_TRUE(test::waitFor([&] {
        const auto rows = catalogue();
        return rows.size() == 1 && rows[0].row.csize > 0;
    }, std::chrono::seconds(30)));
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    // The process must be gone before the catalogue is read, so no later write can change the row.
    ASSERT_TRUE(test::waitFor([&] { return first.state() == QProcess::NotRunning; }, std::chrono::seconds(10)));

    // What the row claims is on the disk, byte for byte.
    const auto rows = catalogue();
    ASSERT_EQ(rows.size(), 1u);
    const store::FileRow checkpoint = rows[0].row;
    EXPECT_EQ(checkpoint.state, 4);
    ASSERT_LT(checkpoint.csize, checkpoint.osize);
    // The stored name starts with "0A1B2C_", seven characters: six MAC digits and an underscore.
    // Dropping them gives the simulator's file name.
    const QString name = checkpoint.name.mid(7);
    {
        QFile local(checkpoint.dir + checkpoint.name + checkpoint.ext);
        ASSERT_TRUE(local.open(QIODevice::ReadOnly));
        const auto &rec = simulator->dvr(0).recording(name);
        // Only the first csize bytes are compared, on both the local copy and the recording.
        QByteArray head(static_cast<qsizetype>(checkpoint.csize), '\0');
        rec.read(0, std::as_writable_bytes(std::span(head.data(), static_cast<std::size_t>(head.size()))));
        EXPECT_TRUE(local.read(checkpoint.csize) == head);
    }

    // The next run asks the DVR for the rest only, and the copy verifies whole.
    simulator->dvr(0).faults().bandwidth = 0;
    // Requests are kept in memory from here on, so only the second run's requests are examined.
    simulator->requestLog().keepInMemory();
    QProcess second;
    startHeadless(second);
    int expected = 0;
    for (const auto &f : simulator->dvr(0).files())
        expected += f.kind == sim::SimFile::Recording ? 0 : 1;
    QByteArray log;
    ASSERT_TRUE(test::waitFor([&] {
        log += second.readAllStandardOutput();
        return log.count("Backup OK") == expected;
    }, std::chrono::seconds(60))) << log.toStdString();
    ASSERT_NO_FATAL_FAILURE(stopHeadless(second));
    const auto &requests = simulator->requestLog().records();
    // The second run's first ReadFile must start at the checkpoint's csize, which shows that the
    // copied part was not fetched again.
    const auto firstRead = std::find_if(requests.begin(), requests.end(), [](const sim::RequestRecord &r) {
        return r.command == quint16(dvr::protocol::Command::ReadFile);
    });
    ASSERT_NE(firstRead, requests.end());
    EXPECT_EQ(firstRead->fields.value(QStringLiteral("offset")).toInteger(), checkpoint.csize);
    ASSERT_EQ(run({QStringLiteral("verify")}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("verified  " + (checkpoint.dir + checkpoint.name + checkpoint.ext).toUtf8())) << out.toStdString();
}

} // namespace
} // namespace kestrel
