/*
 * Runs the admin disk verbs list, add, remove, assign and unassign. Each verb builds a fresh
 * DiskTable over the context's files and refreshes it before reading it. The DVR side comes from
 * the live DvrDirectory for reads and from a Configuration copy for changes. Assign and unassign
 * apply every named DVR inside one transaction on that copy, commit only when all of them succeed,
 * then re-read the live directory to report each DVR's disks. Refused input returns ExitRefused
 * and storage failures return ExitFailed.
 */
#include "directory/admin/AdminCommands.h"
#include "directory/admin/CommandSupport.h"

#include "backup/DiskTable.h"
#include "lang/StringTable.h"

#include <map>

namespace kestrel::directory {

using namespace admin;

namespace {

backup::DiskTable diskTable(Context &ctx)
{
    // When the context's volume and disk-space hooks are null, the system volume list and
    // backup::readDiskSpace are used instead.
    return backup::DiskTable(ctx.files, ctx.volumes ? ctx.volumes : &backup::DiskTable::systemVolumes,
                             QStringLiteral("/sys"), ctx.space ? ctx.space : &backup::readDiskSpace);
}

int listDisks(Context &ctx, QTextStream &out)
{
    backup::DiskTable disks = diskTable(ctx);
    disks.refresh();
    DvrDirectory dir(ctx.files, DvrDirectory::Target::Live, ctx.texts);
    out << "LETTER  ROOT  TYPE  TOTAL  FREE  STATE  DVRS\n";
    for (const backup::BackupDisk &d : disks.disks()) {
        QStringList dvrs;
        for (const store::DvrRow &r : dir.dvrsOfDisk(d.letter))
            dvrs << core::visibleText(r.name);
        // Shifting by 20 turns bytes into MB: 5368709120 >> 20 is 5120.
        const std::uint64_t total = d.space.totalBytes >> 20, free = d.space.availableBytes >> 20;
        // The two-argument arg fills %2 and %3 at once. The state column is the free share in
        // whole percent: 1024 free of 4096 gives 25 %. It is 0 when the total is 0, and "absent"
        // for a disk that is not present.
        out << QStringLiteral("%1  %2  %3  %4 MB  %5 MB  %6  %7\n")
                   .arg(d.letter)
                   .arg(d.root, ctx.texts.text(backup::driveTypeTextId(d.type)))
                   .arg(total)
                   .arg(free)
                   .arg(!d.present ? QStringLiteral("absent")
                                   : QStringLiteral("%1 %").arg(total ? free * 100 / total : 0))
                   .arg(dvrs.isEmpty() ? QStringLiteral("-") : dvrs.join(QStringLiteral(", ")));
    }
    return ExitOk;
}

// Accepts one letter from C to Z in either case, with or without a trailing colon: " d: " gives D,
// while A, B or DD give no letter.
std::optional<QChar> letterArg(const QString &text)
{
    QString t = text.trimmed().toUpper();
    if (t.endsWith(u':'))
        t.chop(1);
    if (t.size() != 1 || t[0] < u'C' || t[0] > u'Z')
        return std::nullopt;
    return t[0];
}

} // namespace

int runDiskCommand(const QStringList &args, Context &ctx, QTextStream &out, QTextStream &err)
{
    const QString verb = args.value(0);
    // Each verb is matched together with its argument count; any other combination falls through
    // to the usage text.
    if (verb == QLatin1String("list") && args.size() == 1)
        return listDisks(ctx, out);
    if (verb == QLatin1String("add") && args.size() == 2) {
        backup::DiskTable disks = diskTable(ctx);
        disks.refresh();
        QString why;
        const std::optional<QChar> letter = disks.addFolder(args[1], &why);
        if (!letter) {
            err << why << '\n';
            return ExitRefused;
        }
        out << QStringLiteral("%1: %2\n").arg(*letter).arg(disks.find(*letter)->root);
        return ExitOk;
    }
    // Parsed once for remove, assign and unassign. A missing second argument gives no letter, so
    // those verbs then fall through to the usage text.
    const std::optional<QChar> letter = letterArg(args.value(1));
    if (verb == QLatin1String("remove") && args.size() == 2 && letter) {
        DvrDirectory dir(ctx.files, DvrDirectory::Target::Live, ctx.texts);
        QStringList users;
        // The check runs against the live directory, before the disk table is even loaded.
        for (const store::DvrRow &r : dir.dvrsOfDisk(*letter))
            users << r.name;
        if (!users.isEmpty()) {
            // The letter would come back meaning another place: unassign it first.
            err << QStringLiteral("disk %1 is assigned to %2; unassign it first\n").arg(*letter).arg(users.join(QStringLiteral(", ")));
            return ExitRefused;
        }
        backup::DiskTable disks = diskTable(ctx);
        disks.refresh();
        if (!disks.find(*letter)) {
            err << QStringLiteral("no disk %1\n").arg(*letter);
            return ExitRefused;
        }
        // A failed write of the table counts as a storage failure, not a refusal.
        if (!disks.remove(*letter)) {
            err << "the disk table cannot be written\n";
            return ExitFailed;
        }
        out << QStringLiteral("removed disk %1\n").arg(*letter);
        return ExitOk;
    }
    if ((verb == QLatin1String("assign") || verb == QLatin1String("unassign")) && args.size() >= 3 && letter) {
        backup::DiskTable disks = diskTable(ctx);
        disks.refresh();
        const backup::BackupDisk *disk = disks.find(*letter);
        // Unassign goes on without a table entry and uses an empty root, so a letter can still be
        // unassigned after its disk has left the table.
        if (!disk && verb == QLatin1String("assign")) {
            err << QStringLiteral("no disk %1 (see: disk list)\n").arg(*letter);
            return ExitRefused;
        }
        Configuration config(ctx);
        if (!config.isReady()) {
            err << "the DVR database cannot be copied for the change\n";
            return ExitFailed;
        }
        DvrDirectory &dir = config.directory();
        // Every DVR named must exist: all of them change or none (one transaction, one connection).
        const QString root = disk ? disk->root : QString();
        const bool assign = verb == QLatin1String("assign");
        std::vector<store::DvrRow> records;
        QString missing;
        // Returning false from the lambda abandons the whole transaction; missing records which
        // name caused that.
        const bool ok = dir.inOneTransaction([&] {
            for (const QString &name : args.mid(2)) {
                std::optional<store::DvrRow> record = dir.findByIndexOrName(name);
                if (!record) {
                    missing = name;
                    return false;
                }
                if (!(assign ? dir.assignDisk(record->index, *letter, root)
                             : dir.unassignDisk(record->index, *letter, root)))
                    return false;
                records.push_back(std::move(*record));
            }
            return true;
        });
        // A missing name is checked before ok because it also makes ok false, yet it is a fault in
        // the input rather than in storage.
        if (!missing.isEmpty()) {
            err << QStringLiteral("no DVR \"%1\"; nothing was changed\n").arg(missing);
            return ExitRefused;
        }
        if (!ok || !config.commit()) {
            err << "the DVRs could not be saved; nothing was changed" << reason(config) << "\n";
            return ExitFailed;
        }
        // One read of the directory for all of them (a connection per DVR costs milliseconds each).
        std::map<int, QString> letters;
        // Maps each DVR index to its manager field, which is what is printed as its disks; an
        // empty value prints as "-".
        for (const store::DvrRow &r : DvrDirectory(ctx.files, DvrDirectory::Target::Live, ctx.texts).all())
            letters[r.index] = r.manager;
        for (const store::DvrRow &r : records) {
            const QString after = letters[r.index];
            out << QStringLiteral("%1: disks %2\n").arg(core::visibleText(r.name), after.isEmpty() ? QStringLiteral("-") : after);
        }
        return ExitOk;
    }
    err << adminUsage();
    return ExitRefused;
}

} // namespace kestrel::directory
