/*
 * Runs "import dvrs marrow|old FILE". It loads the settings and builds a DvrImport, then prepares
 * a Configuration working copy before running the import. The copy becomes live only if at least
 * one DVR was imported and the commit succeeds.
 */
#include "directory/admin/AdminCommands.h"
#include "directory/admin/CommandSupport.h"

#include "core/Settings.h"
#include "directory/DvrImport.h"
#include "store/DatabaseFiles.h"

namespace kestrel::directory {

using namespace admin;

int runImportDvrsCommand(const QStringList &args, Context &ctx, QTextStream &out, QTextStream &err)
{
    const QString kind = args.value(0);
    // Exactly two arguments, and the kind must be one of the two known words.
    if (args.size() != 2 || (kind != QLatin1String("marrow") && kind != QLatin1String("old"))) {
        err << importDvrsUsage();
        return ExitRefused;
    }
    const DvrImportSource source
        = kind == QLatin1String("marrow") ? DvrImportSource::Marrow : DvrImportSource::OldKestrel;
    const core::Settings settings = core::Settings::load(ctx.files.directory());
    const DvrImport import(ctx.files, settings, ctx.texts);

    // As in the configuration dialog: into a fresh working copy, made live only when it worked.
    Configuration config(ctx);
    if (!config.isReady()) {
        err << "the DVR database cannot be copied for the change\n";
        return ExitFailed;
    }
    const DvrImportResult r = import.run(source, args[1]);
    if (!r.ok()) {
        err << r.caption << ": " << terminalText(r.message) << "\n(" << jet::errorText(r.error) << ")\n";
        return ExitFailed;
    }
    // With nothing imported there is no commit, and the live database stays as it was.
    if (r.imported > 0 && !config.commit()) {
        err << "the DVR database could not be written" << reason(config) << "\n";
        return ExitFailed;
    }
    out << QStringLiteral("%1 DVRs imported").arg(r.imported);
    if (r.skipped > 0)
        out << QStringLiteral(", %1 rows could not be inserted").arg(r.skipped);
    out << '\n';
    // Failure only when every row was skipped. For example, 0 imported and 0 skipped still exits
    // OK.
    return r.skipped > 0 && r.imported == 0 ? ExitFailed : ExitOk;
}

QString importDvrsUsage()
{
    return QStringLiteral("usage: kestrelpro2 import dvrs marrow|old FILE\n"
                          "  appends the DVRs of a Marrow (MarrowDVRDB.MDB) or old KestrelPRO (DBDVR.MDB)\n"
                          "  DVR database to the DVR directory\n");
}

} // namespace kestrel::directory
