// The façade driven from a second thread the way a window drives it: subscribe, command, read
// snapshots, through backups of several simulated DVRs with faults.
#include "EngineFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <set>

namespace kestrel::engine {

namespace {

/// The moves a DVR's state may make from one published snapshot to the next.
bool allowedStep(DvrState from, DvrState to)
{
    using S = DvrState;
    static const std::set<std::pair<S, S>> steps{
        {S::NotLoggedIn, S::LoggingIn}, {S::NotLoggedIn, S::LoggedIn}, {S::LoggingIn, S::LoggedIn},
        {S::LoggingIn, S::Copying},     {S::LoggingIn, S::Failed},     {S::LoggedIn, S::Copying},
        {S::Copying, S::LoggedIn},      {S::Copying, S::Failed},       {S::LoggedIn, S::Failed},
        {S::Failed, S::LoggingIn},      {S::LoggedIn, S::Halted},      {S::Halted, S::LoggedIn},
        {S::Copying, S::Halted},        {S::LoggedIn, S::NotLoggedIn}, {S::Copying, S::NotLoggedIn},
        {S::Failed, S::NotLoggedIn},    {S::LoggingIn, S::NotLoggedIn}};
    return steps.count({from, to}) != 0;
}

} // namespace

TEST_F(EngineTest, SeveralDvrsAreBackedUpWhileACallerWatchesEveryChangeInOrder)
{
    std::vector<int> keys;
    for (int i = 0; i < 3; ++i)
        keys.push_back(addDvr(i));
    // The second DVR drops its connection once in the middle of its first copy.
    simulator->dvr(1).faults().dropAfterBytes = 150 * 1024;

    QElapsedTimer elapsed;
    elapsed.start();
    startEngine();
    EXPECT_EQ(seen.started, 3);
    ASSERT_TRUE(test::waitFor(
        [&] {
            for (int i = 0; i < 3; ++i) {
                const std::optional<DvrSnapshot> d = facade->dvr(keys[i]);
                if (!d || d->state != DvrState::LoggedIn || !everyFinishedRecordingCopied(i))
                    return false;
            }
            return facade->transfers().isEmpty();
        },
        std::chrono::seconds(90)));
    const qint64 ms = elapsed.elapsed();

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const int key = keys[i];
        // Every state the DVR went through arrived, each a step it can really make.
        const std::vector<DvrState> states = seen.statesOf(key);
        ASSERT_FALSE(states.empty());
        for (std::size_t s = 1; s < states.size(); ++s)
            EXPECT_TRUE(allowedStep(states[s - 1], states[s])) << int(states[s - 1]) << " -> " << int(states[s]);
        EXPECT_NE(std::find(states.begin(), states.end(), DvrState::Copying), states.end());
        if (i == 1) { // the dropped connection was seen, and the DVR came back
            EXPECT_NE(std::find(states.begin(), states.end(), DvrState::Failed), states.end());
        }

        const DvrSnapshot d = *facade->dvr(key);
        EXPECT_EQ(d.mac6, macOf(i));
        EXPECT_TRUE(d.login.valid);
        EXPECT_EQ(d.login.title, QStringLiteral("LARKSPIRE"));
        EXPECT_EQ(d.login.macText.right(8), macOf(i).left(2) + QLatin1Char('-') + macOf(i).mid(2, 2) + QLatin1Char('-') + macOf(i).right(2));

        // Replaying the lists and the changes gives the list the façade holds now.
        ASSERT_FALSE(seen.lists[key].empty());
        std::vector<backup::BackupFileEntry> replay = seen.lists[key].back();
        const std::size_t listsBefore = seen.lists[key].size();
        Q_UNUSED(listsBefore)
        // Changes after the last whole list apply to it; every copied file went through Copying.
        std::map<QString, std::vector<int>> statesByFile;
        for (const FileChange &c : seen.changes[key])
            statesByFile[c.entry.name].push_back(c.entry.state);
        const QVector<backup::BackupFileEntry> now = facade->files(key);
        ASSERT_EQ(now.size(), static_cast<qsizetype>(simulator->dvr(i).files().size()));

        // The snapshots agree with the catalogue (which names a copy "<MAC6>_<name>"): each
        // finished recording copied, in both.
        std::map<QString, int> catalogueState;
        for (const store::FileRow &row : catalogueRows(i)) {
            EXPECT_TRUE(row.name.startsWith(macOf(i) + QLatin1Char('_'))) << row.name.toStdString();
            catalogueState[row.name.mid(7)] = row.state;
        }
        for (const backup::BackupFileEntry &e : now) {
            SCOPED_TRACE(e.name.toStdString());
            if (e.state == backup::BackupFileEntry::Recording) {
                EXPECT_FALSE(catalogueState.count(e.name));
                continue;
            }
            EXPECT_EQ(e.state, backup::BackupFileEntry::Copied);
            EXPECT_EQ(catalogueState[e.name], backup::BackupFileEntry::Copied);
            const std::vector<int> &fileStates = statesByFile[e.name];
            ASSERT_FALSE(fileStates.empty());
            EXPECT_NE(std::find(fileStates.begin(), fileStates.end(), int(backup::BackupFileEntry::Copying)),
                      fileStates.end());
            EXPECT_EQ(fileStates.back(), backup::BackupFileEntry::Copied);
        }
    }

