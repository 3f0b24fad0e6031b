/*
 * Runs the "log" command line: show and export go to the view command, and "backup DVR kind" does
 * one backup by hand. The backup finds the DVR record, resolves its address on a helper thread,
 * logs in with a DvrClient, prepares the log database named after the MAC6, then runs a
 * DvrLogBackup with no queue and waits for its download and store signals. Every wait turns the
 * event loop with spinUntil. Results go to out and failures to err, with exit code 0, 1 for a
 * failed step, or 2 for refused input.
 */
#include "logs/LogCommand.h"

#include "core/Settings.h"
#include "directory/DvrDirectory.h"
#include "dvr/AddressResolver.h"
#include "dvr/DvrClient.h"
#include "lang/StringTable.h"
#include "logs/ClientLogBackupTarget.h"
#include "logs/DvrLogBackup.h"
#include "logs/LogEntryRows.h"
#include "logs/LogViewCommand.h"
#include "store/DatabaseFiles.h"
#include "store/Table.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>

#include <atomic>
#include <optional>
#include <thread>

namespace kestrel::logs {

using dvr::LogKind;

namespace {

// Refused covers bad arguments, an unknown record and over-long credentials; failed covers a step
// against the DVR or the database.
constexpr int ExitOk = 0, ExitFailed = 1, ExitRefused = 2;

/// Turns the event loop until `done` holds; false when `deadline` passed first.
template<typename Pred> bool spinUntil(Pred done, QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever))
{
    while (!done()) {
        // done is checked once more, so a condition met during the last events still counts as
        // success.
        if (deadline.hasExpired())
            return done();
        // Waits at most 20 ms for events, so done and the deadline are checked again often even
        // when nothing arrives.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Maps a login failure detail to a string table number; any other detail, such as ConnectFailed
// when no event came, falls to the default.
int loginErrorText(std::int64_t detail)
{
    switch (detail) {
    case dvr::detail::Disconnected:
        return 20002;
    case dvr::detail::NotAuthorized:
        return 20003;
    case dvr::detail::TooManyUsers:
        return 20006;
    case dvr::detail::WrongPassword:
        return 20004;
    default:
        return 20005;
    }
}

QString kindWord(LogKind kind)
{
    return kind == LogKind::System ? QStringLiteral("system log") : QStringLiteral("event log");
}

QString entryTime(const dvr::protocol::DvrLogEntry &e)
{
    // Each field is zero-padded to its width: month 3 becomes 03, msec 7 becomes 007.
    return QStringLiteral("%1-%2-%3 %4:%5:%6.%7")
        .arg(e.year, 4, 10, QLatin1Char('0'))
        .arg(e.month, 2, 10, QLatin1Char('0'))
        .arg(e.day, 2, 10, QLatin1Char('0'))
        .arg(e.hour, 2, 10, QLatin1Char('0'))
        .arg(e.minute, 2, 10, QLatin1Char('0'))
        .arg(e.second, 2, 10, QLatin1Char('0'))
        .arg(e.msec, 3, 10, QLatin1Char('0'));
}

} // namespace

QString logCommandUsage()
{
    return QStringLiteral("  log backup DVR system|event   back up a DVR's system or event log into its log database\n"
                          "                                (DVR: name or INDEX of the DVR record)\n");
}

int runLogCommand(const QStringList &args, LogCommandContext &ctx, QTextStream &out, QTextStream &err)
{
    // Tested first, so show and export are not held to the backup's three-word form.
    if (args.value(0) == QLatin1String("show") || args.value(0) == QLatin1String("export"))
        return runLogViewCommand(args, LogViewCommandContext { ctx.files, ctx.texts }, out, err);
    // "backup 12 event" passes; "backup 12" or "backup 12 all" prints both usages and refuses.
    if (args.size() != 3 || args[0] != QLatin1String("backup")
        || (args[2] != QLatin1String("system") && args[2] != QLatin1String("event"))) {
        err << "usage:\n" << logCommandUsage() << logViewCommandUsage();
        return ExitRefused;
    }
    const LogKind kind = args[2] == QLatin1String("system") ? LogKind::System : LogKind::Event;

    const directory::DvrDirectory dir(ctx.files, directory::DvrDirectory::Target::Live, ctx.texts);
    const std::optional<store::DvrRow> record = dir.findByIndexOrName(args[1]);
    if (!record) {
        err << "no DVR named or numbered \"" << args[1] << "\"\n";
        return ExitRefused;
    }
    const QString name = record->name;

    // The resolution may wait for a name server for many seconds: off this thread, with the
    // event loop turning meanwhile.
    auto resolve = ctx.resolve;
    // A context may supply its own resolver; otherwise one is built from the saved settings and
    // the intervals.
    if (!resolve) {
        const dvr::AddressResolver resolver(
            core::Settings::load(ctx.files.directory()), dvr::AddressResolver::Timing::from(ctx.intervals));
        resolve = [resolver](const QString &text) { return resolver.resolve(text); };
    }
    std::atomic<bool> resolved { false };
    std::uint32_t address = 0;
    // The thread captures by reference; the join after the spin ends it before address and record
    // are used, and resolved is set only after address is written.
    std::thread resolving([&] {
        address = resolve(record->ip);
        resolved = true;
    });
    spinUntil([&] { return resolved.load(); });
    resolving.join();
    // Both sentinel values of the resolver count as failure.
    if (address == dvr::AddressResolver::Invalid || address == dvr::AddressResolver::QueryFailed) {
        err << name << ": cannot resolve the address \"" << record->ip << "\"\n";
        return ExitFailed;
    }

    dvr::DvrClient client(record->index, ctx.intervals);
    std::optional<dvr::DvrEvent> loginEvent;
    // Only the first Connection event is kept, so a later one, such as a disconnect, does not
    // overwrite the login result.
    QObject::connect(&client, &dvr::DvrClient::dvrEvent, &client, [&](const dvr::DvrEvent &e) {
        if (!loginEvent && e.eventClass == dvr::EventClass::Connection)
            loginEvent = e;
    });
    const std::uint16_t port
        = static_cast<std::uint16_t>(record->port > 0 && record->port < 65536 ? record->port : 2710);
    if (!client.connectTo(address, port, record->user.toLatin1(), record->pwd.toLatin1())) {
        err << name << ": the login ID or password of the DVR record is too long\n";
        return ExitRefused;
    }
    // Waits up to twice the connect timeout; with no event by then, the detail ConnectFailed picks
    // the message.
    spinUntil([&] { return loginEvent.has_value(); }, QDeadlineTimer(ctx.intervals.connectTimeout * 2));
    if (!loginEvent || loginEvent->code != dvr::code::LoggedIn) {
        const std::int64_t detail = loginEvent ? loginEvent->detail : dvr::detail::ConnectFailed;
        err << name << ": " << ctx.texts.text(loginErrorText(detail)) << '\n';
        client.disconnectFromDvr();
        return ExitFailed;
    }

    ClientLogBackupTarget target(client, *record);
    // The log database is named after the MAC6, so without it nothing can be stored.
    const QString mac6 = target.mac6();
    if (mac6.isEmpty()) {
        err << name << ": the DVR reported no MAC address\n";
        client.disconnectFromDvr();
        return ExitFailed;
    }
    // StartLogBackup does not prepare the database, and loginSucceeded is not called here, so it
    // is prepared before the backup starts.
    ctx.files.prepareDvrLog(mac6);

    // With no job pool and no setting, storeWillFollowDownload is false, so the store starts only
    // after a complete download and reads its file.
    DvrLogBackup backup(record->index, target, ctx.files, ctx.intervals);
    std::optional<LogDownload::End> downloadEnd;
    qint64 downloaded = 0;
    std::optional<LogStoreResult> stored;
    // Both signals are connected before the start, so no end is missed while the loop turns.
    QObject::connect(
        &backup, &DvrLogBackup::downloadEnded, &backup, [&](int, LogKind, LogDownload::End end, qint64 entries) {
            downloadEnd = end;
            downloaded = entries;
        });
    QObject::connect(
        &backup, &DvrLogBackup::storeEnded, &backup, [&](int, LogKind, const LogStoreResult &r) { stored = r; });
    if (backup.StartLogBackup(kind) != DvrLogBackup::StartResult::Started) {
        err << name << ": the log backup cannot start\n";
        client.disconnectFromDvr();
        return ExitFailed;
    }
    // The download ends by itself: complete, failed, refused, or interrupted by its watchdog.
    spinUntil([&] { return downloadEnd.has_value(); });
    if (*downloadEnd != LogDownload::End::Complete) {
        switch (*downloadEnd) {
        case LogDownload::End::Refused:
            err << name << ": the DVR refused the " << kindWord(kind) << " request\n";
            break;
        case LogDownload::End::Interrupted:
            err << name << ": the " << kindWord(kind) << " download was interrupted\n";
            break;
        default:
            err << name << ": the " << kindWord(kind) << " download failed\n";
            break;
        }
        client.disconnectFromDvr();
        return ExitFailed;
    }
    // Disconnected before the store is awaited, since the store reads the finished download file
    // and not the connection.
    client.disconnectFromDvr();
    // After a complete download, onDownloadEnded starts a store of this kind, and its storeEnded
    // fills stored.
    spinUntil([&] { return stored.has_value(); });

    out << name << " (" << mac6 << ") " << kindWord(kind) << ": " << downloaded << " new entries downloaded, "
        << stored->stored << " stored in " << mac6 << ".MDB";
    if (stored->skipped > 0)
        out << " (" << stored->skipped << " with an impossible date left out)";
    out << '\n';
    // Reopens the log database to read back the newest stored entry of this kind.
    const dvr::protocol::DvrLogEntry newest = logrows::newestStored(ctx.files.openDvrLog(mac6), kind);
    // An entry with both code and year zero is taken as none stored, and no time line is printed.
    if (newest.code != 0 || newest.year != 0)
        out << "newest stored entry: " << entryTime(newest) << '\n';
    // The counts are printed first even when rows failed, so a partial store is still reported
    // before the failure exit.
    if (!stored->error.isEmpty()) {
        err << name << ": rows could not be stored: " << stored->error << '\n';
        return ExitFailed;
    }
    return ExitOk;
}

} // namespace kestrel::logs
