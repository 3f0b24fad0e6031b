#include "app/Commands.h"

#include "app/Application.h"
#include "app/SingleInstance.h"
#include "backup/CopyVerification.h"
#include "core/Clock.h"
#include "directory/DvrDirectory.h"
#include "directory/admin/AdminCommands.h"
#include "files/RecordingCommand.h"
#include "lang/StringTable.h"
#include "logs/CurrentOperator.h"
#include "logs/LogCommand.h"
#include "logs/LogImportCommand.h"
#include "logs/ProgramLog.h"
#include "store/DatabaseFiles.h"

#include <QFileInfo>
#include <QLocalSocket>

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

/// `verify [DVR]`: re-reads the completed copies of one DVR (name or INDEX) or of all.
int runVerify(const QStringList &args, CommandEnvironment &env, QTextStream &out, QTextStream &err)
{
    if (args.size() > 1) {
        err << "usage: kestrelpro2 verify [DVR]" << Qt::endl;
        return 2;
    }
    QStringList macs;
    if (!args.isEmpty()) {
        const directory::DvrDirectory dvrs(env.files, directory::DvrDirectory::Target::Live, env.strings);
        bool isIndex = false;
        const int index = args.front().toInt(&isIndex);
        std::optional<store::DvrRow> row = dvrs.findByName(args.front());
        if (!row && isIndex)
            row = dvrs.read(index);
        if (!row) {
            err << "kestrelpro2: no DVR named " << args.front() << Qt::endl;
            return 2;
        }
        if (!store::schema::isMac6(row->mac) || row->mac == QLatin1String("000000")) {
            out << row->name << ": no copies yet (the DVR has not logged in)" << Qt::endl;
            return 0;
        }
        macs << row->mac;
    }
    int checked = 0;
    const int bad = backup::verifyCopies(env.files, macs, [&](const backup::VerifiedCopy &v) {
        ++checked;
        out << backup::outcomeText(v.outcome) << "  " << v.path;
        if (!v.detail.isEmpty())
            out << "  (" << v.detail << ")";
        out << Qt::endl;
    });
    if (bad < 0) {
        err << "kestrelpro2: cannot open the file catalogue" << Qt::endl;
        return 1;
    }
    out << checked << " copies checked, " << bad << " not verified" << Qt::endl;
    return bad == 0 ? 0 : 1;
}

/// True when the program runs for this program directory (it answers on its instance socket).
/// Only asks whether it is there; it is not asked to come forward.
bool programRunning(const core::ProgramDirectory &dir)
{
    const SingleInstance instance(dir.path());
    QLocalSocket probe;
    probe.connectToServer(instance.serverName());
    return probe.waitForConnected(2000);
}

/// `import dvrs ...` and `import log ...`.
int runImport(const QStringList &args, const core::ProgramDirectory &dir, CommandEnvironment &env, QTextStream &out,
              QTextStream &err)
{
    const QString what = args.value(0);
    if (what == QLatin1String("dvrs")) {
        directory::Context ctx{env.files, env.strings, env.log, env.clock, {}, {}, {}, {}};
        return directory::runImportDvrsCommand(args.mid(1), ctx, out, err);
    }
    if (what == QLatin1String("log")) {
        // The running program's log jobs write into the file the import replaces; it has no way
        // to be told to stop them, so the import waits until it is closed.
        if (programRunning(dir)) {
            err << "kestrelpro2: KestrelPRO2 is running for " << dir.path()
                << "; close it before importing a log database" << Qt::endl;
            return 1;
        }
        logs::LogImportCommandContext ctx{env.files, env.settings, env.strings, env.log, {}};
        return logs::runLogImportCommand(args.mid(1), ctx, out, err);
    }
    err << directory::importDvrsUsage() << logs::logImportUsage();
    return 2;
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
    const bool verify = cl.command == QLatin1String("verify");
    const bool import = cl.command == QLatin1String("import");
    if (!admin && !verify && !import && cl.command != QLatin1String("log")) {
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
    if (verify)
        return runVerify(cl.commandArgs, env, out, err);
    if (import)
        return runImport(cl.commandArgs, dir, env, out, err);
    if (admin) {
        directory::Context ctx{env.files, env.strings, env.log, env.clock, {}, {}, {}, {}};
        return admin(cl.commandArgs, ctx, out, err);
    }
    logs::LogCommandContext ctx{env.files, env.strings, env.log, env.clock, {}, {}};
    return logs::runLogCommand(cl.commandArgs, ctx, out, err);
}

} // namespace kestrel::app
