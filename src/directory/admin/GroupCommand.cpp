/*
 * Runs the admin group command. "list" prints each group of the live directory. "rename FROM TO"
 * checks the new name, then works in a Configuration working copy. There it refuses a name held by
 * a DVR or by another group, renames, and commits. Usage and conflict errors exit as refused; a
 * failed copy, rename or commit exits as failed.
 */
#include "directory/admin/AdminCommands.h"
#include "directory/admin/CommandSupport.h"

#include "directory/GroupName.h"

namespace kestrel::directory {

using namespace admin;

int runGroupCommand(const QStringList &args, Context &ctx, QTextStream &out, QTextStream &err)
{
    // With no arguments this is an empty string, which falls through to the usage text.
    const QString verb = args.value(0);
    if (verb == QLatin1String("list") && args.size() == 1) {
        DvrDirectory dir(ctx.files, DvrDirectory::Target::Live, ctx.texts);
        for (const QString &g : dir.groups())
            out << core::visibleText(g) << '\n';
        return ExitOk;
    }
    if (verb != QLatin1String("rename") || args.size() != 3) {
        err << adminUsage();
        return ExitRefused;
    }
    const QString from = args[1], to = args[2];
    // The name must keep something after normalForm and fit in DvrDirectory::TextWidth characters.
    if (normalForm(to).isEmpty() || to.size() > DvrDirectory::TextWidth) {
        err << QStringLiteral("a group name must hold a character other than blanks and at most %1 characters\n")
                   .arg(DvrDirectory::TextWidth);
        return ExitRefused;
    }
    // Every check and change below runs on the working copy, and only after it exists.
    Configuration config(ctx);
    if (!config.isReady()) {
        err << "the DVR database cannot be copied for the change\n";
        return ExitFailed;
    }
    DvrDirectory &dir = config.directory();
    // A group may not take the name of a DVR, nor of another group.
    if (dir.findByName(to)) {
        err << QStringLiteral("\"%1\" is the name of a DVR\n").arg(to);
        return ExitRefused;
    }
    for (const QString &g : dir.groups()) {
        // A group that matches FROM under sameGroupName is not a conflict, so a rename may change
        // only what sameGroupName ignores.
        if (sameGroupName(g, to) && !sameGroupName(g, from)) {
            err << QStringLiteral("a group \"%1\" exists already\n").arg(g);
            return ExitRefused;
        }
    }
    // The number of DVRs moved: 0 means FROM does not exist, and a negative value is a failure.
    const int changed = dir.renameGroup(from, to);
    if (changed == 0) {
        err << QStringLiteral("no group \"%1\"\n").arg(from);
        return ExitRefused;
    }
    // Commit happens only after a positive count, so a refused rename never touches the live
    // database.
    if (changed < 0 || !config.commit()) {
        err << "the group could not be renamed" << reason(config) << "\n";
        return ExitFailed;
    }
    out << QStringLiteral("renamed group \"%1\" to \"%2\" (%3 DVRs)\n")
               .arg(core::visibleText(from), core::visibleText(to))
               .arg(changed);
    return ExitOk;
}

} // namespace kestrel::directory
