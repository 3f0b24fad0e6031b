#include "app/Commands.h"

#include "app/Application.h"
#include "core/Clock.h"
#include "directory/admin/AdminCommands.h"
#include "files/RecordingCommand.h"
#include "lang/StringTable.h"
#include "logs/CurrentOperator.h"
#include "logs/LogCommand.h"
#include "logs/ProgramLog.h"
#include "store/DatabaseFiles.h"

#include <QFileInfo>

namespace kestrel::app {

namespace {

/// What the commands that work on the program directory's databases share. Built on the calling
/// thread for one command; nothing outlives it.
struct CommandEnvironment
{
    explicit CommandEnvironment(const core::ProgramDirectory &dir)
        : settings(core::Settings::load(dir))
        , files(dir, settings, clock)
        , log(files, clock, currentOperator)
    {
    }

    core::SystemClock clock;
    core::Settings settings;
    store::DatabaseFiles files;
    lang::StringTable strings;
    logs::CurrentOperator currentOperator;
    logs::ProgramLog log;
};

using AdminCommand = int (*)(const QStringList &, directory::Context &, QTextStream &, QTextStream &);

AdminCommand adminCommand(const QString &name)
{
    if (name == QLatin1String("dvr"))
        return directory::runDvrCommand;
    if (name == QLatin1String("group"))
        return directory::runGroupCommand;
    if (name == QLatin1String("disk"))
        return directory::runDiskCommand;
    if (name == QLatin1String("files"))
        return directory::runFilesCommand;
    return nullptr;
}

} // namespace

int runCommand(const CommandLine &cl, QTextStream &out, QTextStream &err)
{
    const core::ProgramDirectory dir = core::ProgramDirectory::resolve(cl.dataDir);

    if (cl.command == QLatin1String("recording")) {
        // Works on a file; the program directory is only read for the operator's language.
        CommandEnvironment env(dir);
        if (QFileInfo::exists(env.files.dvrPath()))
            env.strings.setLanguageFile(Application::loadOptions(env.files).languagePath);
        return files::runRecordingCommand(cl.commandArgs, env.strings, out, err);
    }

    const AdminCommand admin = adminCommand(cl.command);
    if (!admin && cl.command != QLatin1String("log")) {
        err << "kestrelpro2: unknown command " << cl.command << "\n\n" << CommandLine::usage();
        return 2;
    }
    CommandEnvironment env(dir);
    QString error;
    if (!Application::prepareDirectory(dir, env.files, &error)) {
        err << "kestrelpro2: " << error << Qt::endl;
        return 1;
    }
    env.strings.setLanguageFile(Application::loadOptions(env.files).languagePath);
    if (admin) {
        directory::Context ctx{env.files, env.strings, env.log, env.clock, {}, {}, {}, {}};
        return admin(cl.commandArgs, ctx, out, err);
    }
    logs::LogCommandContext ctx{env.files, env.strings, env.log, env.clock, {}, {}};
    return logs::runLogCommand(cl.commandArgs, ctx, out, err);
}

} // namespace kestrel::app
