/*
 * Checks the Application object's start and finish in a sandbox directory with a fake clock, then
 * on their own the progress line's speed unit, the single-instance claim per program directory,
 * command-line parsing and the version strings. Each Application test builds one from a directory,
 * the clock and empty settings, calls start, inspects what start prepared, and calls finish. The
 * fixture's logRows then opens the program log through the application's own databases to check
 * the entries start and finish wrote.
 */
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/HeadlessRun.h"
#include "app/SingleInstance.h"
#include "app/Version.h"
#include "backup/CopyProgress.h"
#include "store/Table.h"
#include "support/FakeClock.h"
#include "support/Sandbox.h"
#include "support/WaitFor.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace kestrel::app {
namespace {

// Every Application here gets the same fake clock, so the times on its log entries move only when
// the test advances it.
class ApplicationTest : public test::Sandbox
{
protected:
    test::FakeClock clock;

    // Returns all program-log rows sorted by date, time and milliseconds, so index 0 is the oldest
    // entry. The third element of the select options names the sort columns; the first two are
    // left empty.
    std::vector<store::ProgramLogRow> logRows(const Application &a)
    {
        store::Database db = a.databases().openProgramLog();
        std::vector<store::ProgramLogRow> rows;
        // Each result wraps its record in a row member; only that record is kept.
        for (auto &r : store::selectRows<store::ProgramLogRow>(
                 db, store::schema::programLog(), { {}, {}, QStringLiteral("LOG_DATE, LOG_TIME, LOG_MSEC") }))
            rows.push_back(r.row);
        return rows;
    }
};

TEST_F(ApplicationTest, StartPreparesTheDirectoryAndWritesStartAndExitEntries)
{
    Application a({ dir().path() + QStringLiteral("data"), &clock, {} });
    // The constructor creates nothing; the directory and its databases appear only during start.
    EXPECT_FALSE(QDir(path("data")).exists()) << "nothing is touched before start";
    QString error;
    ASSERT_TRUE(a.start(&error)) << error.toStdString();
    EXPECT_TRUE(QDir(path("data/Language")).exists());
    EXPECT_TRUE(QDir(path("data/Update")).exists());
    for (const char *f : { "data/KESTRELDVR.MDB", "data/KESTRELLOG.MDB", "data/KESTRELFILE.MDB" })
        EXPECT_TRUE(QFile::exists(path(f))) << f;
    EXPECT_TRUE(a.options().languagePath.isEmpty());
    // Seventeen retention periods: "Infinite" first, and "User Select" last with -1 days.
    ASSERT_EQ(a.periods().size(), 17u);
    EXPECT_EQ(a.periods().front().text, QStringLiteral("Infinite"));
    EXPECT_EQ(a.periods().back().days, -1);
    EXPECT_EQ(a.periods().back().text, QStringLiteral("User Select"));
    // Eight weekday entries: "All" followed by the seven days, ending on Saturday.
    ASSERT_EQ(a.weekdays().size(), 8u);
    EXPECT_EQ(a.weekdays().front().text, QStringLiteral("All"));
    EXPECT_EQ(a.weekdays().back().text, QStringLiteral("Saturday"));
    // The clock moves three units so the exit entry's time differs from the start entry's.
    clock.advance(3);
    a.finish();
    // A second finish must add nothing, which the count of exactly two rows below confirms.
    a.finish();
    const auto rows = logRows(a);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].desc, QStringLiteral("KestrelPRO2 start"));
    EXPECT_EQ(rows[0].type, QStringLiteral("ND_I____"));
    EXPECT_EQ(rows[1].desc, QStringLiteral("KestrelPRO2 exit"));
    EXPECT_EQ(rows[1].type, QStringLiteral("ND_U____"));
}

