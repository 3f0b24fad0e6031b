#pragma once

#include <QStringList>
#include <QTextStream>

#include <functional>

namespace kestrel::core {
struct Settings;
}
namespace kestrel::lang {
class StringTable;
}
namespace kestrel::store {
class DatabaseFiles;
}

namespace kestrel::logs {

class ProgramLog;

/// What `kestrelpro2 import log` works with.
struct LogImportCommandContext
{
    const store::DatabaseFiles &files;
    const core::Settings &settings;
    const lang::StringTable &texts;
    const ProgramLog &log;
    /// Draws the progress bar; default: on stderr when it is a terminal, else nothing.
    std::function<void(int percent)> progress;
};

/// `kestrelpro2 import log DVR marrow|old FILE`: replaces the log database of the DVR named by
/// its name or INDEX with the rows of another program's log database. `args` are the words after
/// "log". Must not run while the program runs on the same program directory (its log jobs would
/// write into the file being replaced); the caller makes sure of that. Returns 0 done, 1 failed
/// (file refused, log database not written), 2 refused (usage, unknown DVR, no MAC6 yet).
int runLogImportCommand(const QStringList &args, LogImportCommandContext &ctx, QTextStream &out, QTextStream &err);

QString logImportUsage();

} // namespace kestrel::logs
