#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace kestrel::lang {
class StringTable;
}
namespace kestrel::store {
class DatabaseFiles;
}

namespace kestrel::logs {

/// What `kestrelpro2 log show|export` works with.
struct LogViewCommandContext
{
    const store::DatabaseFiles &files;
    const lang::StringTable &texts;
};

/// `kestrelpro2 log show [DVR system|event] [--from DATE] [--to DATE] [--level L,..] [--type T,..]
/// [--json|--csv]` and `kestrelpro2 log export [DVR system|event] [filters] -o FILE.htm`: the rows
/// of the program log (no DVR named) or of a DVR's downloaded log, filtered as in the log dialogs,
/// in time order, printed (plain lines, JSON Lines or CSV) or written as an HTML page. `args`
/// start with "show" or "export". Returns 0 done, 1 failed (no log database, cannot write), 2
/// usage or unknown DVR.
int runLogViewCommand(const QStringList &args, const LogViewCommandContext &ctx, QTextStream &out, QTextStream &err);

/// The usage lines of the two commands.
QString logViewCommandUsage();

} // namespace kestrel::logs
