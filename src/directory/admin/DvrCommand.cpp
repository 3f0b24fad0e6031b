#include "directory/admin/AdminCommands.h"
#include "directory/admin/CommandSupport.h"
#include "directory/admin/Password.h"

#include "directory/PeriodList.h"
#include "directory/SettingTexts.h"
#include "directory/SettingWords.h"
#include "lang/StringTable.h"

#include <QDate>

namespace kestrel::directory {

using namespace admin;

namespace {

const QStringList ValueOptions = {QStringLiteral("group"),     QStringLiteral("address"),   QStringLiteral("port"),
                                  QStringLiteral("user"),      QStringLiteral("mac"),       QStringLiteral("description"),
                                  QStringLiteral("backup"),    QStringLiteral("range"),     QStringLiteral("date"),
                                  QStringLiteral("weekdays"),  QStringLiteral("file"),      QStringLiteral("file-delete"),
                                  QStringLiteral("file-type"), QStringLiteral("auto-login"), QStringLiteral("log-backup"),
                                  QStringLiteral("buffer"),    QStringLiteral("name")};

/// The texts an option may take, in the current language (the editor's drop-down choices).
QStringList choices(const QString &option, const lang::StringTable &t)
{
    if (option == QLatin1String("backup") || option == QLatin1String("log-backup"))
        return {t.text(20032), t.text(20031)};
    if (option == QLatin1String("auto-login"))
        return {t.text(20029), t.text(20028)};
    if (option == QLatin1String("file"))
        return {t.text(20062), t.text(20063), t.text(20064)};
    if (option == QLatin1String("file-delete"))
        return {t.text(20032), t.text(20031), t.text(20066)};
    if (option == QLatin1String("file-type"))
        return {lk3Text(), t.text(20067)};
    if (option == QLatin1String("buffer")) {
        QStringList l;
        for (int i = 0; i < 8; ++i)
            l << t.text(words::blockSizeTextId(i));
        return l;
    }
    if (option == QLatin1String("range")) {
        QStringList l;
        for (const Period &p : periodList(t))
            l << p.text;
        return l;
    }
    return {};
}

/// Applies the options to the rows; an error text when a value is not one of its choices.
QString applyOptions(const ParsedArgs &p, DvrEditorRows &rows, const lang::StringTable &t)
{
    const auto choice = [&](const QString &option, QString &row) -> QString {
        if (!p.options.contains(option))
            return {};
        const QString value = p.options.value(option);
        const QStringList allowed = choices(option, t);
        if (!allowed.contains(value))
            return QStringLiteral("--%1 takes one of: %2").arg(option, allowed.join(QStringLiteral(", ")));
        row = value;
        return {};
    };
    const auto plain = [&](const QString &option, QString &row) {
        if (p.options.contains(option))
            row = p.options.value(option);
    };
    plain(QStringLiteral("name"), rows.name);
    plain(QStringLiteral("group"), rows.group);
    plain(QStringLiteral("address"), rows.address);
    plain(QStringLiteral("port"), rows.port);
    plain(QStringLiteral("user"), rows.loginId);
    plain(QStringLiteral("mac"), rows.mac);
    plain(QStringLiteral("description"), rows.description);
    for (const auto &[option, row] : std::initializer_list<std::pair<const char *, QString *>>{
             {"backup", &rows.backup},     {"file", &rows.file},           {"file-delete", &rows.fileDelete},
             {"file-type", &rows.fileType}, {"auto-login", &rows.autoLogin}, {"log-backup", &rows.backupEventLog},
             {"buffer", &rows.bufferSize}}) {
        if (QString e = choice(QString::fromLatin1(option), *row); !e.isEmpty())
            return e;
    }
    if (p.options.contains(QStringLiteral("date"))) {
        const QDate date = QDate::fromString(p.options.value(QStringLiteral("date")), Qt::ISODate);
        if (!date.isValid())
            return QStringLiteral("--date takes a date as YYYY-MM-DD");
        rows.userDate = date;
        rows.range = date.toString(Qt::ISODate); // matches no range text: "User Select" with this date
    } else if (p.options.contains(QStringLiteral("range"))) {
        if (QString e = choice(QStringLiteral("range"), rows.range); !e.isEmpty())
            return e;
        if (rows.range == periodList(t).back().text)
            return QStringLiteral("--range \"%1\" needs --date YYYY-MM-DD").arg(rows.range);
    }
    if (p.options.contains(QStringLiteral("weekdays"))) {
        const std::vector<Weekday> days = weekdayList(t);
        rows.weekdays = {};
        for (const QString &w : p.options.value(QStringLiteral("weekdays")).split(u',', Qt::SkipEmptyParts)) {
            const QString day = w.trimmed();
            auto it = std::find_if(days.begin(), days.end(), [&day](const Weekday &d) { return d.text == day; });
            if (it == days.end()) {
                QStringList names;
                for (const Weekday &d : days)
                    names << d.text;
                return QStringLiteral("--weekdays takes a comma-separated list of: %1").arg(names.join(QStringLiteral(", ")));
            }
            rows.weekdays[static_cast<std::size_t>(it->index)] = true;
        }
    }
    return {};
}

int list(Context &ctx, QTextStream &out)
{
    DvrDirectory dir(ctx.files, DvrDirectory::Target::Live, ctx.texts);
    out << QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8\n")
               .arg(QStringLiteral("INDEX"), QStringLiteral("NAME"), QStringLiteral("GROUP"), QStringLiteral("ADDRESS"),
                    QStringLiteral("PORT"), QStringLiteral("MAC"), QStringLiteral("DISKS"), QStringLiteral("BACKUP"));
    for (const store::DvrRow &r : dir.all()) {
        const SettingTexts s = decodeSettings(words::bits(r.backup), words::bits(r.config), r.time, ctx.texts,
                                              WeekdayStyle::List);
        out << QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8 / %9 / %10 / %11\n")
                   .arg(r.index)
                   .arg(core::visibleText(r.name), core::visibleText(r.group), core::visibleText(r.ip))
                   .arg(r.port)
                   .arg(r.mac == QLatin1String("000000") ? QStringLiteral("N/A")
                                                          : QStringLiteral("02-7E-91-%1-%2-%3")
                                                                .arg(r.mac.mid(0, 2), r.mac.mid(2, 2), r.mac.mid(4, 2)),
                        r.manager.isEmpty() ? QStringLiteral("-") : r.manager, s.backup, s.range, s.fileDelete,
                        s.fileType);
    }
    return ExitOk;
}

} // namespace

int runDvrCommand(const QStringList &args, Context &ctx, QTextStream &out, QTextStream &err)
{
    const QString verb = args.value(0);
    if (verb == QLatin1String("list"))
        return list(ctx, out);
    if (verb != QLatin1String("add") && verb != QLatin1String("edit") && verb != QLatin1String("remove")) {
        err << adminUsage();
        return ExitRefused;
    }
    const ParsedArgs p = parseArgs(args.mid(1), ValueOptions, {QStringLiteral("password")});
    if (!p.error.isEmpty() || p.positional.size() != 1) {
        err << (p.error.isEmpty() ? QStringLiteral("dvr %1 takes one DVR").arg(verb) : p.error) << '\n';
        return ExitRefused;
    }
    Configuration config(ctx);
    if (!config.isReady()) {
        err << "the DVR database cannot be copied for the change\n";
        return ExitFailed;
    }
    DvrDirectory &dir = config.directory();
    const auto getPassword = [&ctx](QString *pwd) {
        return ctx.password ? ctx.password(pwd) : passwordFromEnvironmentOrPrompt(pwd);
    };

    if (verb == QLatin1String("add")) {
        DvrEditorRows rows = defaultRows(ctx.texts, p.options.value(QStringLiteral("group")));
        rows.name = p.positional.first();
        if (const QString e = applyOptions(p, rows, ctx.texts); !e.isEmpty()) {
            err << e << '\n';
            return ExitRefused;
        }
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
        if (!index || !config.commit()) {
            err << "the DVR could not be saved\n";
            return ExitFailed;
        }
        out << QStringLiteral("added DVR %1 \"%2\"\n").arg(*index).arg(core::visibleText(rows.name));
        return ExitOk;
    }

    const std::optional<store::DvrRow> record = dir.findByIndexOrName(p.positional.first());
    if (!record) {
        err << QStringLiteral("no DVR \"%1\"\n").arg(p.positional.first());
        return ExitRefused;
    }
    if (verb == QLatin1String("remove")) {
        if (!dir.remove(record->index) || !config.commit()) {
            err << "the DVR could not be removed\n";
            return ExitFailed;
        }
        out << QStringLiteral("removed DVR %1 \"%2\"; its backed-up files stay\n").arg(record->index).arg(core::visibleText(record->name));
        return ExitOk;
    }

    DvrEditorRows rows = dir.rowsOf(*record);
    if (const QString e = applyOptions(p, rows, ctx.texts); !e.isEmpty()) {
        err << e << '\n';
        return ExitRefused;
    }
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
        err << "the DVR could not be saved\n";
        return ExitFailed;
    }
    out << QStringLiteral("updated DVR %1 \"%2\"\n").arg(record->index).arg(core::visibleText(rows.name));
    return ExitOk;
}

