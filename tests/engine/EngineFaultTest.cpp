// The engine through faults of a DVR that stay unnoticed for a long time: logs that are never
// backed up after a dropped connection.
#include "EngineFixture.h"

#include "logs/LogEntryRows.h"

namespace kestrel::engine {
namespace {

using namespace std::chrono_literals;

/// One DVR with four recordings of 400 KB and small logs: 300 system and 200 event entries.
class EngineLogAfterDropTest : public EngineTest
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
    std::int64_t storedEntries(dvr::LogKind kind)
    {
        const store::Database db = files.openDvrLog(macOf(0));
        return db.isOpen() ? store::countRows(db, logs::logrows::tableOf(kind).name) : 0;
    }
};

TEST_F(EngineLogAfterDropTest, BothLogsOfADvrThatDroppedDuringItsFirstCopyAreBackedUpAfterTheReconnect)
{
    const int key = addDvr(0);
    simulator->dvr(0).faults().dropAfterBytes = 100 * 1024; // once, in the first copy after the login
    startEngine();
    ASSERT_TRUE(test::waitFor(
        [&] {
            const std::vector<DvrState> states = seen.statesOf(key);
            return std::find(states.begin(), states.end(), DvrState::Failed) != states.end();
        },
        30s))
        << "the drop was seen";
    ASSERT_TRUE(test::waitFor(
        [&] {
            return storedEntries(dvr::LogKind::System) == 300 && storedEntries(dvr::LogKind::Event) == 200
                && everyFinishedRecordingCopied(0);
        },
        60s))
        << storedEntries(dvr::LogKind::System) << " system and " << storedEntries(dvr::LogKind::Event)
        << " event entries stored";
}

} // namespace
} // namespace kestrel::engine
