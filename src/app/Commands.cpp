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

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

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
        // A working copy of its own: the window's configuration dialog or another command may be
        // working on theirs at the same time.
        files.useWorkingCopy(QStringLiteral("KESTRELDVRBK-%1.MDB").arg(QCoreApplication::applicationPid()));
    }
    ~CommandEnvironment()
    {
        for (const char *suffix : { "", "-journal" })
            QFile::remove(files.dvrWorkingCopyPath() + QLatin1String(suffix));
    }
    CommandEnvironment(const CommandEnvironment &) = delete;
    CommandEnvironment &operator=(const CommandEnvironment &) = delete;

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

/// What a command does to the program's data, which decides whether it may run beside the program.
enum class Access {
    Reads, ///< reads the databases: always allowed, sees what the program committed
    ChangesDirectory, ///< writes the DVR directory: the headless program reads it again on its own
    ChangesLogs, ///< downloads or replaces a DVR's log database, which the program writes itself
};

Access accessOf(const CommandLine &cl)
{
    const QString &verb = cl.commandArgs.value(0);
    const auto is = [&verb](std::initializer_list<const char *> verbs) {
        return std::any_of(verbs.begin(), verbs.end(), [&verb](const char *v) { return verb == QLatin1String(v); });
    };
    if (cl.command == QLatin1String("dvr") && is({ "add", "edit", "remove", "import-csv" }))
        return Access::ChangesDirectory;
    if (cl.command == QLatin1String("group") && is({ "rename" }))
        return Access::ChangesDirectory;
    if (cl.command == QLatin1String("disk") && is({ "add", "remove", "assign", "unassign" }))
        return Access::ChangesDirectory;
    if (cl.command == QLatin1String("import"))
        return is({ "log" }) ? Access::ChangesLogs : Access::ChangesDirectory;
    if (cl.command == QLatin1String("log") && is({ "backup" }))
        return Access::ChangesLogs;
    return Access::Reads;
}

/// Why the command may not run beside `running`; empty when it may.
QString refusalBeside(const RunningProgram &running, Access access, const core::ProgramDirectory &dir)
{
    const QString who = QStringLiteral("KestrelPRO2 is running for %1 (process %2)").arg(dir.path()).arg(running.pid);
    switch (access) {
    case Access::Reads:
        return {};
    case Access::ChangesDirectory:
        if (running.mode == QLatin1String(SingleInstance::HeadlessMode))
            return {};
        return who + QStringLiteral(" in a window; change the DVRs and disks in its Configuration, or close it first");
    case Access::ChangesLogs:
        return who + QStringLiteral(" and backs up the DVRs' logs itself; close it first");
    }
    return {};
}

/// `import dvrs ...` and `import log ...`.
int runImport(const QStringList &args, CommandEnvironment &env, QTextStream &out, QTextStream &err)
{
    const QString what = args.value(0);
    if (what == QLatin1String("dvrs")) {
        directory::Context ctx { env.files, env.strings, env.log, env.clock, {}, {}, {}, {} };
        return directory::runImportDvrsCommand(args.mid(1), ctx, out, err);
    }
    if (what == QLatin1String("log")) {
        logs::LogImportCommandContext ctx { env.files, env.settings, env.strings, env.log, {} };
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
    // A running program owns the databases: a command beside it only reads them, or changes the
    // DVR directory when the program reads it again by itself. It never prepares or repairs them
    // (setting aside a file the program has open would lose everything written to it since).
    const std::optional<RunningProgram> running = SingleInstance::find(dir);
    if (running) {
        if (const QString refusal = refusalBeside(*running, accessOf(cl), dir); !refusal.isEmpty()) {
            err << "kestrelpro2: " << refusal << Qt::endl;
            return 1;
        }
    }
    CommandEnvironment env(dir);
    QString error;
    if (!running && !Application::prepareDirectory(dir, env.files, &error)) {
        err << "kestrelpro2: " << error << Qt::endl;
        return 1;
    }
    env.strings.setLanguageFile(Application::loadOptions(env.files).languagePath);
    if (verify)
        return runVerify(cl.commandArgs, env, out, err);
    if (import)
        return runImport(cl.commandArgs, env, out, err);
    if (admin) {
        directory::Context ctx { env.files, env.strings, env.log, env.clock, {}, {}, {}, {} };
        return admin(cl.commandArgs, ctx, out, err);
    }
    logs::LogCommandContext ctx { env.files, env.strings, env.log, env.clock, {}, {} };
    return logs::runLogCommand(cl.commandArgs, ctx, out, err);
}

} // namespace kestrel::app
