#pragma once

#include "directory/admin/AdminContext.h"

#include <QStringList>
#include <QTextStream>

namespace kestrel::directory {

// The administration commands of `kestrelpro2` without a window. Each takes the words after its
// own name ("dvr add Gate --group Yard ..." is runDvrCommand({"add", "Gate", "--group", "Yard", ...})),
// writes results to `out` and problems to `err`, and returns the process exit code:
// 0 done, 1 failed (a database could not be read or written), 2 refused (usage or validation).

/// dvr list | dvr add NAME ... | dvr edit NAME|INDEX ... | dvr remove NAME|INDEX
int runDvrCommand(const QStringList &args, Context &ctx, QTextStream &out, QTextStream &err);
/// dvr import-csv FILE | dvr export-csv FILE|-: the DVR directory as a comma-separated file
/// (docs/fleet.md); an import adds and updates all its DVRs in one transaction or changes nothing
int runDvrCsvCommand(const QStringList &args, Context &ctx, QTextStream &out, QTextStream &err);
/// group rename OLD NEW | group list
int runGroupCommand(const QStringList &args, Context &ctx, QTextStream &out, QTextStream &err);
/// disk list | disk add PATH | disk remove LETTER | disk assign LETTER DVR... | disk unassign LETTER DVR...
int runDiskCommand(const QStringList &args, Context &ctx, QTextStream &out, QTextStream &err);
/// files DVR: the DVR's catalogue of backed-up recordings
int runFilesCommand(const QStringList &args, Context &ctx, QTextStream &out, QTextStream &err);

/// import dvrs marrow|old FILE: the DVRs of another program's DVR database, appended as the
/// configuration dialog's import does and made live at once
int runImportDvrsCommand(const QStringList &args, Context &ctx, QTextStream &out, QTextStream &err);
QString importDvrsUsage();

/// Usage text of all four.
QString adminUsage();

} // namespace kestrel::directory
