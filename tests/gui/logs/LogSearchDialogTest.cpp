// The Log Search dialog on the offscreen platform over the real engine (the in-process simulator,
// the engine on its own thread) and real log databases: the meaning of the filter words on both
// pages, the failure box for a missing database and for a running store job, the recording an
// event finds (copy before DVR file, a copy being written, none), "Backup File" copying the DVR
// file through the engine and Play starting the copy, and Save.
#include "gui/logs/LogSearchDialog.h"
#include "engine/EngineFixture.h"
#include "gui/WidgetIds.h"
#include "gui/logs/CheckList.h"
#include "gui/logs/DvrLogModel.h"
#include "gui/logs/EventRecording.h"
#include "gui/logs/LogSearchPage.h"
#include "gui/logs/LogSearchWord.h"
#include "gui/main/ColourList.h"
#include "logs/LogEntryRows.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

#include <functional>

namespace kestrel::gui::logs {
namespace {

using backup::BackupFileEntry;
using engine::DvrState;
using store::DvrLogRow;

// Three consecutive days; the rows are spread over them so that the pickers' first and last day
// and a one-day range can be checked.
const QDate D1(2026, 3, 1), D2(2026, 3, 2), D3(2026, 3, 3);

class LogSearchTest : public engine::EngineTest
{
protected:
    /// One DVR: seven recordings (the last still being recorded), 300 system and 200 event entries.
    std::vector<sim::DvrConfig> dvrConfigs() const override
    {
        sim::DvrConfig c = dvrConfig(31, { 0x0A, 0x00, 0x01 });
        c.systemLogWritten = 300;
        c.eventLogWritten = 200;
        return { c };
    }

    /// The simulated DVR with manual backups (nothing is copied or downloaded unasked), known by
    /// its MAC6 from its record; `login`: it logs in by itself.
    int addManualDvr(bool login, const QString &mac = {})
    {
        // Adds simulator DVR 0 to the directory, then rewrites its record: both backups manual,
        // automatic login as login says, and the MAC set.
        const int key = addDvr(0);
        directory::DvrDirectory dir(files, directory::DvrDirectory::Target::Live, texts);
        directory::DvrEditorRows rows = dir.rowsOf(*dir.read(key));
        rows.backup = texts.text(20031); // "Manual"
        rows.backupEventLog = texts.text(20031);
        rows.autoLogin = texts.text(login ? 20029 : 20028);
        // A default-constructed mac is null and means the simulated DVR's own MAC; an explicit
        // string replaces it.
        rows.mac = mac.isNull() ? macOf(0) : mac;
        EXPECT_TRUE(dir.update(key, rows));
        return key;
    }

    void start(int key, bool loggedIn)
    {
        // Waits up to 30 s for the engine to know the DVR. With loggedIn it also waits for the
        // login and for all seven recordings of dvrConfigs to be listed.
        startEngine();
        ASSERT_TRUE(test::waitFor(
            [&] {
                const auto d = facade->dvr(key);
                return d && (!loggedIn || (d->state == DvrState::LoggedIn && d->fileCount == 7));
            },
            std::chrono::seconds(30)));
    }

    template<typename Row> void fill(dvr::LogKind kind, const std::vector<Row> &rows)
    {
        // Creates the DVR's log database if needed, then appends all rows to the system or event
        // table in one transaction. A failing ASSERT here ends only this helper, not the calling
        // test.
        ASSERT_TRUE(files.prepareDvrLog(macOf(0)).ok());
        store::Database db = files.openDvrLog(macOf(0));
        store::Transaction tx(db);
        store::RowAppender app(
            db, kind == dvr::LogKind::System ? store::schema::systemLog() : store::schema::eventLog());
        for (const Row &r : rows)
            ASSERT_TRUE(app.append(r).ok());
        ASSERT_TRUE(tx.commit().ok());
    }

    static DvrLogRow row(int level, int type, int value, QDate date, QTime time, QString data)
    {
        DvrLogRow r;
        r.level = level;
        r.type = type;
        r.value = static_cast<std::int16_t>(value);
        r.date = date;
        r.time = time;
        r.data = std::move(data);
        return r;
    }

    std::unique_ptr<LogSearchDialog> open(int key)
    {
        // The dialog starts loading its first page as soon as it exists. The pageLoaded connection
        // is therefore made before control returns to the event loop, and each finished load is
        // recorded as (tab, ok).
        auto dialog = std::make_unique<LogSearchDialog>(
            *facade, key, files, texts, QStringLiteral("op"), QStringLiteral("Operator"));
        QObject::connect(dialog.get(), &LogSearchDialog::pageLoaded, dialog.get(), [this](int tab, bool ok) {
            loads.push_back({ tab, ok });
        });
        return dialog;
    }
    /// Waits for the next load of a page to end; its success.
    bool waitLoaded(LogSearchDialog &dialog, int tab)
    {
        // Only loads recorded after this call count, so an earlier load of the same tab cannot
        // satisfy the wait.
        const std::size_t before = loads.size();
        EXPECT_TRUE(test::waitFor([&] {
            for (std::size_t i = before; i < loads.size(); ++i) {
                if (loads[i].first == tab)
                    return !dialog.page(tab)->isLoading();
            }
            return false;
        })) << "tab "
            << tab;
        // The result is the ok flag of the first load of this tab recorded after the call. On
        // timeout the expectation fails and false is returned.
        for (std::size_t i = before; i < loads.size(); ++i) {
            if (loads[i].first == tab)
                return loads[i].second;
        }
        return false;
    }
    void TearDown() override
    {
        loads.clear();
        EngineTest::TearDown();
    }
    static int countLabel(const LogSearchDialog &d)
    {
        // Reads the number after the label's last space; "Log Count :  72" gives 72.
        const QString t = d.countLabel()->text();
        return t.mid(t.lastIndexOf(QLatin1Char(' ')) + 1).toInt();
    }

