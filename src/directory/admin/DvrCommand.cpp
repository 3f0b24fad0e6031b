/*
 * Runs the admin dvr verbs list, add, edit and remove, hands the CSV verbs to runDvrCsvCommand,
 * and supplies the usage text shared by the admin commands. Changes go to a Configuration copy of
 * the database, whose directory validates the edited rows and writes them. A change stands only
 * after a successful commit. Add and edit both apply option values to DvrEditorRows through
 * applyDvrOptions, so they share one set of rules. Refused input returns ExitRefused and a storage
 * failure returns ExitFailed.
 */
#include "directory/admin/AdminCommands.h"
#include "directory/admin/CommandSupport.h"
#include "directory/admin/DvrOptions.h"
#include "directory/admin/Password.h"

#include "directory/PeriodList.h"
#include "directory/SettingTexts.h"
#include "directory/SettingWords.h"
#include "lang/StringTable.h"

#include <QDate>

namespace kestrel::directory {

using namespace admin;

namespace {

// Prints one line per DVR of the live directory, with two spaces between columns. The setting bits
// are decoded into the current language's texts. A MAC of 000000 shows N/A, and any other six hex
// digits follow the fixed 02-7E-91 prefix: A1B2C3 gives 02-7E-91-A1-B2-C3. A rate of 0 or less
// shows "-".
int list(Context &ctx, QTextStream &out)
{
    DvrDirectory dir(ctx.files, DvrDirectory::Target::Live, ctx.texts);
    out << QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8  %9\n")
               .arg(QStringLiteral("INDEX"), QStringLiteral("NAME"), QStringLiteral("GROUP"), QStringLiteral("ADDRESS"),
                    QStringLiteral("PORT"), QStringLiteral("MAC"), QStringLiteral("DISKS"), QStringLiteral("BACKUP"),
                    QStringLiteral("RATE LIMIT"));
    for (const store::DvrRow &r : dir.all()) {
        const SettingTexts s = decodeSettings(words::bits(r.backup), words::bits(r.config), r.time, ctx.texts,
                                              WeekdayStyle::List);
        // The seven-argument arg fills %6 to %12 in order: MAC, disks, the four setting texts, and
        // the rate.
        out << QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8 / %9 / %10 / %11  %12\n")
                   .arg(r.index)
                   .arg(core::visibleText(r.name), core::visibleText(r.group), core::visibleText(r.ip))
                   .arg(r.port)
                   .arg(r.mac == QLatin1String("000000") ? QStringLiteral("N/A")
                                                          : QStringLiteral("02-7E-91-%1-%2-%3")
                                                                .arg(r.mac.mid(0, 2), r.mac.mid(2, 2), r.mac.mid(4, 2)),
                        r.manager.isEmpty() ? QStringLiteral("-") : r.manager, s.backup, s.range, s.fileDelete,
                        s.fileType,
                        r.rate > 0 ? QStringLiteral("%1 kbit/s").arg(r.rate) : QStringLiteral("-"));
    }
    return ExitOk;
}

} // namespace

int runDvrCommand(const QStringList &args, Context &ctx, QTextStream &out, QTextStream &err)
{
    const QString verb = args.value(0);
    // list ignores any further arguments.
    if (verb == QLatin1String("list"))
        return list(ctx, out);
    if (verb == QLatin1String("import-csv") || verb == QLatin1String("export-csv"))
        return runDvrCsvCommand(args, ctx, out, err);
    if (verb != QLatin1String("add") && verb != QLatin1String("edit") && verb != QLatin1String("remove")) {
        err << adminUsage();
        return ExitRefused;
    }
    // password is a flag without a value, and exactly one positional argument, the DVR, must
    // remain.
    const ParsedArgs p = parseArgs(args.mid(1), dvrValueOptions(), {QStringLiteral("password")});
    if (!p.error.isEmpty() || p.positional.size() != 1) {
        err << (p.error.isEmpty() ? QStringLiteral("dvr %1 takes one DVR").arg(verb) : p.error) << '\n';
        return ExitRefused;
    }
    // The copy is made before any verb-specific check, so remove and edit also stop here when it
    // cannot be made.
    Configuration config(ctx);
    if (!config.isReady()) {
        err << "the DVR database cannot be copied for the change\n";
        return ExitFailed;
    }
    DvrDirectory &dir = config.directory();
    // A password hook in the context takes precedence over the environment variable or prompt.
    const auto getPassword = [&ctx](QString *pwd) {
        return ctx.password ? ctx.password(pwd) : passwordFromEnvironmentOrPrompt(pwd);
    };

    if (verb == QLatin1String("add")) {
        // The group is checked here because defaultRows takes it before any options are applied.
        if (p.options.value(QStringLiteral("group")).trimmed().isEmpty()) {
            err << "dvr add: --group GROUP is required (every DVR belongs to a group)\n";
            return ExitRefused;
        }
        DvrEditorRows rows = defaultRows(ctx.texts, p.options.value(QStringLiteral("group")));
        rows.name = p.positional.first();
        if (const QString e = applyDvrOptions(p.options, rows, ctx.texts, optionLabel); !e.isEmpty()) {
            err << e << '\n';
            return ExitRefused;
        }
        // A new DVR always needs a password, so one is asked for even without --password.
        if (!getPassword(&rows.password)) {
            err << "no DVR password: set KESTREL_DVR_PASSWORD or run on a terminal\n";
            return ExitRefused;
        }
        const Validation v = dir.validateNew(rows);
        if (!v.ok()) {
            err << terminalText(v.message) << '\n';
            return ExitRefused;
        }
        const std::optional<int> index = dir.insert(rows);
        // A failed insert and a failed commit both report the same message and ExitFailed.
        if (!index || !config.commit()) {
            err << "the DVR could not be saved" << reason(config) << "\n";
            return ExitFailed;
        }
        out << QStringLiteral("added DVR %1 \"%2\"\n").arg(*index).arg(core::visibleText(rows.name));
        return ExitOk;
    }

    // Edit and remove accept either an index or a name.
    const std::optional<store::DvrRow> record = dir.findByIndexOrName(p.positional.first());
    if (!record) {
        err << QStringLiteral("no DVR \"%1\"\n").arg(p.positional.first());
        return ExitRefused;
    }
    if (verb == QLatin1String("remove")) {
        // Only the record is removed; the message says that the backed-up files are kept.
        if (!dir.remove(record->index) || !config.commit()) {
            err << "the DVR could not be removed" << reason(config) << "\n";
            return ExitFailed;
        }
        out << QStringLiteral("removed DVR %1 \"%2\"; its backed-up files stay\n").arg(record->index).arg(core::visibleText(record->name));
        return ExitOk;
    }

    // Edit starts from the stored rows, so any option not given keeps its stored value.
    DvrEditorRows rows = dir.rowsOf(*record);
    if (const QString e = applyDvrOptions(p.options, rows, ctx.texts, optionLabel); !e.isEmpty()) {
        err << e << '\n';
        return ExitRefused;
    }
    // The stored password stays unless --password was given.
    if (p.flagsSeen.contains(QStringLiteral("password")) && !getPassword(&rows.password)) {
        err << "no DVR password: set KESTREL_DVR_PASSWORD or run on a terminal\n";
        return ExitRefused;
    }
    const Validation v = dir.validateEdit(record->index, rows);
    if (!v.ok()) {
        err << terminalText(v.message) << '\n';
        return ExitRefused;
    }
    if (!dir.update(record->index, rows) || !config.commit()) {
        err << "the DVR could not be saved" << reason(config) << "\n";
        return ExitFailed;
    }
    out << QStringLiteral("updated DVR %1 \"%2\"\n").arg(record->index).arg(core::visibleText(rows.name));
    return ExitOk;
}

// Written to the error stream by the dvr, disk and CSV commands whenever a verb or its arguments
// are not recognised.
QString adminUsage()
{
    return QStringLiteral(
        "usage:\n"
        "  kestrelpro2 dvr list\n"
        "  kestrelpro2 dvr add NAME --group GROUP --address HOST [--port N] [--user ID] [--mac HEX6]\n"
        "              [--description TEXT] [--backup Automatic|Manual] [--range TEXT | --date YYYY-MM-DD]\n"
        "              [--weekdays DAY,DAY] [--file TEXT] [--file-delete TEXT] [--file-type LK3|Executable]\n"
        "              [--auto-login Yes|No] [--log-backup Automatic|Manual] [--buffer \"60 KBytes\"]\n"
        "              [--rate-limit KBITS]   copies from this DVR at most KBITS kbit/s (0: no limit)\n"
        "  kestrelpro2 dvr edit NAME|INDEX [--name NEW] [same options] [--password]\n"
        "  kestrelpro2 dvr remove NAME|INDEX\n"
        "  kestrelpro2 dvr import-csv FILE     add or update many DVRs at once (all or nothing)\n"
        "  kestrelpro2 dvr export-csv FILE|-   every DVR as such a file (without passwords)\n"
        "  kestrelpro2 group list | group rename OLD NEW\n"
        "  kestrelpro2 disk list | disk add PATH | disk remove LETTER\n"
        "  kestrelpro2 disk assign LETTER DVR... | disk unassign LETTER DVR...\n"
        "  kestrelpro2 files DVR\n"
        "The DVR password comes from KESTREL_DVR_PASSWORD or a prompt, never from the command line;\n"
        "a DVR list file may hold it in a column \"password\". Its columns: docs/fleet.md.\n"
        "Setting texts are those of the current language.\n");
}

} // namespace kestrel::directory
