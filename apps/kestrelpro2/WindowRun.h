#pragma once

#include "app/CommandLine.h"

#include <QTextStream>

namespace kestrel {

/// Runs the program with its main window until the window closes; the QApplication exists.
int runWindow(const app::CommandLine &cl, QTextStream &err);

} // namespace kestrel