QString adminUsage()
{
    return QStringLiteral(
        "usage:\n"
        "  kestrelpro2 dvr list\n"
        "  kestrelpro2 dvr add NAME --group GROUP --address HOST [--port N] [--user ID] [--mac HEX6]\n"
        "              [--description TEXT] [--backup Automatic|Manual] [--range TEXT | --date YYYY-MM-DD]\n"
        "              [--weekdays DAY,DAY] [--file TEXT] [--file-delete TEXT] [--file-type LK3|Executable]\n"
        "              [--auto-login Yes|No] [--log-backup Automatic|Manual] [--buffer \"60 KBytes\"]\n"
        "  kestrelpro2 dvr edit NAME|INDEX [--name NEW] [same options] [--password]\n"
        "  kestrelpro2 dvr remove NAME|INDEX\n"
        "  kestrelpro2 group list | group rename OLD NEW\n"
        "  kestrelpro2 disk list | disk add PATH | disk remove LETTER\n"
        "  kestrelpro2 disk assign LETTER DVR | disk unassign LETTER DVR\n"
        "  kestrelpro2 files DVR\n"
        "The DVR password comes from KESTREL_DVR_PASSWORD or a prompt, never from the command line.\n"
        "Setting texts are those of the current language.\n");
}

} // namespace kestrel::directory
