#include "app/Commands.h"

#include "app/Application.h"
#include "core/Clock.h"
#include "files/RecordingCommand.h"
#include "lang/StringTable.h"
#include "store/DatabaseFiles.h"

#include <QFileInfo>

namespace kestrel::app {

namespace {

/// The language the operator chose, when the program directory already has its databases.
void loadLanguage(const core::ProgramDirectory &dir, lang::StringTable &strings)
{
    const core::Settings settings = core::Settings::load(dir);
    const store::DatabaseFiles files(dir, settings, core::SystemClock::instance());
    if (QFileInfo::exists(files.dvrPath()))
        strings.setLanguageFile(Application::loadOptions(files).languagePath);
}

} // namespace

int runCommand(const CommandLine &cl, QTextStream &out, QTextStream &err)
{
    const core::ProgramDirectory dir = core::ProgramDirectory::resolve(cl.dataDir);
    lang::StringTable strings;
    if (cl.command == QLatin1String("recording")) {
        loadLanguage(dir, strings);
        return files::runRecordingCommand(cl.commandArgs, strings, out, err);
    }
    err << "kestrelpro2: unknown command " << cl.command << "\n\n" << CommandLine::usage();
    return 2;
}

} // namespace kestrel::app