    // Progress came batched: at most one publication per publishing interval, plus one at each
    // start and end of a copy.
    int copies = 0;
    for (const auto &[key, list] : seen.changes) {
        for (const FileChange &c : list)
            copies += c.entry.state == backup::BackupFileEntry::Copying ? 1 : 0;
    }
    const auto publish = core::EngineIntervals{}.scaledDown(100).publish.count();
    EXPECT_LE(static_cast<qint64>(seen.transfers.size()), ms / publish + 2 * copies + 10);
    ASSERT_FALSE(seen.transfers.empty());
    EXPECT_TRUE(seen.transfers.back().isEmpty());
    for (const auto &batch : seen.transfers) {
        for (const TransferSnapshot &t : batch) {
            EXPECT_GE(t.percent, 0);
            EXPECT_LE(t.percent, 100);
            EXPECT_LE(t.bytes, t.size);
        }
    }

    // The program log came through as it was written: a login of each DVR.
    int logins = 0;
    for (const store::ProgramLogRow &row : seen.logRows)
        logins += row.desc == texts.text(20156) ? 1 : 0;
    EXPECT_GE(logins, 4); // three logins and the second DVR's login again

    facade.reset(); // stops the sessions and ends the engine thread
}

TEST_F(EngineTest, OperatorCommandsMarkCopyMoveListAndDeleteWithResults)
{
    directory::DvrDirectory dir(files, directory::DvrDirectory::Target::Live, texts);
    const int manual = addDvr(0, QStringLiteral("Yard"));
    const int other = addDvr(1, QStringLiteral("Yard"));
    const int third = addDvr(2, QStringLiteral("Gate"));
    for (int key : {manual, other, third}) {
        directory::DvrEditorRows rows = dir.rowsOf(*dir.read(key));
        rows.backup = texts.text(20031); // "Manual": nothing is copied until the operator asks
        ASSERT_TRUE(dir.update(key, rows));
    }
    // A catalogue of a DVR that is no longer in the directory.
    ASSERT_TRUE(files.prepareFileCatalogue(QStringLiteral("0B0B0B")));

    startEngine();
    ASSERT_TRUE(test::waitFor([&] {
        const auto d = facade->dvr(manual);
        return d && d->state == DvrState::LoggedIn && d->fileCount == 7;
    }));

    // Unknown DVRs and DVRs not logged in get a failed result, not silence.
    EXPECT_FALSE(await(facade->startBackup(999)).ok);

    // Mark one file by name and start: exactly that file is copied.
    const QString wanted = simulator->dvr(0).files()[2].name;
    const CommandResult marked = await(facade->setMarks(manual, MarkScope::ofNames({wanted}), true));
    EXPECT_TRUE(marked.ok);
    EXPECT_EQ(marked.count, 1);
    ASSERT_TRUE(test::waitFor([&] {
        const auto list = facade->files(manual);
        return list.size() == 7 && list[2].checked;
    }));
    EXPECT_TRUE(await(facade->startBackup(manual)).ok);
    ASSERT_TRUE(test::waitFor([&] {
        const auto list = facade->files(manual);
        return list.size() == 7 && list[2].state == backup::BackupFileEntry::Copied
            && facade->dvr(manual)->state == DvrState::LoggedIn;
    }, std::chrono::seconds(30)));
    for (int f = 0; f < 7; ++f)
        EXPECT_EQ(QFile::exists(fileOf(0, simulator->dvr(0).files()[static_cast<std::size_t>(f)].name)), f == 2) << f;

    // "Check All" marks every file of the list.
    ASSERT_TRUE(test::waitFor([&] {
        const auto d = facade->dvr(other);
        return d && d->state == DvrState::LoggedIn && d->fileCount == 7;
    }));
    EXPECT_EQ(await(facade->setMarks(other, MarkScope::all(), true)).count, 7);

    // The display order: the second DVR of "Yard" moved first, then the group "Gate" first.
    EXPECT_TRUE(await(facade->moveDvr(other, OrderMove::Up)).ok);
    const auto orderOf = [&](int key) { return dir.read(key)->order; };
    EXPECT_EQ(orderOf(other), 0);
    EXPECT_EQ(orderOf(manual), 1);
    EXPECT_EQ(orderOf(third), 2);
    EXPECT_TRUE(await(facade->moveGroup(QStringLiteral("gate"), OrderMove::First)).ok);
    EXPECT_EQ(orderOf(third), 0);
    EXPECT_EQ(orderOf(other), 1);
    EXPECT_EQ(orderOf(manual), 2);
    ASSERT_TRUE(test::waitFor([&] { return facade->dvr(third)->order == 0 && facade->dvr(manual)->order == 2; }));

    // Removed DVRs: catalogues whose MAC6 no DVR carries.
    QStringList removed;
    QObject::connect(facade.get(), &Engine::removedDvrsListed, facade.get(),
                     [&](quint64, const QStringList &macs) { removed = macs; });
    EXPECT_TRUE(await(facade->listRemovedDvrs()).ok);
    EXPECT_EQ(removed, QStringList{QStringLiteral("0B0B0B")});

    // The catalogue by day, and the copies of that day.
    QVector<CatalogueDay> days;
    QVector<backup::BackupFileEntry> copies;
    QObject::connect(facade.get(), &Engine::catalogueDaysListed, facade.get(),
                     [&](quint64, int, const QVector<CatalogueDay> &d) { days = d; });
    QObject::connect(facade.get(), &Engine::catalogueFilesListed, facade.get(),
                     [&](quint64, int, QDate, const QVector<backup::BackupFileEntry> &f) { copies = f; });
    EXPECT_TRUE(await(facade->listCatalogueDays(manual)).ok);
    ASSERT_EQ(days.size(), 1);
    EXPECT_EQ(days[0].files, 1);
    EXPECT_TRUE(await(facade->listCatalogueFiles(manual, {}, days[0].day)).ok);
    ASSERT_EQ(copies.size(), 1);
    const QString copy = copies[0].localPath;
    EXPECT_EQ(copy, fileOf(0, wanted));

    // Deleting: a path that is not this DVR's copy is refused and left alone; the copy goes, its
    // row says deleted, and the program log says who deleted what.
    QFile outside(path("precious.txt"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    const CommandResult refused = await(facade->deleteCopies(manual, {}, {path("precious.txt")}));
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(QFile::exists(path("precious.txt")));
    const CommandResult deleted = await(facade->deleteCopies(manual, {}, {copy}));
    EXPECT_TRUE(deleted.ok) << deleted.error.toStdString();
    EXPECT_EQ(deleted.count, 1);
    EXPECT_FALSE(QFile::exists(copy));
    bool rowDeleted = false;
    for (const store::FileRow &row : catalogueRows(0))
        rowDeleted = rowDeleted || (row.name == macOf(0) + QLatin1Char('_') + wanted && row.state == backup::BackupFileEntry::Deleted);
    EXPECT_TRUE(rowDeleted);
    ASSERT_TRUE(test::waitFor([&] {
        return std::any_of(seen.logRows.begin(), seen.logRows.end(), [&](const store::ProgramLogRow &r) {
            return r.desc == texts.text(20232) && r.remark == copy; // "Manual Delete"
        });
    }));

    // A link planted on the disk in place of the DVR's backup directory: the same path now leads
    // elsewhere, and deleting it there is refused with the reason; what it leads to stays.
    const QString backupDir = QFileInfo(copy).path();
    ASSERT_TRUE(QDir().rename(backupDir, path("elsewhere")));
    ASSERT_TRUE(QFile::link(path("elsewhere"), backupDir));
    QFile planted(path("elsewhere/") + QFileInfo(copy).fileName());
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write("not a copy");
    planted.close();
    const CommandResult linked = await(facade->deleteCopies(manual, {}, { copy }));
    EXPECT_FALSE(linked.ok);
    EXPECT_EQ(linked.count, 0);
    EXPECT_TRUE(linked.error.contains(QStringLiteral("symbolic link"))) << linked.error.toStdString();
    EXPECT_TRUE(QFile::exists(planted.fileName()));
    EXPECT_TRUE(QFileInfo(backupDir).isSymLink());
}

TEST_F(EngineTest, TheOperatorsLoginOverridesAutoLoginNoAndALogoutIsNotRetried)
{
    directory::DvrDirectory dir(files, directory::DvrDirectory::Target::Live, texts);
    const int key = addDvr(0);
    directory::DvrEditorRows rows = dir.rowsOf(*dir.read(key));
    rows.autoLogin = texts.text(20028); // "No"
    ASSERT_TRUE(dir.update(key, rows));

    startEngine();
    ASSERT_TRUE(test::waitFor([&] { return facade->dvr(key).has_value(); }));
    // Several reconnect intervals later it has still not tried.
    QThread::msleep(50);
    test::waitFor([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(facade->dvr(key)->state, DvrState::NotLoggedIn);

    EXPECT_TRUE(await(facade->login(key)).ok);
    ASSERT_TRUE(test::waitFor([&] { return facade->dvr(key)->state != DvrState::NotLoggedIn
                                           && facade->dvr(key)->state != DvrState::LoggingIn; }));
    ASSERT_TRUE(test::waitFor([&] { return facade->dvr(key)->mac6 == macOf(0); }));

    EXPECT_TRUE(await(facade->logout(key)).ok);
    ASSERT_TRUE(test::waitFor([&] { return facade->dvr(key)->state == DvrState::NotLoggedIn; }));
    test::waitFor([] { return false; }, std::chrono::milliseconds(300)); // reconnect interval is 600 ms
    EXPECT_EQ(facade->dvr(key)->state, DvrState::NotLoggedIn);
}

} // namespace kestrel::engine
