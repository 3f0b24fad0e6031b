#pragma once

#include "app/CommandLine.h"

#include <QTextStream>

namespace kestrel::app {

/// Runs one command of the command line (the word after the program options) and returns its exit
/// code. Commands work on the program directory's databases with their own connections, so they
/// may run beside a running instance; none of them creates the program directory unless it says so.
int runCommand(const CommandLine &cl, QTextStream &out, QTextStream &err);

} // namespace kestrel::app
