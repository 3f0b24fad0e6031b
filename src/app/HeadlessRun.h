#pragma once

#include "app/CommandLine.h"
#include "engine/EngineTypes.h"
#include "store/Records.h"

#include <QTextStream>

namespace kestrel::app {

/// The program's main job without a window: start-up, the engine on the main event loop, one
/// line per program-log entry on `out`, until SIGINT or SIGTERM. Returns the exit code.
int runHeadless(const CommandLine &cl, QTextStream &out, QTextStream &err);

/// One running copy as a line of text.
QString progressLine(const engine::TransferSnapshot &t);

/// One program-log row as a line of text.
QString programLogLine(const store::ProgramLogRow &row);

} // namespace kestrel::app