    std::vector<std::pair<int, bool>> loads;
};

/// Marks exactly these entries of a check list (none: every entry unmarked one by one).
void markOnly(CheckList *list, const std::vector<int> &entries)
{
    // Entries are numbered from 1 to entryCount.
    list->setAll(true);
    for (int i = 1; i <= list->entryCount(); ++i)
        list->setChecked(i, false);
    for (int e : entries)
        list->setChecked(e, true);
}

TEST(LogSearchWord, MarksAndWordsAgreeAndLevelsAreBoundByName)
{
    // The list order Normal, Warning, Critical, Error does not follow level numbers: entry 3
    // (Critical) maps to bit 4 and entry 4 (Error) to bit 3.
    EXPECT_EQ(LogSearchWord::levelBit(3), 1u << 4) << "the third entry says Critical: level 4";
    EXPECT_EQ(LogSearchWord::levelBit(4), 1u << 3) << "the fourth entry says Error: level 3";
    // Mark vectors are indexed by entry number, with index 0 left unmarked here. Level entries 1
    // (Normal) and 3 (Critical) give bits 1 and 4, and type entry 2 gives bit 7, so the word is 2
    // + 16 + 128 = 0x92.
    const quint32 w = LogSearchWord::ofMarks({ false, true, false, true, false }, { false, false, true, false });
    EXPECT_EQ(w, (1u << 1) | (1u << 4) | (1u << 7));
    EXPECT_EQ(LogSearchWord::levelMarks(w), (std::vector<bool> { false, true, false, true, false }));
    EXPECT_EQ(LogSearchWord::typeMarks(w, 3), (std::vector<bool> { false, false, true, false }));
    // Every mark, index 0 included, gives the Everything word.
    EXPECT_EQ(LogSearchWord::ofMarks({ true, true, true, true, true }, { true, true, true, true }),
        LogSearchWord::Everything);
    // For the system log the word becomes a filter of the Normal and Critical levels and the Disk
    // type group.
    const auto f = LogSearchWord::filterOf(kestrel::logs::LogSource::DvrSystem, w, std::nullopt);
    EXPECT_EQ(f.levels,
        (std::vector<kestrel::logs::LogLevel> { kestrel::logs::LogLevel::Normal, kestrel::logs::LogLevel::Critical }));
    EXPECT_EQ(f.systemTypes, (std::vector<kestrel::logs::SystemLogType> { kestrel::logs::SystemLogType::Disk }));
}

TEST_F(LogSearchTest, FilterWordsSelectTheRowsOfTheirMeaningOnBothPages)
{
    // Every level (0 and 5 outside the list) with every type group (and one outside them) on three
    // days; the events: every code of the list and one it does not know.
    std::vector<DvrLogRow> system, events;
    // n grows across all rows, so each row has its own time and the rows' order in time is their
    // order of insertion.
    int n = 0;
    for (const QDate d : { D1, D2, D3 }) {
        for (int level = 0; level <= 5; ++level) {
            // 0x0050 has high byte 0, a group outside the three type entries. Six levels, four
            // types and three days make 72 system rows.
            for (const int type : { 0x0105, 0x0210, 0x0301, 0x0050 })
                system.push_back(row(level * 4096 + 7, type, 0, d, QTime(1, 0).addSecs(n++), QStringLiteral("s")));
        }
        // Nine codes on three days make 27 event rows; 0x1500 is the code outside the list.
        for (const int code : { 0x1400, 0x1401, 0x1402, 0x1403, 0x1404, 0x1410, 0x1420, 0x1440, 0x1500 })
            events.push_back(row(4096, code, 2, d, QTime(2, 0).addSecs(n++), QStringLiteral("e")));
    }
    fill(dvr::LogKind::System, system);
    fill(dvr::LogKind::Event, events);
    const int key = addManualDvr(false);
    start(key, false);

    auto dialog = open(key);
    EXPECT_EQ(dialogId(dialog.get()), 200);
    ASSERT_TRUE(waitLoaded(*dialog, LogSearchDialog::SystemTab));
    // The first load applies no level condition, so levels 0 and 5 are listed too; a search with
    // every mark keeps only levels 1 to 4.
    EXPECT_EQ(countLabel(*dialog), 72) << "the first load lists every row";
    EXPECT_EQ(dialog->countLabel()->text(), QStringLiteral("Log Count :  72"));
    EXPECT_EQ(dialog->fromPicker()->date(), D1);
    EXPECT_EQ(dialog->toPicker()->date(), D3);
    EXPECT_TRUE(dialog->searchButton()->isEnabled());

    // The expected counts are computed from the fixture rows with these accessors: level is the
    // bits above 12, and group is the high byte of the type.
    const auto levelOf = [](const DvrLogRow &r) { return r.level >> 12; };
    const auto groupOf = [](const DvrLogRow &r) { return r.type >> 8; };
    struct Case
    {
        const char *name;
        int tab;
        std::vector<int> levels; ///< entries marked (Normal, Warning, Critical, Error)
        bool allLevels;
        std::vector<int> types;
        bool allTypes;
        QDate from, to;
        std::function<bool(const DvrLogRow &)> selects;
    };
    using S = LogSearchDialog;
    // On the system page, type entries map to groups (2 Disk, 3 Network). On the event page they
    // map to codes: 1 Format 0x1400, 2 Motion 0x1401, 5 Camera Loss 0x1404, 8 POS 0x1440.
    const Case cases[] = {
        { "everything marked keeps levels 1-4 only", S::SystemTab, {}, true, {}, true, D1, D3,
            [&](const DvrLogRow &r) { return levelOf(r) >= 1 && levelOf(r) <= 4; } },
        { "only Normal: LEVEL 4096-8191", S::SystemTab, { 1 }, false, {}, true, D1, D3,
            [&](const DvrLogRow &r) { return levelOf(r) == 1; } },
        { "Critical is level 4 (bound by name)", S::SystemTab, { 3 }, false, {}, true, D1, D3,
            [&](const DvrLogRow &r) { return levelOf(r) == 4; } },
        { "Error is level 3", S::SystemTab, { 4 }, false, {}, true, D1, D3,
            [&](const DvrLogRow &r) { return levelOf(r) == 3; } },
        { "Warning and Network", S::SystemTab, { 2 }, false, { 3 }, false, D1, D3,
            [&](const DvrLogRow &r) { return levelOf(r) == 2 && groupOf(r) == 3; } },
        { "no level marked: no level condition; Disk only", S::SystemTab, {}, false, { 2 }, false, D1, D3,
            [&](const DvrLogRow &r) { return groupOf(r) == 2; } },
        { "nothing marked at all: every row", S::SystemTab, {}, false, {}, false, D1, D3,
            [](const DvrLogRow &) { return true; } },
        { "one day", S::SystemTab, {}, true, {}, true, D2, D2,
            [&](const DvrLogRow &r) { return r.date == D2 && levelOf(r) >= 1 && levelOf(r) <= 4; } },
        { "from after to finds nothing", S::SystemTab, {}, true, {}, true, D3, D1,
            [](const DvrLogRow &) { return false; } },
        { "events: everything marked, no type condition", S::EventTab, {}, true, {}, true, D1, D3,
            [](const DvrLogRow &) { return true; } },
        { "events: Motion only", S::EventTab, {}, true, { 2 }, false, D1, D3,
            [](const DvrLogRow &r) { return r.type == 0x1401; } },
        { "events: Format, Camera Loss and POS", S::EventTab, {}, true, { 1, 5, 8 }, false, D1, D3,
            [](const DvrLogRow &r) { return r.type == 0x1400 || r.type == 0x1404 || r.type == 0x1440; } },
        { "events: no type marked lists every event", S::EventTab, {}, true, {}, false, D1, D3,
            [](const DvrLogRow &) { return true; } },
        { "events: the level list does nothing", S::EventTab, { 2 }, false, { 2 }, false, D2, D3,
            [](const DvrLogRow &r) { return r.type == 0x1401 && r.date >= D2; } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (dialog->tabs()->currentIndex() != c.tab) {
            dialog->showTab(c.tab);
            // The first visit to the event page starts its own load, which must end before the
            // marks change; later visits reuse the filtered page.
            if (c.tab == S::EventTab && !dialog->page(S::EventTab)->filtered) {
                ASSERT_TRUE(waitLoaded(*dialog, S::EventTab));
            }
        }
        if (c.allLevels)
            dialog->levelList()->setAll(true);
        else
            markOnly(dialog->levelList(), c.levels);
        if (c.allTypes)
            dialog->typeList()->setAll(true);
        else
            markOnly(dialog->typeList(), c.types);
        dialog->fromPicker()->setDate(c.from);
        dialog->toPicker()->setDate(c.to);
        // search takes the marks and dates as they stand at the call and starts an asynchronous
        // load.
        dialog->search();
        EXPECT_FALSE(dialog->searchButton()->isEnabled()) << "inputs are disabled while the page loads";
        ASSERT_TRUE(waitLoaded(*dialog, c.tab));
        const auto &rows = c.tab == S::EventTab ? events : system;
        // The expected count is the number of fixture rows the case's predicate selects, such as
        // 48 for everything marked on the system page.
        const auto expected = std::count_if(rows.begin(), rows.end(), c.selects);
        EXPECT_EQ(countLabel(*dialog), expected);
        EXPECT_EQ(dialog->page(c.tab)->model()->rowCount(), expected);
        EXPECT_EQ(dialog->fromPicker()->date(), c.from) << "the dates are used as they stand";
        EXPECT_TRUE(dialog->searchButton()->isEnabled());
    }

    // Each page keeps its own word: back on the system page its lists show its last marks (all),
    // back on the event page "Motion" alone.
    const quint32 eventWord = dialog->filterWord(S::EventTab);
    dialog->showTab(S::SystemTab);
    // The type list is rebuilt for each page: 3 entries on the system page and 8 on the event
    // page, each marks vector one longer than entryCount.
    EXPECT_EQ(dialog->typeList()->entryCount(), 3);
    EXPECT_EQ(dialog->typeList()->marks(), (std::vector<bool> { true, true, true, true }));
    EXPECT_EQ(dialog->levelList()->marks(), (std::vector<bool> { true, true, true, true, true }));
    dialog->showTab(S::EventTab);
    EXPECT_EQ(dialog->typeList()->entryCount(), 8);
    EXPECT_EQ(dialog->filterWord(S::EventTab), eventWord);
    EXPECT_EQ(dialog->typeList()->marks(),
        (std::vector<bool> { false, false, true, false, false, false, false, false, false }));
    EXPECT_EQ(dialog->levelList()->marks(), (std::vector<bool> { false, false, true, false, false }));

    // Reset: every mark back, the page listed whole with the pickers on its first and last day.
    dialog->reset();
    ASSERT_TRUE(waitLoaded(*dialog, S::EventTab));
    EXPECT_EQ(dialog->filterWord(S::SystemTab), LogSearchWord::Everything);
    EXPECT_EQ(dialog->filterWord(S::EventTab), LogSearchWord::Everything);
    // 27 is every event row, including the one with the unknown code.
    EXPECT_EQ(countLabel(*dialog), 27);
    EXPECT_EQ(dialog->fromPicker()->date(), D1);
    EXPECT_EQ(dialog->toPicker()->date(), D3);

    // Colours by level on the system page, as the Log Viewer and the saved page colour them:
    // Normal black, Warning dark blue, Error red, Critical dark red; other levels as Normal.
    dialog->showTab(S::SystemTab);
    dialog->search();
    ASSERT_TRUE(waitLoaded(*dialog, S::SystemTab));
    DvrLogModel *m = dialog->page(S::SystemTab)->model();
    // Everything marked leaves levels 1 to 4: 3 days × 4 levels × 4 types = 48 rows.
    ASSERT_EQ(m->rowCount(), 48);
    // Indexed by level; index 0 stays empty because every listed row has a level from 1 to 4.
    const QColor byLevel[] = { {}, QColor(0, 0, 0), QColor(0, 0, 112), QColor(255, 0, 0), QColor(127, 0, 0) };
    for (int r = 0; r < m->rowCount(); ++r) {
        const int level = m->row(r)->level >> 12;
        ASSERT_EQ(m->index(r, 0).data(DvrLogModel::LevelRole).toInt(), level) << r;
        ASSERT_EQ(m->index(r, DvrLogModel::Log).data(Qt::ForegroundRole).value<QColor>(), byLevel[level]) << r;
        // The colour reached through the image role equals the foreground, so both views colour a
        // row alike.
        ASSERT_EQ(ColourList::rowColour(m->index(r, 0).data(ColourList::ImageRole), Qt::gray), byLevel[level]) << r;
    }
    // Levels outside 1 to 4, such as 5 (from 0x5000) and 0, count as Normal.
    EXPECT_EQ(DvrLogModel::levelOf(0x5000), 1);
    EXPECT_EQ(DvrLogModel::levelOf(0), 1);
    EXPECT_EQ(m->index(0, DvrLogModel::Date).data().toString(), QStringLiteral("2026/03/01"));
    // Row 0 is the first level-1 row on D1. The four level-0 rows took seconds 0 to 3, so it is at
    // 01:00:04.
    EXPECT_EQ(m->index(0, DvrLogModel::Time).data().toString(), QStringLiteral("01:00:04"));
    EXPECT_EQ(m->index(0, DvrLogModel::Log).data().toString(), QStringLiteral("s"));
}

TEST_F(LogSearchTest, AMissingDatabaseAndARunningStoreJobShowTheErrorBox)
{
    const int key = addManualDvr(true);
    simulator->dvr(0).faults().ignoreCommand = 0x0A01; // system log pages go unanswered
    start(key, true);

    // No log database yet.
    {
        auto dialog = open(key);
        // With no database the first load fails and leaves the list and count empty, yet Search is
        // enabled again.
        EXPECT_FALSE(waitLoaded(*dialog, LogSearchDialog::SystemTab));
        ASSERT_TRUE(dialog->errorBox());
        EXPECT_EQ(dialog->errorBox()->text(), QStringLiteral("Can't open log database file- 0A0001.MDB"));
        EXPECT_EQ(dialog->errorBox()->windowTitle(), QStringLiteral("Database open error"));
        EXPECT_EQ(dialog->errorBox()->icon(), QMessageBox::Critical);
        EXPECT_EQ(dialog->page(LogSearchDialog::SystemTab)->model()->rowCount(), 0);
        EXPECT_EQ(countLabel(*dialog), 0);
        EXPECT_TRUE(dialog->searchButton()->isEnabled());
        EXPECT_FALSE(QFile::exists(files.dvrLogPath(macOf(0)))) << "reading never creates the database";
        EXPECT_FALSE(dialog->saveTo(path("none.htm"))) << "nothing listed, nothing saved";
    }

    // The system log's store job runs (its download waits for the DVR): the same box; the event
    // log, whose job does not run, is listed.
    fill(dvr::LogKind::Event, std::vector<DvrLogRow> { row(4096, 0x1401, 1, D1, QTime(3, 0), QStringLiteral("e")) });
    // Starts the system log's store job. Its download command goes unanswered, so the job stays
    // running.
    facade->backupLog(key, dvr::LogKind::System);
    ASSERT_TRUE(test::waitFor([&] { return facade->dvr(key)->systemLogJob; }));
    {
        auto dialog = open(key);
        // While the job runs, the system page reports the same open error as for a missing file.
        EXPECT_FALSE(waitLoaded(*dialog, LogSearchDialog::SystemTab));
        ASSERT_TRUE(dialog->errorBox());
        EXPECT_EQ(dialog->errorBox()->text(), QStringLiteral("Can't open log database file- 0A0001.MDB"));
        EXPECT_EQ(dialog->page(LogSearchDialog::SystemTab)->model()->rowCount(), 0);
        dialog->errorBox()->close();
        // The box is closed before switching tabs; the event load then succeeds without opening a
        // new one.
        dialog->showTab(LogSearchDialog::EventTab);
        EXPECT_TRUE(waitLoaded(*dialog, LogSearchDialog::EventTab));
        EXPECT_EQ(countLabel(*dialog), 1);
        EXPECT_FALSE(dialog->errorBox());
    }
}

TEST_F(LogSearchTest, ADvrWithoutAMac6OpensWithNothingToSearch)
{
    const int key = addManualDvr(false, QStringLiteral("000000"));
    start(key, false);
    auto dialog = open(key);
    EXPECT_TRUE(dialog->mac6().isEmpty());
    // With this MAC the dialog has no mac6, so every input stays disabled and no load is started.
    EXPECT_FALSE(dialog->searchButton()->isEnabled());
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    EXPECT_FALSE(dialog->page(LogSearchDialog::SystemTab)->isEnabled());
    EXPECT_FALSE(dialog->errorBox());
    EXPECT_TRUE(loads.empty());
}

TEST(EventRecording, FindsTheCopyFirstThenTheDvrFileThenNothing)
{
    const QDate day(2026, 5, 4);
    const auto entry
        = [&](const char *name, QTime begin, QTime end, int state = BackupFileEntry::Copied, QDate endDay = {}) {
              BackupFileEntry e;
              e.name = QString::fromLatin1(name);
              e.begin = QDateTime(day, begin);
              e.end = QDateTime(endDay.isValid() ? endDay : day, end);
              e.state = state;
              e.localPath = QStringLiteral("/b/%1.lk3").arg(e.name);
              return e;
          };
    // c10 is copied, c11 still copying, "gone" has a file the exists hook denies, and c23 runs
    // from 23:00 to midnight of the next day. The DVR has one file per hour from 10 to 13.
    const QVector<BackupFileEntry> copies { entry("c10", QTime(10, 0), QTime(10, 59, 59)),
        entry("c11", QTime(11, 0), QTime(11, 59, 59), BackupFileEntry::Copying),
        entry("gone", QTime(12, 0), QTime(12, 59, 59)),
        entry("c23", QTime(23, 0), QTime(0, 0, 0), BackupFileEntry::Copied, day.addDays(1)) };
    QVector<BackupFileEntry> dvrFiles;
    for (int h : { 10, 11, 12, 13 })
        dvrFiles << entry(QStringLiteral("d%1").arg(h).toLatin1().constData(), QTime(h, 0), QTime(h, 59, 59));
    // Any path containing "gone" is treated as missing.
    const auto exists = [](const QString &p) { return !p.contains(QLatin1String("gone")); };
    struct Case
    {
        const char *name;
        int type;
        QTime at;
        QStringList writing;
        EventRecording expected;
    };
    using K = EventRecording::Kind;
    // Expected fields: kind, target (local path or DVR file name), being written, camera, and
    // seconds from the recording's begin; 10:05:30 in c10 gives 330. Only the motion code 0x1401
    // takes the camera from the event value (3).
    const Case cases[] = {
        { "a copy beats the DVR file", 0x1402, QTime(10, 5, 30), {},
            { K::LocalCopy, QStringLiteral("/b/c10.lk3"), false, 0, 330 } },
        { "the begin itself is covered", 0x1402, QTime(10, 0), {},
            { K::LocalCopy, QStringLiteral("/b/c10.lk3"), false, 0, 0 } },
        { "a copy being written is found but not playable", 0x1402, QTime(11, 1, 2), {},
            { K::LocalCopy, QStringLiteral("/b/c11.lk3"), true, 0, 62 } },
        { "a copy among the running copies is being written", 0x1402, QTime(10, 1), { QStringLiteral("/b/c10.lk3") },
            { K::LocalCopy, QStringLiteral("/b/c10.lk3"), true, 0, 60 } },
        { "a copy whose file is gone gives way to the DVR file", 0x1402, QTime(12, 30), {},
            { K::DvrFile, QStringLiteral("d12"), false, 0, 1800 } },
        { "only on the DVR", 0x1400, QTime(13, 59, 59), {}, { K::DvrFile, QStringLiteral("d13"), false, 0, 3599 } },
        { "a motion event plays its camera", 0x1401, QTime(13, 5, 7), {},
            { K::DvrFile, QStringLiteral("d13"), false, 3, 307 } },
        { "nothing covers it", 0x1401, QTime(14, 0, 1), {}, { K::None, {}, false, 3, 1 } },
        { "the hour that ends at midnight covers its last minute", 0x1402, QTime(23, 59, 30), {},
            { K::LocalCopy, QStringLiteral("/b/c23.lk3"), false, 0, 3570 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DvrLogRow event;
        event.type = c.type;
        event.value = 3;
        event.date = day;
        event.time = c.at;
        const EventRecording r = EventRecording::find(event, copies, dvrFiles, c.writing, exists);
        EXPECT_EQ(r, c.expected) << int(r.kind) << " " << r.target.toStdString();
        // playable holds only for a local copy that is not being written.
        EXPECT_EQ(r.playable(), c.expected.kind == K::LocalCopy && !c.expected.beingWritten);
    }
    // A default EventRecording has no recording and icon -1; a local copy shows icon 1 and a DVR
    // file icon 0.
    EventRecording icon;
    EXPECT_EQ(icon.icon(), -1);
    icon.kind = K::LocalCopy;
    EXPECT_EQ(icon.icon(), 1);
    icon.kind = K::DvrFile;
    EXPECT_EQ(icon.icon(), 0);
    // PlaybackStart packs channel 2 at 5:30 into the same code as playStartCode: 2<<16 | 330.
    EXPECT_EQ((PlaybackStart { QStringLiteral("x"), 2, 5, 30 }).code(), 0x0002014Au);
}

TEST_F(LogSearchTest, BackupFileCopiesTheDvrFileAndPlayThenStartsTheCopy)
{
    const int key = addManualDvr(true);
    start(key, true);
    const QVector<BackupFileEntry> list = facade->files(key);
    ASSERT_EQ(list.size(), 7);
    // The second recording is used because it is finished; the last one is still being recorded.
    const BackupFileEntry &target = list[1];
    ASSERT_NE(target.state, BackupFileEntry::Recording);
    // A motion event of camera 3 five minutes and seven seconds into the second recording, and
    // one long before any recording.
    const QDateTime at = target.begin.addSecs(5 * 60 + 7);
    // The 2001 event lies before every recording and sorts first, giving the row with no
    // recording.
    fill(dvr::LogKind::Event,
        std::vector<DvrLogRow> { row(4096, 0x1401, 3, QDate(2001, 1, 1), QTime(1, 0), QStringLiteral("old")),
            row(4096, 0x1401, 3, at.date(), at.time(), QStringLiteral("motion")) });

    auto dialog = open(key);
    // The database holds only event rows, so the system page loads empty but successfully.
    ASSERT_TRUE(waitLoaded(*dialog, LogSearchDialog::SystemTab)); // the database holds no system entry
    EXPECT_EQ(countLabel(*dialog), 0);
    dialog->showTab(LogSearchDialog::EventTab);
    ASSERT_TRUE(waitLoaded(*dialog, LogSearchDialog::EventTab));
    LogSearchPage *page = dialog->page(LogSearchDialog::EventTab);
    DvrLogModel *m = page->model();
    ASSERT_EQ(m->rowCount(), 2);
    const QModelIndex none = m->index(0, 0), motion = m->index(1, 0);
    EXPECT_FALSE(none.data(ColourList::ImageRole).isValid()) << "no recording: grey, no icon";
    EXPECT_FALSE(none.data(Qt::DecorationRole).isValid());
    // The recording lookup ends after the load, so the icon is waited for; 0 marks a DVR file.
    ASSERT_TRUE(test::waitFor([&] { return motion.data(ColourList::ImageRole) == QVariant(0); }));
    EXPECT_TRUE(motion.data(Qt::DecorationRole).canConvert<QIcon>());

    // Selecting the DVR file's event: nothing to play yet; its menu offers "Backup File".
    page->list()->setCurrentIndex(motion);
    EXPECT_EQ(dialog->selectedRecording().kind, EventRecording::Kind::DvrFile);
    EXPECT_TRUE(page->pathBox()->text().isEmpty());
    EXPECT_FALSE(page->playButton()->isEnabled());
    // Only an event whose recording is a DVR file gets a menu. The caller owns the menu, hence the
    // unique_ptr.
    std::unique_ptr<QMenu> menu(dialog->contextMenuFor(motion.row()));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menuNumber(menu.get()), 211);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menuId(menu->actions().front()), 32827);
    EXPECT_EQ(std::unique_ptr<QMenu>(dialog->contextMenuFor(none.row())), nullptr);
    EXPECT_FALSE(dialog->backupFile(none.row()));

    // "Backup File": exactly that file is marked and copied; the copy then wins over the DVR file.
    menu->actions().front()->trigger();
    ASSERT_TRUE(test::waitFor(
        [&] {
            const auto now = facade->files(key);
            return now.size() == 7 && now[1].state == BackupFileEntry::Copied;
        },
        std::chrono::seconds(30)));
    // Only the second recording has a local file, so no other file was marked.
    for (int f = 0; f < 7; ++f)
        EXPECT_EQ(QFile::exists(fileOf(0, list[f].name)), f == 1) << f;
    // After the copy the row's lookup finds the local copy (icon 1), and the page's Play button
    // and path box follow.
    ASSERT_TRUE(test::waitFor([&] { return motion.data(ColourList::ImageRole) == QVariant(1); }));
    ASSERT_TRUE(test::waitFor([&] { return page->playButton()->isEnabled(); }));
    EXPECT_EQ(page->pathBox()->text(), fileOf(0, target.name));
    EXPECT_EQ(std::unique_ptr<QMenu>(dialog->contextMenuFor(motion.row())), nullptr) << "no menu on a copy";

    std::vector<PlaybackStart> played;
    QObject::connect(dialog.get(), &LogSearchDialog::playRequested, dialog.get(),
        [&](const PlaybackStart &s) { played.push_back(s); });
    page->playButton()->click();
    ASSERT_EQ(played.size(), 1u);
    // The start carries the copy's path, camera 3 from the event value, and the offset 307 split
    // into 5 min 7 s.
    EXPECT_EQ(played[0], (PlaybackStart { fileOf(0, target.name), 3, 5, 7 }));
    // 3<<16 | 307 = 0x00030133.
    EXPECT_EQ(played[0].code(), (3u << 16) | 307u);
    // A copy deleted meanwhile plays nothing.
    ASSERT_TRUE(QFile::remove(fileOf(0, target.name)));
    // play checks the file first, so a copy removed since the selection emits no playRequested.
    dialog->play();
    EXPECT_EQ(played.size(), 1u);

    // Logged out, "Backup File" does nothing.
    facade->logout(key);
    ASSERT_TRUE(test::waitFor([&] { return facade->dvr(key)->state == DvrState::NotLoggedIn; }));
    // backupFile needs the DVR to be logged in.
    EXPECT_FALSE(dialog->backupFile(motion.row()));
}

TEST_F(LogSearchTest, AStoppedCountEndsItsQueryAndADialogClosedWhileLoadingGoesAtOnce)
{
    std::vector<DvrLogRow> system;
    for (int i = 0; i < 1000; ++i)
        system.push_back(row(4096, 0x0100, 0, D1, QTime(0, 0).addSecs(i), QStringLiteral("r")));
    fill(dvr::LogKind::System, system);
    // A stop flag already set makes the query invalid with the error "stopped" and a count of 0.
    std::atomic<bool> stop { true };
    const auto stopped = kestrel::logs::LogQuery::dvrLog(files, macOf(0), dvr::LogKind::System, {}, {}, &stop);
    EXPECT_FALSE(stopped->isValid());
    EXPECT_EQ(stopped->error(), QStringLiteral("stopped"));
    EXPECT_EQ(stopped->count(), 0);
    stop = false;
    const auto counted = kestrel::logs::LogQuery::dvrLog(files, macOf(0), dvr::LogKind::System, {}, {}, &stop);
    ASSERT_TRUE(counted->isValid());
    EXPECT_EQ(counted->count(), 1000);

    // Closed during its first load, and a load replaced by a newer one: nothing is left running
    // and the newer result is the one listed.
    const int key = addManualDvr(false);
    start(key, false);
    auto dialog = open(key);
    EXPECT_TRUE(dialog->page(LogSearchDialog::SystemTab)->isLoading());
    // The dialog is destroyed while its first load runs; the new dialog's search then replaces its
    // own unfinished first load.
    dialog.reset();
    dialog = open(key);
    dialog->search(); // replaces the first load, which was not finished yet
    ASSERT_TRUE(waitLoaded(*dialog, LogSearchDialog::SystemTab));
    // The count comes from the newer load: all 1000 rows.
    EXPECT_EQ(countLabel(*dialog), 1000);
    EXPECT_FALSE(dialog->page(LogSearchDialog::SystemTab)->isLoading());
}

TEST_F(LogSearchTest, SaveWritesTheListedRowsOfTheCurrentPage)
{
    std::vector<DvrLogRow> system;
    // The level cycles from 1 to 4 with i and the type group from 1 to 3. The first 300 rows are
    // on D1 and the rest on D2, and the text holds angle brackets so escaping can be checked.
    for (int i = 0; i < 600; ++i)
        system.push_back(row((1 + i % 4) * 4096, 0x0100 + 0x100 * (i % 3), 0, i < 300 ? D1 : D2, QTime(0, 0).addSecs(i),
            QStringLiteral("line <%1>").arg(i)));
    fill(dvr::LogKind::System, system);
    const int key = addManualDvr(false);
    start(key, false);
    auto dialog = open(key);
    ASSERT_TRUE(waitLoaded(*dialog, LogSearchDialog::SystemTab));
    // Error entry 4 selects level 3, where i % 4 == 2: 150 of 600 rows.
    markOnly(dialog->levelList(), { 4 }); // Error: level 3
    dialog->search();
    ASSERT_TRUE(waitLoaded(*dialog, LogSearchDialog::SystemTab));
    ASSERT_EQ(countLabel(*dialog), 150);

    std::optional<kestrel::logs::LogExportResult> done;
    QObject::connect(dialog.get(), &LogSearchDialog::exportFinished, dialog.get(),
        [&](const kestrel::logs::LogExportResult &r) { done = r; });
    ASSERT_TRUE(dialog->saveTo(path("0A0001_Log.htm")));
    // The dialog stays disabled while the export runs, and exportFinished enables it again.
    EXPECT_FALSE(dialog->isEnabled());
    ASSERT_TRUE(test::waitFor([&] { return done.has_value(); }));
    EXPECT_TRUE(dialog->isEnabled());
    EXPECT_TRUE(done->complete);
    EXPECT_EQ(done->rowsWritten, 150);
    QFile f(path("0A0001_Log.htm"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray page = f.readAll();
    // 151 rows: one header row and the 150 listed rows.
    EXPECT_EQ(page.count("<TR>"), 151);
    EXPECT_TRUE(page.contains("System Log Gate 0 (02-7E-91-0A-00-01) (2026-03-01 - 2026-03-02)"));
    // Row 2 is level 3 and listed, with its angle brackets escaped; row 0 is level 1 and left out.
    EXPECT_TRUE(page.contains("line &lt;2&gt;"));
    EXPECT_FALSE(page.contains("line &lt;0&gt;"));
    // Each of the four cells of every listed row carries Error's red.
    EXPECT_EQ(page.count("color=\"#FF0000\""), 150 * 4) << "every cell of an Error row";
}

} // namespace
} // namespace kestrel::gui::logs

namespace kestrel::gui::logs {
namespace {

TEST_F(LogSearchTest, DrawsBothPagesWithDataAndWritesScreenshotsWhenAsked)
{
    // scripts/screenshots.d/30-logs.sh runs this with KESTREL_SCREENSHOT_DIR set; the exported
    // page is left there too for the browser's picture.
    const int key = addManualDvr(true);
    start(key, true);
    const QVector<BackupFileEntry> list = facade->files(key);
    ASSERT_EQ(list.size(), 7);
    const char *lines[] = { "Boot up", "HDD 1 S.M.A.R.T. warning", "HDD 2 write error", "Fan stopped",
        "Network link up", "Time synchronised", "Recording started" };
    std::vector<DvrLogRow> system, events;
    for (int i = 0; i < 60; ++i) {
        // The tests run in the order 3, 4, 2 and the first match wins; most rows stay Normal. For
        // example, i=3 gives 3, i=5 gives 4, and i=2 gives 2.
        const int level = i % 11 == 3 ? 3 : i % 13 == 5 ? 4 : i % 5 == 2 ? 2 : 1;
        // Rows with i below 30 fall on 2026-12-11 and the rest on 12-12, each 397 s after the one
        // before.
        system.push_back(row(level * 4096, 0x0100 * (1 + i % 3) + i, 0, QDate(2026, 12, 11 + i / 30),
            QTime(8, 0).addSecs(i * 397), QString::fromLatin1(lines[i % 7])));
    }
    for (int i = 0; i < 7; ++i) {
        // Each recording gets a motion event (3+i) min 11 s after its begin and a sensor event 20
        // s later.
        const QDateTime at = list[i].begin.addSecs(60 * (3 + i) + 11);
        events.push_back(
            row(4096, 0x1401, i % 4, at.date(), at.time(), QStringLiteral("Motion, camera %1").arg(i % 4 + 1)));
        events.push_back(row(4096, 0x1402, 0, at.date(), at.time().addSecs(20), QStringLiteral("Sensor 2 on")));
    }
    events.push_back(row(4096, 0x1404, 2, QDate(2026, 12, 1), QTime(6, 30), QStringLiteral("Camera 3 video loss")));
    fill(dvr::LogKind::System, system);
    fill(dvr::LogKind::Event, events);
    // One recording backed up, so the event page shows both icons.
    facade->setMarks(key, engine::MarkScope::ofNames({ list[2].name }), true);
    facade->startBackup(key);
    // The list is empty for a moment whenever the DVR is between sessions (a busy machine).
    ASSERT_TRUE(test::waitFor([&] {
        const QVector<BackupFileEntry> now = facade->files(key);
        return now.size() > 2 && now[2].state == BackupFileEntry::Copied;
    }));

    auto dialog = open(key);
    dialog->resize(780, 520);
    dialog->show();
    ASSERT_TRUE(waitLoaded(*dialog, LogSearchDialog::SystemTab));
    dialog->page(LogSearchDialog::SystemTab)
        ->list()
        ->setCurrentIndex(dialog->page(LogSearchDialog::SystemTab)->model()->index(4, 0));
    const QPixmap systemShot = dialog->grab();
    dialog->showTab(LogSearchDialog::EventTab);
    ASSERT_TRUE(waitLoaded(*dialog, LogSearchDialog::EventTab));
    LogSearchPage *page = dialog->page(LogSearchDialog::EventTab);
    // Row 5 must show the local copy before it is selected, so that Play is enabled in the
    // picture.
    ASSERT_TRUE(test::waitFor([&] { return page->model()->index(5, 0).data(ColourList::ImageRole) == QVariant(1); }));
    page->list()->setCurrentIndex(page->model()->index(5, 0));
    EXPECT_TRUE(page->playButton()->isEnabled());
    const QPixmap eventShot = dialog->grab();
    EXPECT_FALSE(systemShot.isNull());
    EXPECT_FALSE(eventShot.isNull());

    // Without KESTREL_SCREENSHOT_DIR the test only checks that both pages drew; with it, the two
    // pictures and an exported system page are written there.
    const QString dir = qEnvironmentVariable("KESTREL_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        EXPECT_TRUE(systemShot.save(dir + QStringLiteral("/log-search-system.png")));
        EXPECT_TRUE(eventShot.save(dir + QStringLiteral("/log-search-event.png")));
        dialog->showTab(LogSearchDialog::SystemTab);
        std::optional<kestrel::logs::LogExportResult> done;
        QObject::connect(dialog.get(), &LogSearchDialog::exportFinished, dialog.get(),
            [&](const kestrel::logs::LogExportResult &r) { done = r; });
        ASSERT_TRUE(dialog->saveTo(dir + QStringLiteral("/log-search-export.htm")));
        ASSERT_TRUE(test::waitFor([&] { return done.has_value(); }));
    }
}

} // namespace
} // namespace kestrel::gui::logs
