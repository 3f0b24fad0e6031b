#pragma once

#include "core/EngineIntervals.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <cstdint>
#include <functional>

namespace kestrel::core {
class Clock;
}
namespace kestrel::lang {
class StringTable;
}
namespace kestrel::store {
class DatabaseFiles;
}

namespace kestrel::logs {

class ProgramLog;

/// What `kestrelpro2 log` works with.
struct LogCommandContext
{
    store::DatabaseFiles &files;
    lang::StringTable &texts;
    ProgramLog &log;
    core::Clock &clock;
    /// Connection timing and the download watchdog.
    core::EngineIntervals intervals{};
    /// The address of a DVR record's address text (IPv4 in host order; 0 invalid, all bits: no
    /// answer). Called on a thread of its own, as it may block. Default: the DVR address
    /// resolution with the program directory's settings.
    std::function<std::uint32_t(const QString &address)> resolve;
};

/// `kestrelpro2 log backup DVR system|event`: connects to the DVR of DVR_TABLE named by its name
/// or INDEX with the record's address, port and login, backs up one of its logs into its log
/// database and prints what was stored. `args` are the words after "log". Runs the calling
/// thread's event loop while it waits. Returns 0 done, 1 failed (cannot connect, refused,
/// interrupted, not stored), 2 refused (usage, unknown DVR).
int runLogCommand(const QStringList &args, LogCommandContext &ctx, QTextStream &out, QTextStream &err);

/// The usage lines of the command.
QString logCommandUsage();

} // namespace kestrel::logs
