// Which recordings an automatic backup copies, through a real session against the simulator: the
// range (days back from today's midnight, or a picked date), the weekday marks, event or manual
// recordings by the last recorded camera, and a recording still in progress holding back the
// files after it; the age rule deleting old copies. Also what a dropped connection and a changed
// MAC address do to the copies.
#include "SessionSimFixture.h"

#include "directory/PeriodList.h"
#include "dvr/protocol/Command.h"
#include "sim/RequestLog.h"

#include <QFile>
#include <QtTest/QTest>

#include <set>

namespace kestrel::backup {
namespace {

using namespace std::chrono_literals;

// Each value is a text id; the rules read `texts.text()` of it, so the DVR record holds the same
// wording the editor would store.
constexpr int TextManual = 20031, TextAll = 20062, TextEvent = 20063, TextManualRecord = 20064;
constexpr int Sunday = 1, Monday = 2, Thursday = 5, Saturday = 7;

/// The DVR of the selection cases; "now" is Saturday 2026-12-12 10:00.
struct DvrFile
{
    const char *name;
    QDateTime begin;
    // Bit mask of cameras in the recording; the highest set bit is the "last camera" whose event
    // bit decides event or manual.
    quint16 cameras;
    // Event bit per camera, same bit order as `cameras`; for example file 1 has cameras 0x0003
    // (last camera bit 1) and events 0x0002, so bit 1 is set and it counts as an event recording.
    quint16 events;
};
// A function-local static gives every parameter case the same six files and keeps their order,
// which the `copied` index sets rely on.
const std::vector<DvrFile> &selectionFiles()
{
    static const std::vector<DvrFile> files = {
        {"L2611300900_M00", QDateTime(QDate(2026, 11, 30), QTime(9, 0)), 0x0003, 0x0000}, // Monday, manual
        {"L2612070900_E01", QDateTime(QDate(2026, 12, 7), QTime(9, 0)), 0x0003, 0x0002},  // Monday, last camera's event bit set
        {"L2612071000_M02", QDateTime(QDate(2026, 12, 7), QTime(10, 0)), 0x0000, 0x0000}, // Monday, no camera: takes the previous flag
        {"L2612080900_E03", QDateTime(QDate(2026, 12, 8), QTime(9, 0)), 0x0003, 0x0001},  // Tuesday, last camera's event bit clear
        {"L2612100900_M04", QDateTime(QDate(2026, 12, 10), QTime(9, 0)), 0x0001, 0x0000}, // Thursday, manual
        {"L2612120800_M05", QDateTime(QDate(2026, 12, 12), QTime(8, 0)), 0x0001, 0x0000}, // Saturday (today), manual
    };
    // Dates run 30 Nov to 12 Dec, so each range case cuts between them: one week from 5 Dec keeps
    // indexes 1 to 5, the picked date 8 Dec keeps 3 to 5.
    return files;
}

// One parameter case: the record's backup rules and the exact set of files a session must end up
// copying.
struct SelectionCase
{
    const char *label;
    // False sets the manual backup text, under which nothing is selected automatically.
    bool automatic = true;
    int range = 0;              ///< index in the period list; UserSelectPeriod uses `picked`
    QDate picked;
    std::vector<int> weekdays;  ///< empty: "All"
    // Which recording kind to copy: all, event or manual.
    int fileText = TextAll;
    std::set<int> copied;       ///< indexes into selectionFiles()
};

class SessionSelectionTest : public SessionSimTest, public ::testing::WithParamInterface<SelectionCase>
{
protected:
    // No generated files and no recording in progress, so the DVR lists only what the test adds.
    sim::DvrConfig dvrConfig() const override
    {
        sim::DvrConfig c = SessionSimTest::dvrConfig();
        // Zero generated files: the tests' own `addFile` calls define everything the session can
        // see.
        c.fileCount = 0;
        c.recordingNow = 0;
        return c;
    }
};

TEST_P(SessionSelectionTest, CopiesExactlyTheRecordingsTheRulesSelect)
{
    // Files go in before the session exists, so its first file list already holds all six.
    const SelectionCase &c = GetParam();
    for (const DvrFile &f : selectionFiles()) {
        // Kind is Event whenever any event bit is set, so file 3 (events 0x0001) is an Event file
        // yet is expected among the manual copies: selection follows the last camera's bit.
        ASSERT_TRUE(simulator->dvr(0).addFile(
            simFile(QString::fromLatin1(f.name), f.begin, f.events ? sim::SimFile::Event : sim::SimFile::Manual,
                    f.cameras, f.events)));
    }
    const int key = addDvr([&](directory::DvrEditorRows &r) {
        if (!c.automatic)
            r.backup = texts.text(TextManual);
        // A picked date has no entry in the period list; the range text only has to miss the list,
        // and `userDate` supplies the cut.
        if (c.range == directory::UserSelectPeriod) {
            r.range = QStringLiteral("(a date)"); // no list entry: the picked date
            r.userDate = c.picked;
        } else {
            // Other ranges take the list entry's text at that index, as the editor would store it
            // (0 = everything, 1 = one day, 7 = one week, 8 = two weeks per the case labels).
            r.range = directory::periodList(texts).at(static_cast<std::size_t>(c.range)).text;
        }
        // Clear all marks first so no default weekday survives, then set index 0 only when the
        // case names no day.
        r.weekdays = {};
        r.weekdays[0] = c.weekdays.empty();
        for (int day : c.weekdays)
            r.weekdays[static_cast<std::size_t>(day)] = true;
        r.file = texts.text(c.fileText);
    });

    // The session runs against the record just written; nothing else tells it the rules.
    DvrSession session(key, services());
    int ended = 0, lists = 0;
    QObject::connect(&session, &DvrSession::copyEnded, &session, [&](int, int code, qint64) {
        EXPECT_EQ(code, 0);
        ++ended;
    });
    QObject::connect(&session, &DvrSession::fileListRefreshed, &session, [&](int, int) { ++lists; });
    session.login(false);
    // Idle means a list arrived, exactly the expected number of copies ended, and no copy is
    // running or queued; `lists > 0` keeps the empty cases from passing before any list is read.
    const auto idle = [&] {
        return lists > 0 && ended == static_cast<int>(c.copied.size()) && !session.isCopying()
            && session.currentIndex() == -1;
    };
    ASSERT_TRUE(test::waitFor(idle, 30s)) << c.label << ": " << ended << " copies";
    // A short pause, then idle is checked again, so a copy beyond the expected ones would show up
    // as a failure.
    QTest::qWait(100); // nothing further starts
    EXPECT_TRUE(idle()) << c.label;

    std::set<int> copied;
    // Every row must be in state 3; a row in any other state, or for a file outside the expected
    // set, fails the case.
    for (const store::FileRow &row : rows()) {
        EXPECT_EQ(row.state, 3) << row.name.toStdString();
        for (std::size_t i = 0; i < selectionFiles().size(); ++i) {
            // Row names are the catalogue's MAC prefix, an underscore and the DVR's file name.
            if (row.name == QStringLiteral("0A1B2C_") + QString::fromLatin1(selectionFiles()[i].name))
                copied.insert(static_cast<int>(i));
        }
    }
    EXPECT_EQ(copied, c.copied) << c.label;
    // Each expected copy must match the simulator's bytes for that recording exactly, not just
    // exist.
    for (int i : c.copied) {
        const QString name = QString::fromLatin1(selectionFiles()[static_cast<std::size_t>(i)].name);
        QFile local(fileOf(name));
        ASSERT_TRUE(local.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_TRUE(local.readAll() == recordingBytes(name)) << name.toStdString();
    }
    session.logoutByUser();
}

// Case names use the index; the labels only appear in failure messages.
INSTANTIATE_TEST_SUITE_P(
    Rules, SessionSelectionTest,
    ::testing::Values(
        SelectionCase{"everything", true, 0, {}, {}, TextAll, {0, 1, 2, 3, 4, 5}},
        SelectionCase{"one week: from 2026-12-05 00:00", true, 7, {}, {}, TextAll, {1, 2, 3, 4, 5}},
        SelectionCase{"one week, Mondays only", true, 7, {}, {Monday}, TextAll, {1, 2}},
        SelectionCase{"one day: from yesterday's midnight", true, 1, {}, {}, TextAll, {5}},
        SelectionCase{"picked date 2026-12-08", true, directory::UserSelectPeriod, QDate(2026, 12, 8), {}, TextAll, {3, 4, 5}},
        SelectionCase{"Thursdays and Saturdays", true, 0, {}, {Thursday, Saturday}, TextAll, {4, 5}},
        SelectionCase{"Sundays: none recorded", true, 0, {}, {Sunday}, TextAll, {}},
        SelectionCase{"event recordings: the last camera decides, no camera keeps the flag", true, 0, {}, {}, TextEvent, {1, 2}},
        SelectionCase{"manual recordings", true, 0, {}, {}, TextManualRecord, {0, 3, 4, 5}},
        SelectionCase{"manual recordings on Mondays within two weeks", true, 8, {}, {Monday}, TextManualRecord, {0}},
        SelectionCase{"manual backup: nothing chosen automatically", false, 0, {}, {}, TextAll, {}}),
    [](const ::testing::TestParamInfo<SelectionCase> &info) { return "Case" + std::to_string(info.index); });

/// A DVR whose recordings each test adds itself (no generated files).
class SessionGivenFilesTest : public SessionSelectionTest
{
};

// All six files are added as Manual with no event bits, so only date rules decide.
TEST_F(SessionGivenFilesTest, TheAgeRuleDeletesExactlyTheCopiesThatBeganBeforeTheCutOff)
{
    for (const DvrFile &f : selectionFiles()) {
        ASSERT_TRUE(simulator->dvr(0).addFile(simFile(QString::fromLatin1(f.name), f.begin, sim::SimFile::Manual, f.cameras, 0)));
    }
    // Keep one week: copied now are the recordings from 2026-12-05 on.
    DvrSession session(addDvr([this](directory::DvrEditorRows &r) {
                           // Period index 7 keeps one week: from 5 Dec 00:00, so five files are
                           // copied and file 0 (30 Nov) never is.
                           r.range = directory::periodList(texts).at(7).text;
                           r.fileDelete = texts.text(20032); // "Automatic": by age
                       }),
                       services());
    int ended = 0;
    QObject::connect(&session, &DvrSession::copyEnded, &session, [&](int, int, qint64) { ++ended; });
    session.login(false);
    // Waits for the queue to drain too (`currentIndex() == -1`), so age deletion does not race a
    // copy still being written.
    ASSERT_TRUE(test::waitFor([&] { return ended == 5 && !session.isCopying() && session.currentIndex() == -1; }, 30s));

    // Three days later the week reaches back to 2026-12-08 00:00.
    clock.advance(3 * 86400);
    // Now 15 Dec 10:00; one week back from midnight is 8 Dec 00:00, so the two files of 7 Dec fall
    // before the cut.
    session.startAgeDeletion();
    const auto stateOf = [&](const char *name) {
        for (const store::FileRow &row : rows()) {
            if (row.name == QStringLiteral("0A1B2C_") + QString::fromLatin1(name))
                return row.state;
        }
        return -1;
    };
    // M02 is the later of the two old files; once it is state 5, a short wait lets any wrong
    // deletion show up too.
    ASSERT_TRUE(test::waitFor([&] { return stateOf("L2612071000_M02") == 5; }));
    QTest::qWait(100);
    // Index 0 is skipped here: it has no row at all and is checked on its own.
    for (std::size_t i = 1; i < selectionFiles().size(); ++i) {
        const char *name = selectionFiles()[i].name;
        // Indexes 1 and 2 began on 7 Dec; 3 onward began on or after 8 Dec and must keep state 3
        // with their files.
        const bool old = i <= 2; // began on 2026-12-07
        EXPECT_EQ(stateOf(name), old ? 5 : 3) << name;
        EXPECT_EQ(QFile::exists(fileOf(QString::fromLatin1(name))), !old) << name;
    }
    EXPECT_EQ(stateOf(selectionFiles()[0].name), -1) << "never copied";
    session.logoutByUser();
}

// Short intervals stand in for the start delay and the daily repeat, so several runs happen within
// the wait.
TEST_F(SessionGivenFilesTest, TheAgeRuleRunsAfterTheLoginAndThenEveryDayWithoutANewLogin)
{
    for (const DvrFile &f : selectionFiles()) {
        ASSERT_TRUE(simulator->dvr(0).addFile(
            simFile(QString::fromLatin1(f.name), f.begin, sim::SimFile::Manual, f.cameras, 0)));
    }
    DvrSession::Services s = services();
    // First age run 150 ms after login.
    s.intervals.ageDeletion = 150ms;
    s.intervals.ageDeletionRepeat = 150ms; // "a day"
    DvrSession session(addDvr([this](directory::DvrEditorRows &r) {
        r.range = directory::periodList(texts).at(7).text; // keep one week
        r.fileDelete = texts.text(20032); // "Automatic": by age
    }),
        s);
    // Counting logins checks that the later runs need no second login.
    int ended = 0, logins = 0, runs = 0;
    QObject::connect(&session, &DvrSession::copyEnded, &session, [&](int, int, qint64) { ++ended; });
    QObject::connect(&session, &DvrSession::loginResult, &session, [&](int, bool ok, int) { logins += ok ? 1 : 0; });
    QObject::connect(
        &session, &DvrSession::ageDeletionEnded, &session, [&](int, int, const QList<QDate> &) { ++runs; });
    session.login(false);
    // The first run must have happened before the checks below, so "nothing deleted" is a real
    // result and not just too early.
    ASSERT_TRUE(test::waitFor([&] { return ended == 5 && !session.isCopying() && runs >= 1; }, 30s));
    const auto stateOf = [&](const char *name) {
        for (const store::FileRow &row : rows()) {
            if (row.name == QStringLiteral("0A1B2C_") + QString::fromLatin1(name))
                return row.state;
        }
        return -1;
    };
    // Nothing copied today is older than the week.
    for (std::size_t i = 1; i < selectionFiles().size(); ++i)
        EXPECT_EQ(stateOf(selectionFiles()[i].name), 3) << selectionFiles()[i].name;

    // Days pass with the DVR logged in all along: the daily run deletes what has become old.
    const int runsBefore = runs;
    // Now 15 Dec: the cut moves to 8 Dec 00:00, so E01 and M02 (7 Dec) go while E03 (8 Dec 09:00)
    // stays.
    clock.advance(3 * 86400);
    // Requires a new run as well as the deletion, so the deletion comes from a repeat and not from
    // an earlier run.
    ASSERT_TRUE(test::waitFor([&] { return stateOf("L2612071000_M02") == 5 && runs > runsBefore; }, 30s));
    EXPECT_EQ(stateOf("L2612070900_E01"), 5);
    EXPECT_FALSE(QFile::exists(fileOf(QStringLiteral("L2612070900_E01"))));
    EXPECT_TRUE(QFile::exists(fileOf(QStringLiteral("L2612080900_E03"))));
    // Still one login: the repeat ran within the same session.
    EXPECT_EQ(logins, 1);
    EXPECT_TRUE(session.isLoggedIn());

    // It goes on after a logout too: the copies are on the disk whether the DVR answers or not.
    session.logoutByUser();
    // Runs are counted again after logout, so only a run that happened after it can pass the next
    // wait.
    const int runsAtLogout = runs;
    // Four days in all: now 16 Dec, cut 9 Dec 00:00, so E03 (8 Dec) goes and M04 (10 Dec) stays.
    clock.advance(86400); // the week now reaches back to 2026-12-09
    ASSERT_TRUE(test::waitFor([&] { return stateOf("L2612080900_E03") == 5 && runs > runsAtLogout; }, 30s));
    EXPECT_EQ(stateOf("L2612100900_M04"), 3);
}

TEST_F(SessionGivenFilesTest, ARecordingInProgressHoldsBackTheFilesAfterItUntilItEnds)
{
    // Three files on 11 Dec: a finished one, one still recording, and a finished one after it.
    sim::SimulatedDvr &dvr = simulator->dvr(0);
    const QString before = QStringLiteral("L2612110800_M00"), growing = QStringLiteral("L2612110900_M01"),
                  after = QStringLiteral("L2612111000_M02");
    ASSERT_TRUE(dvr.addFile(simFile(before, QDateTime(QDate(2026, 12, 11), QTime(8, 0)), sim::SimFile::Manual, 1, 0)));
    ASSERT_TRUE(dvr.addFile(simFile(growing, QDateTime(QDate(2026, 12, 11), QTime(9, 0)), sim::SimFile::Recording, 1, 0)));
    ASSERT_TRUE(dvr.addFile(simFile(after, QDateTime(QDate(2026, 12, 11), QTime(10, 0)), sim::SimFile::Manual, 1, 0)));

    DvrSession session(addDvr(), services());
    int ended = 0, lists = 0;
    QObject::connect(&session, &DvrSession::copyEnded, &session, [&](int, int, qint64) { ++ended; });
    QObject::connect(&session, &DvrSession::fileListRefreshed, &session, [&](int, int) { ++lists; });
    session.login(false);
    // Only `before` may be copied; the recording blocks itself and also `after`.
    ASSERT_TRUE(test::waitFor([&] { return ended == 1 && session.currentIndex() == -1 && !session.isCopying(); }));
    // The pause shows `after` is held back, not just late.
    QTest::qWait(100);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(QFile::exists(fileOf(before)));
    EXPECT_FALSE(QFile::exists(fileOf(growing)));
    EXPECT_FALSE(QFile::exists(fileOf(after))) << "waits behind the recording in progress";

    // The recording ends; the next list lets both through.
    ASSERT_TRUE(dvr.finishRecording(growing));
    const int seen = lists;
    session.RefreshFileList();
    // `lists > seen` ties the two new copies to the refresh started here.
    ASSERT_TRUE(test::waitFor([&] { return lists > seen && ended == 3 && !session.isCopying(); }));
    for (const QString &name : {before, growing, after}) {
        QFile local(fileOf(name));
        ASSERT_TRUE(local.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_TRUE(local.readAll() == recordingBytes(name)) << name.toStdString();
    }
    session.logoutByUser();
}

// The simulator drops the connection once, 60 KiB in, mid first file.
TEST_F(SessionSimTest, ACopyBrokenByADroppedConnectionResumesFromItsOffsetAfterTheReconnect)
{
    sim::SimulatedDvr &dvr = simulator->dvr(0);
    // Kept in memory so the reads can be checked per connection below.
    simulator->requestLog().keepInMemory();
    dvr.faults().dropAfterBytes = 60 * 1024; // once, part-way through the first file

    DvrSession session(addDvr(), services());
    std::vector<std::pair<int, qint64>> ends;
    QObject::connect(&session, &DvrSession::copyEnded, &session,
                     [&](int, int code, qint64 bytes) { ends.emplace_back(code, bytes); });
    session.login(false);
    ASSERT_TRUE(test::waitFor([&] {
        return std::count_if(ends.begin(), ends.end(), [](const auto &e) { return e.first == 0; }) == 5
            && !session.isCopying();
    }, 30s)) << ends.size() << " copies ended";
    // The first end is the broken copy; its byte count is where the resume must start.
    ASSERT_EQ(ends.front().first, BackupTransfer::Stopped);
    const qint64 stoppedAt = ends.front().second;
    EXPECT_GT(stoppedAt, 20 * 1024);

    // The second connection's first read of that file starts where the first one stopped.
    bool sawResume = false;
    // Connection 2 is the reconnect; its first read with an offset is the resumed file.
    for (const sim::RequestRecord &r : simulator->requestLog().records()) {
        if (r.connection == 2 && r.fields.contains(QStringLiteral("offset")) && r.command == quint16(dvr::protocol::Command::ReadFile)) {
            EXPECT_EQ(r.fields.value(QStringLiteral("offset")).toInteger(), stoppedAt);
            sawResume = true;
            break;
        }
    }
    EXPECT_TRUE(sawResume);

    const qint64 total = expectEveryFinishedRecordingCopied();
    // Nothing was fetched twice beyond the block in flight when the connection dropped.
    EXPECT_LE(dvr.fileBytesSent(), total + 2 * 10240);
    session.logoutByUser();
}

// Old catalogue and copies must stay under 0A1B2C while the same record copies again under 0A1B2D.
TEST_F(SessionSimTest, AChangedMacAddressMovesTheDvrToANewCatalogue)
{
    const int key = addDvr();
    {
        DvrSession session(key, services());
        int ended = 0;
        QObject::connect(&session, &DvrSession::copyEnded, &session, [&](int, int, qint64) { ++ended; });
        session.login(false);
        ASSERT_TRUE(test::waitFor([&] { return ended == 5 && !session.isCopying(); }, 30s));
        session.logoutByUser();
    }
    ASSERT_EQ(rows().size(), 5u);

    // The DVR's board was replaced: same record, another MAC address.
    simulator->dvr(0).config().mac = {0x0A, 0x1B, 0x2D};
    DvrSession session(key, services());
    int ended = 0;
    QObject::connect(&session, &DvrSession::copyEnded, &session, [&](int, int, qint64) { ++ended; });
    session.login(false);
    ASSERT_TRUE(test::waitFor([&] { return ended == 5 && !session.isCopying(); }, 30s));
    // The session, its catalogue and the stored record all must carry the new MAC.
    EXPECT_EQ(session.mac6(), QStringLiteral("0A1B2D"));
    EXPECT_EQ(session.catalogue().mac6(), QStringLiteral("0A1B2D"));

    directory::DvrDirectory dir(files, directory::DvrDirectory::Target::Live, texts);
    EXPECT_EQ(dir.read(key)->mac, QStringLiteral("0A1B2D"));
    const auto entries = store::selectRows<store::ProgramLogRow>(files.openProgramLog(), store::ProgramLogRow::schema());
    const auto changed = std::find_if(entries.begin(), entries.end(), [&](const auto &e) {
        return e.row.desc == texts.text(20163);
    });
    ASSERT_NE(changed, entries.end());
    // The log remark names old then new, comma-separated.
    EXPECT_EQ(changed->row.remark, QStringLiteral("0A1B2C, 0A1B2D"));

    // The old catalogue and its copies stay as they were; the new one holds the new copies.
    EXPECT_EQ(rows(QStringLiteral("0A1B2C")).size(), 5u);
    EXPECT_EQ(rows(QStringLiteral("0A1B2D")).size(), 5u);
    // Each finished file exists twice, once in each MAC's folder; the recording in progress is in
    // neither.
    for (const sim::SimFile &f : simulator->dvr(0).files()) {
        if (f.kind == sim::SimFile::Recording)
            continue;
        EXPECT_TRUE(QFile::exists(fileOf(f.name, QStringLiteral("0A1B2C"))));
        EXPECT_TRUE(QFile::exists(fileOf(f.name, QStringLiteral("0A1B2D"))));
    }
    session.logoutByUser();
}

} // namespace
} // namespace kestrel::backup
