// The directory changes while the engine runs: DVRs come, go and move, and only the DVRs
// concerned notice.
#include "EngineFixture.h"

namespace kestrel::engine {

class LiveDirectoryTest : public EngineTest
{
protected:
    /// Bigger recordings on the first DVR, so that its copies are still running when the
    /// directory changes.
    std::vector<sim::DvrConfig> dvrConfigs() const override
    {
        auto c = EngineTest::dvrConfigs();
        c[0].minFileSize = c[0].maxFileSize = 1536 * 1024;
        c[0].fileCount = 4;
        return c;
    }
    int loginsOf(const QString &name) const
    {
        int n = 0;
        for (const store::ProgramLogRow &row : seen.logRows)
            n += row.desc == texts.text(20156) && row.dvr == name ? 1 : 0;
        return n;
    }
};

TEST_F(LiveDirectoryTest, AddedChangedAndRemovedDvrsAreTakenUpWithoutDisturbingTheOthers)
{
    const int busy = addDvr(0);
    startEngine();
    ASSERT_TRUE(test::waitFor([&] { return facade->dvr(busy) && facade->dvr(busy)->state == DvrState::Copying; }));

    // A DVR added while the program runs is logged in and backed up; the busy one keeps copying.
    const int added = addDvr(1);
    EXPECT_TRUE(await(facade->reloadDirectory()).ok);
    ASSERT_TRUE(test::waitFor([&] { return everyFinishedRecordingCopied(1); }, std::chrono::seconds(60)));
    EXPECT_EQ(loginsOf(QStringLiteral("Gate 0")), 1);

    // A new name is a record change, not a connection change: no new login.
    directory::DvrDirectory dir(files, directory::DvrDirectory::Target::Live, texts);
    directory::DvrEditorRows rows = dir.rowsOf(*dir.read(added));
    rows.name = QStringLiteral("Gate North");
    ASSERT_TRUE(dir.update(added, rows));
    EXPECT_TRUE(await(facade->reloadDirectory()).ok);
    ASSERT_TRUE(test::waitFor([&] { return facade->dvr(added)->name == QStringLiteral("Gate North"); }));
    EXPECT_EQ(loginsOf(QStringLiteral("Gate 1")), 1);
    EXPECT_EQ(loginsOf(QStringLiteral("Gate North")), 0);

    // A new password is a connection change: that DVR alone logs in again (and is refused).
    rows.password = QStringLiteral("9999");
    ASSERT_TRUE(dir.update(added, rows));
    EXPECT_TRUE(await(facade->reloadDirectory()).ok);
    ASSERT_TRUE(test::waitFor([&] { return facade->dvr(added)->state == DvrState::Failed; }));
    EXPECT_EQ(loginsOf(QStringLiteral("Gate 0")), 1);

    // A removed DVR's session goes; the busy DVR still finishes every copy byte for byte.
    ASSERT_TRUE(dir.remove(added));
    EXPECT_TRUE(await(facade->reloadDirectory()).ok);
    ASSERT_TRUE(test::waitFor([&] { return !facade->dvr(added).has_value(); }));
    EXPECT_EQ(seen.removed, std::vector<int>{added});
    // (A bound for a loaded machine under the sanitizers, not a speed.)
    ASSERT_TRUE(test::waitFor([&] { return everyFinishedRecordingCopied(0); }, std::chrono::seconds(240)));
    EXPECT_EQ(loginsOf(QStringLiteral("Gate 0")), 1);
}

TEST_F(LiveDirectoryTest, TheHeadlessEngineSeesTheDatabaseFileChange)
{
    EngineServices s = services();
    s.watchDirectoryFile = true;
    facade = std::make_unique<Engine>(s);
    QObject::connect(facade.get(), &Engine::programLogWritten, facade.get(),
                     [this](const store::ProgramLogRow &r) { seen.logRows.push_back(r); });
    facade->start();
    ASSERT_TRUE(test::waitFor([&] { return facade->dvrs().isEmpty(); }));

    // Another process (an admin command) registers a DVR: no call to the engine at all.
    const int key = addDvr(2);
    ASSERT_TRUE(test::waitFor([&] { return facade->dvr(key).has_value(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(test::waitFor([&] { return everyFinishedRecordingCopied(2); }, std::chrono::seconds(60)));
}

} // namespace kestrel::engine
