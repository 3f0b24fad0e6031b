/*
 * Runs the admin command that lists the backup file catalogue of one DVR. The single argument is
 * first looked up as a directory index or name, then taken as a MAC6, which reaches the catalogue
 * of a removed DVR. The command loads that catalogue and prints one line per entry, then the count
 * returned by load.
 */
#include "directory/admin/AdminCommands.h"
#include "directory/admin/CommandSupport.h"

#include "backup/FileCatalogue.h"
#include "core/SizeText.h"
#include "store/Schema.h"

namespace kestrel::directory {

using namespace admin;

namespace {

// Unknown state numbers are printed as the number itself.
QString stateText(int state)
{
    switch (state) {
    case backup::BackupFileEntry::Copied: return QStringLiteral("OK");
    case backup::BackupFileEntry::Stopped: return QStringLiteral("stopped");
    case backup::BackupFileEntry::Deleted: return QStringLiteral("deleted");
    case backup::BackupFileEntry::Copying: return QStringLiteral("copying");
    default: return QString::number(state);
    }
}

} // namespace

int runFilesCommand(const QStringList &args, Context &ctx, QTextStream &out, QTextStream &err)
{
    if (args.size() != 1) {
        err << adminUsage();
        return ExitRefused;
    }
    // A DVR of the directory, or the MAC6 of one that was removed (its catalogue stays).
    QString mac;
    DvrDirectory dir(ctx.files, DvrDirectory::Target::Live, ctx.texts);
    // The directory lookup comes first, so a DVR whose name looks like a MAC6 is found by its
    // name.
    if (const auto record = dir.findByIndexOrName(args[0])) {
        mac = record->mac;
    } else if (store::schema::isMac6(args[0])) {
        // Upper-cased before use, so lower- and upper-case spellings of a MAC6 reach the same
        // catalogue.
        mac = args[0].toUpper();
    } else {
        err << QStringLiteral("no DVR \"%1\"\n").arg(args[0]);
        return ExitRefused;
    }
    if (mac == QLatin1String("000000")) {
        err << QStringLiteral("the MAC address of \"%1\" is not known yet: it has no backups\n").arg(args[0]);
        return ExitRefused;
    }
    backup::FileCatalogue cat(ctx.files, ctx.clock, mac);
    const int n = cat.load();
    out << "DATE  BEGIN  END  STATE  SIZE  FILE\n";
    cat.forEach([&out](int, const backup::BackupFileEntry &e) {
        // Only the begin date is printed; the end shows just its time. The size is trimmed, and
        // the path goes through visibleText.
        out << QStringLiteral("%1  %2  %3  %4  %5  %6\n")
                   .arg(e.begin.date().toString(Qt::ISODate), e.begin.time().toString(QStringLiteral("HH:mm:ss")),
                        e.end.time().toString(QStringLiteral("HH:mm:ss")), stateText(e.state),
                        core::sizeText(e.localSize).trimmed(), core::visibleText(e.localPath));
    });
    out << QStringLiteral("%1 files\n").arg(n);
    return ExitOk;
}

} // namespace kestrel::directory
