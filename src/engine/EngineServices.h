#pragma once

#include "backup/DiskTable.h"
#include "core/EngineIntervals.h"

#include <QString>

namespace kestrel::core {
class Clock;
class Settings;
} // namespace kestrel::core
namespace kestrel::lang {
class StringTable;
}
namespace kestrel::logs {
class ProgramLog;
class ProgramLogRelay;
}
namespace kestrel::store {
class DatabaseFiles;
}

namespace kestrel::engine {

/// What the engine needs from the program. Everything referred to outlives the engine and may be
/// used from any thread (the database files open a connection per call, the program log takes
/// its writers from any thread, the texts and settings are read only once the engine runs).
struct EngineServices
{
    EngineServices(const store::DatabaseFiles &files_, const lang::StringTable &texts_, const logs::ProgramLog &log_,
                   const core::Clock &clock_, const core::Settings &settings_, core::EngineIntervals intervals_,
                   logs::ProgramLogRelay *logRelay_ = nullptr)
        : files(files_), texts(texts_), log(log_), clock(clock_), settings(settings_), intervals(intervals_),
          logRelay(logRelay_)
    {
    }

    const store::DatabaseFiles &files;
    const lang::StringTable &texts;
    const logs::ProgramLog &log;
    const core::Clock &clock;
    const core::Settings &settings;
    core::EngineIntervals intervals;
    /// Rows of the program log as they are written (the façade forwards them); may be null.
    logs::ProgramLogRelay *logRelay = nullptr;
    /// Reads the directory again whenever KESTRELDVR.MDB changes on disk (the headless program,
    /// whose configuration is changed by the admin commands of another process).
    bool watchDirectoryFile = false;
    /// The mounted volumes and their space (empty: the system's; tests give their own).
    backup::DiskTable::VolumeSource volumes;
    backup::DiskTable::SpaceReader diskSpace;
    /// The mount table watched for disks coming and going.
    QString mountInfoPath = QStringLiteral("/proc/self/mountinfo");
    /// Where the player program for self-playing copies is (empty: "player.exe" beside the
    /// program when there is one, otherwise the head built into the program).
    QString playerImagePath;
};

} // namespace kestrel::engine
