// The engine through faults of a DVR that stay unnoticed for a long time: logs that are never
// backed up after a dropped connection, or never again while the DVR stays connected.
#include "EngineFixture.h"

#include "logs/LogEntryRows.h"
#include "sim/RequestLog.h"

namespace kestrel::engine {
namespace {

using namespace std::chrono_literals;

/// An engine test that counts what its first DVR's log database holds.
class EngineLogTest : public EngineTest
{
protected:
    /// The DVR was seen failed (its connection dropped) at least once.
    bool hasFailed(int key) const
    {
        const std::vector<DvrState> states = seen.statesOf(key);
        return std::find(states.begin(), states.end(), DvrState::Failed) != states.end();
    }
    std::int64_t storedEntries(dvr::LogKind kind)
    {
        const store::Database db = files.openDvrLog(macOf(0));
        return db.isOpen() ? store::countRows(db, logs::logrows::tableOf(kind).name) : 0;
    }
};

/// One DVR with four recordings of 400 KB and small logs: 300 system and 200 event entries.
class EngineLogAfterDropTest : public EngineLogTest
{
protected:
    std::vector<sim::DvrConfig> dvrConfigs() const override
    {
        sim::DvrConfig c = dvrConfig(21, { 0x0A, 0x00, 0x05 });
        c.fileCount = 4;
        c.recordingNow = 0;
        c.minFileSize = c.maxFileSize = 400 * 1024;
        c.systemLogWritten = 300;
        c.eventLogWritten = 200;
        return { c };
    }
    /// Requests of the command(s) the DVR received.
    int requests(std::initializer_list<quint16> commands)
    {
        int n = 0;
        for (const sim::RequestRecord &r : simulator->requestLog().records())
            n += std::find(commands.begin(), commands.end(), r.command) != commands.end();
        return n;
    }
};

TEST_F(EngineLogAfterDropTest, BothLogsOfADvrThatDroppedDuringItsFirstCopyAreBackedUpAfterTheReconnect)
{
    const int key = addDvr(0);
    simulator->dvr(0).faults().dropAfterBytes = 100 * 1024; // once, in the first copy after the login
    startEngine();
    ASSERT_TRUE(test::waitFor([&] { return hasFailed(key); }, 30s)) << "the drop was seen";
    ASSERT_TRUE(test::waitFor(
        [&] {
            return storedEntries(dvr::LogKind::System) == 300 && storedEntries(dvr::LogKind::Event) == 200
                && everyFinishedRecordingCopied(0);
        },
        60s))
        << storedEntries(dvr::LogKind::System) << " system and " << storedEntries(dvr::LogKind::Event)
        << " event entries stored";
}

TEST_F(EngineLogAfterDropTest, BothLogsOfADvrThatStaysLoggedInAreBackedUpAgainOnABeatOfTheirOwn)
{
    constexpr quint16 login = 0x0101, systemLog = 0x0A01, eventLog = 0x0B01;
    intervals.logBackupRepeat = 400ms;
    simulator->requestLog().keepInMemory();
    addDvr(0);
    startEngine();
    const auto stored = [&](std::int64_t system, std::int64_t event) {
        return test::waitFor(
            [&] {
                return storedEntries(dvr::LogKind::System) == system && storedEntries(dvr::LogKind::Event) == event;
            },
            30s);
    };
    ASSERT_TRUE(stored(300, 200)) << storedEntries(dvr::LogKind::System) << " system and "
                                  << storedEntries(dvr::LogKind::Event) << " event entries stored after the login";

    // The DVR stays connected and writes new entries into both rings.
    simulator->dvr(0).systemLog().appendGenerated(40);
    for (quint16 i = 0; i < 30; ++i)
        simulator->dvr(0).eventLog().append(0x1401, i, "motion " + QByteArray::number(i));
    EXPECT_TRUE(stored(340, 230)) << storedEntries(dvr::LogKind::System) << " system and "
                                  << storedEntries(dvr::LogKind::Event) << " event entries stored";

    // More beats find nothing new and store nothing twice; the DVR was logged in once.
    const int before = requests({ systemLog, eventLog });
    ASSERT_TRUE(test::waitFor([&] { return requests({ systemLog, eventLog }) >= before + 8; }, 30s));
    EXPECT_EQ(storedEntries(dvr::LogKind::System), 340);
    EXPECT_EQ(storedEntries(dvr::LogKind::Event), 230);
    EXPECT_EQ(requests({ login }), 1);
}

/// A DVR of either byte order that drops 700,000 bytes into its first copy; its log requests are
/// tried while it is away, and after its reconnection one log or the other comes first.
struct DropCase
{
    const char *name;
    sim::Generation generation;
    /// The dispatcher's interval is the reconnect interval divided by this: 3 leaves the system
    /// log's request at the head when the DVR is back (system log first); 9 has it dropped after
    /// its retries while the DVR is away, so the event log's request is served first.
    int dispatchDivisor;
};

class EngineLogDropTest : public EngineLogTest, public ::testing::WithParamInterface<DropCase>
{
protected:
    std::vector<sim::DvrConfig> dvrConfigs() const override
    {
        sim::DvrConfig c = dvrConfig(31, { 0x0A, 0x00, 0x06 });
        c.generation = GetParam().generation;
        c.fileCount = 3;
        c.recordingNow = 0;
        c.minFileSize = c.maxFileSize = 1024 * 1024;
        c.systemLogWritten = 300;
        c.eventLogWritten = 1500;
        return { c };
    }
};

TEST_P(EngineLogDropTest, BothLogsAreStoredWholeAfterADropInTheFirstCopyInEitherOrder)
{
    intervals.logDispatch = intervals.reconnect / GetParam().dispatchDivisor;
    const int key = addDvr(0);
    simulator->dvr(0).faults().dropAfterBytes = 700000;
    startEngine();
    ASSERT_TRUE(test::waitFor([&] { return hasFailed(key); }, 30s)) << "the drop was seen";
    EXPECT_TRUE(test::waitFor(
        [&] { return storedEntries(dvr::LogKind::System) == 300 && storedEntries(dvr::LogKind::Event) == 1500; }, 60s))
        << storedEntries(dvr::LogKind::System) << " of 300 system and " << storedEntries(dvr::LogKind::Event)
        << " of 1,500 event entries stored";
    EXPECT_TRUE(test::waitFor([&] { return everyFinishedRecordingCopied(0); }, 60s)) << "the copies resumed";
}

INSTANTIATE_TEST_SUITE_P(Drops, EngineLogDropTest,
    ::testing::Values(DropCase { "BigEndianSystemFirst", sim::Generation::BigEndian, 3 },
        DropCase { "BigEndianEventFirst", sim::Generation::BigEndian, 9 },
        DropCase { "LittleEndianSystemFirst", sim::Generation::LittleEndian, 3 },
        DropCase { "LittleEndianEventFirst", sim::Generation::LittleEndian, 9 }),
    [](const ::testing::TestParamInfo<DropCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace kestrel::engine
