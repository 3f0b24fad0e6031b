/*
 * Parses the words after "import log", finds the DVR in the live directory and hands the chosen
 * file to LogImport, which replaces that DVR's log database. Progress goes to the context's
 * callback or, when stderr is a terminal, to a text bar redrawn in place. The exit code is 2 for
 * refusals made before any import (bad usage, unknown DVR, no MAC6 yet), 1 when the import reports
 * an error or a write error, and 0 after the row counts are printed.
 */
#include "logs/LogImportCommand.h"

#include "directory/DvrDirectory.h"
#include "logs/LogImport.h"
#include "store/DatabaseFiles.h"
#include "store/Schema.h"

#include <cstdio>
#include <unistd.h>

namespace kestrel::logs {

namespace {

/// "\r[##########----------]  50%" on stderr, redrawn in place.
void terminalBar(int percent)
{
    constexpr int Width = 40;
    // Integer division rounds down: 50% fills 50*40/100 = 20 cells and 99% fills 39, so the bar is
    // full only at 100.
    const int filled = percent * Width / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(size_t(filled), '#').c_str(),
        std::string(size_t(Width - filled), '-').c_str(), percent);
    // The newline comes only at 100, so the finished bar stays on screen and later output starts
    // on a fresh line.
    if (percent >= 100)
        std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace

QString logImportUsage()
{
    return QStringLiteral("usage: kestrelpro2 import log DVR marrow|old FILE\n"
                          "  replaces the DVR's log database (DVR: name or INDEX) with the system and event\n"
                          "  logs of a Marrow (<MAC6>.MDB) or old KestrelPRO (<MAC6>_LOG.MDB) log database\n");
}

int runLogImportCommand(const QStringList &args, LogImportCommandContext &ctx, QTextStream &out, QTextStream &err)
{
    const QString kind = args.value(1);
    // value(1) gives an empty string when fewer words were given, so the kind can be read before
    // the size is checked.
    if (args.size() != 3 || (kind != QLatin1String("marrow") && kind != QLatin1String("old"))) {
        err << logImportUsage();
        return 2;
    }
    const LogImportSource source
        = kind == QLatin1String("marrow") ? LogImportSource::Marrow : LogImportSource::OldKestrel;
    const directory::DvrDirectory dvrs(ctx.files, directory::DvrDirectory::Target::Live, ctx.texts);
    const std::optional<store::DvrRow> dvr = dvrs.findByIndexOrName(args[0]);
    if (!dvr) {
        err << "kestrelpro2: no DVR named " << args[0] << Qt::endl;
        return 2;
    }
    // The log database is named after the MAC6 the DVR reports at its first login.
    if (!store::schema::isMac6(dvr->mac) || dvr->mac == QLatin1String("000000")) {
        err << dvr->name << ": the DVR has not logged in yet, so it has no log database" << Qt::endl;
        return 2;
    }
    const QString path = args[2];
    const LogImport import(ctx.files, ctx.settings, ctx.texts);
    // A callback from the context takes precedence; without one there is either the terminal bar
    // or an empty function, which the progress lambda below tests before calling.
    const auto bar = ctx.progress
        ? ctx.progress
        : (isatty(STDERR_FILENO) ? std::function<void(int)>(terminalBar) : std::function<void(int)>());
    const LogImportResult r = import.run(source, path, { dvr->name, dvr->ip, dvr->mac.toUpper() }, {}, &ctx.log,
        nullptr, [&bar](std::int64_t copied, std::int64_t total) {
            if (bar)
                bar(LogImport::percent(copied, total));
        });
    if (r.error != jet::JetError::None) {
        QString text = r.message;
        // The message may carry CRLF line ends; they are turned into plain newlines for the
        // terminal.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        err << r.caption << ": " << text << "\n(" << jet::errorText(r.error) << ")" << Qt::endl;
        return 1;
    }
    if (!r.writeError.isEmpty()) {
        err << "kestrelpro2: the log database was not replaced: " << r.writeError << Qt::endl;
        return 1;
    }
    out << QStringLiteral("%1: %2 system and %3 event log rows imported into %4\n")
               .arg(dvr->name)
               .arg(r.systemRows)
               .arg(r.eventRows)
               .arg(ctx.files.dvrLogPath(dvr->mac));
    return 0;
}

} // namespace kestrel::logs