TEST_F(ApplicationTest, TheSelectedLanguageIsUsedFromTheStartEntryOn)
{
    {
        Application first({ dir().path(), &clock, {} });
        QString error;
        ASSERT_TRUE(first.start(&error));
        QFile ini(path("Language/Deutsch.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[StringTable]\n20138=KestrelPRO2 Start (de)\n");
        ini.close();
        store::Database db = first.databases().openDvr();
        store::OptionRow options;
        options.setLanguagePath(path("Language/Deutsch.ini"));
        // Every option row is deleted first, so the appended row is the only one the next start
        // can read.
        ASSERT_TRUE(store::deleteRows(db, store::schema::OptionTable, {}));
        ASSERT_TRUE(store::appendRow(db, store::schema::optionTable(), options));
    }
    // The first application has been destroyed at the closing brace, so the second opens the
    // directory alone.
    Application second({ dir().path(), &clock, {} });
    QString error;
    ASSERT_TRUE(second.start(&error));
    EXPECT_EQ(second.options().languagePath, path("Language/Deutsch.ini"));
    // The file written meanwhile is made private at this start, and logged after its start entry.
    const auto rows = logRows(second);
    // The search runs from the end because the first run's English start entry is older; the
    // newest start entry belongs to the second run.
    const auto start = std::find_if(
        rows.rbegin(), rows.rend(), [](const auto &row) { return row.type == QStringLiteral("ND_I____"); });
    ASSERT_NE(start, rows.rend());
    EXPECT_EQ(start->desc, QStringLiteral("KestrelPRO2 Start (de)"));
}

TEST_F(ApplicationTest, AnUnusableProgramDirectoryEndsTheStartWithAReason)
{
    // A plain file sits where the program directory should be, so start cannot create the
    // directory and must fail with a reason.
    QFile blocker(path("not-a-dir"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Application a({ path("not-a-dir"), &clock, {} });
    QString error;
    EXPECT_FALSE(a.start(&error));
    EXPECT_FALSE(error.isEmpty());
    a.finish(); // nothing to write, nothing to crash
}

// speedKbps() is copied into the snapshot, so the line uses the engine's own figure. 125 bytes a
// second are 1,000 bits, which gives 1 kbit/s, and 0 stays 0.
TEST(ProgressLine, ShowsTheSpeedInTheUnitTheTransfersCarry)
{
    // 250,000 bytes in one second are 2,000 kilobits (of 1,000 bits) a second, as the engine reports.
    struct Case
    {
        qint64 bytesPerSecond;
        const char *speed;
    };
    for (const Case c : { Case { 250000, "2000 kbit/s" }, Case { 125, "1 kbit/s" }, Case { 0, "0 kbit/s" } }) {
        backup::CopyProgress progress;
        progress.begin(0, 10'000'000, 0);
        progress.sample(1000, 1, 0);
        progress.sample(2000, 2, c.bytesPerSecond);
        engine::TransferSnapshot t;
        t.dvrName = QStringLiteral("Gate");
        t.fileName = QStringLiteral("L2612120800_M05");
        t.size = 10'000'000;
        t.percent = 2;
        t.currentKbps = progress.speedKbps();
        const QString line = progressLine(t);
        EXPECT_TRUE(line.endsWith(QLatin1String(c.speed))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("KB/s"))) << line.toStdString();
    }
}

TEST(SingleInstance, OnlyTheFirstClaimWinsAndTheOthersAskItToComeForward)
{
    QTemporaryDir tmp;
    const auto dir = core::ProgramDirectory::at(tmp.filePath(QStringLiteral("data")));
    SingleInstance first(dir, QLatin1String(SingleInstance::HeadlessMode));
    ASSERT_EQ(first.claim(), SingleInstance::Claim::Claimed);
    int raised = 0;
    // The handler is connected before the second claim, so its raise request cannot arrive unseen;
    // waitFor keeps the event loop turning until it does.
    QObject::connect(&first, &SingleInstance::raiseRequested, &first, [&raised] { ++raised; });
    SingleInstance second(dir, QLatin1String(SingleInstance::WindowMode));
    EXPECT_EQ(second.claim(), SingleInstance::Claim::Running);
    EXPECT_TRUE(test::waitFor([&] { return raised == 1; }));
    // A claim on another directory does not compete with the first one.
    SingleInstance otherDirectory(
        core::ProgramDirectory::at(tmp.filePath(QStringLiteral("other"))), QLatin1String(SingleInstance::HeadlessMode));
    EXPECT_EQ(otherDirectory.claim(), SingleInstance::Claim::Claimed);
}

TEST(CommandLine, OptionsBeforeTheCommandAndEverythingAfterIt)
{
    // Options before the command word are parsed. The command and everything after it, including
    // --json, go to commandArgs untouched.
    auto cl = CommandLine::parse({ QStringLiteral("kestrelpro2"), QStringLiteral("--data-dir"), QStringLiteral("/d"),
        QStringLiteral("recording"), QStringLiteral("info"), QStringLiteral("--json") });
    EXPECT_EQ(cl.dataDir, QStringLiteral("/d"));
    EXPECT_EQ(cl.command, QStringLiteral("recording"));
    EXPECT_EQ(cl.commandArgs, (QStringList { QStringLiteral("info"), QStringLiteral("--json") }));
    EXPECT_TRUE(cl.error.isEmpty());

    cl = CommandLine::parse(
        { QStringLiteral("kestrelpro2"), QStringLiteral("--headless"), QStringLiteral("--data-dir=/x") });
    EXPECT_TRUE(cl.headless);
    EXPECT_EQ(cl.dataDir, QStringLiteral("/x"));
    // A --data-dir with no value and an unknown option each set an error instead of failing
    // silently.
    EXPECT_FALSE(CommandLine::parse({ QStringLiteral("k"), QStringLiteral("--data-dir") }).error.isEmpty());
    EXPECT_FALSE(CommandLine::parse({ QStringLiteral("k"), QStringLiteral("--bogus") }).error.isEmpty());
    EXPECT_EQ(Version::displayText(), QStringLiteral("2.0.3(Build 5)"));
    // The comparable form pads the parts to two digits and the build to four: 2.0.3 build 5
    // becomes 02.00.03.0005.
    EXPECT_EQ(Version::comparableText(), QStringLiteral("02.00.03.0005"));
}

} // namespace
} // namespace kestrel::app
