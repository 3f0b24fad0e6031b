/*
 * Runs the `log show` and `log export` commands. `parse` turns the arguments into a Request, and
 * the word tables map filter words to the letters or codes the log filters take.
 * `runLogViewCommand` then builds a LogQuery, either for the program log (no DVR named) or for one
 * DVR's system or event log. The result is written as an HTML page through LogHtmlExport, or
 * printed in pages of rows as plain text, JSON lines or CSV. Bad arguments and unknown words
 * return ExitRefused; an unreadable log or an unwritable export returns ExitFailed.
 */
#include "logs/LogViewCommand.h"

#include "directory/DvrDirectory.h"
#include "lang/StringTable.h"
#include "logs/LogHtmlExport.h"
#include "logs/LogQuery.h"
#include "store/DatabaseFiles.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <map>

namespace kestrel::logs {

using dvr::LogKind;

namespace {

// Process exit codes. Argument and filter-word errors return 2, failures to read or write return
// 1, and success returns 0.
constexpr int ExitOk = 0, ExitFailed = 1, ExitRefused = 2;

enum class Format { Plain, Json, Csv };

// The parsed command line. An invalid `from` or `to` date means that end is open, and an empty
// `kind` means the program log.
struct Request
{
    bool exportHtml = false;
    QString dvr;
    std::optional<LogKind> kind;
    QDate from, to;
    QStringList levels, types;
    Format format = Format::Plain;
    QString output;
};

// Level words for the program log, each mapped to the severity letter the program log filter
// matches against its type text.
const std::map<QString, QChar> &programLevelWords()
{
    static const std::map<QString, QChar> m { { QStringLiteral("normal"), QLatin1Char('N') },
        { QStringLiteral("warning"), QLatin1Char('W') }, { QStringLiteral("error"), QLatin1Char('E') },
        { QStringLiteral("critical"), QLatin1Char('C') } };
    return m;
}

// Type words for the program log, each mapped to the letter that `ProgramLogFilter::kinds`
// matches.
const std::map<QString, QChar> &programKindWords()
{
    static const std::map<QString, QChar> m { { QStringLiteral("local"), QLatin1Char('L') },
        { QStringLiteral("remote"), QLatin1Char('R') }, { QStringLiteral("program"), QLatin1Char('D') },
        { QStringLiteral("start"), QLatin1Char('S') }, { QStringLiteral("exit"), QLatin1Char('X') },
        { QStringLiteral("login"), QLatin1Char('I') }, { QStringLiteral("logout"), QLatin1Char('U') },
        { QStringLiteral("lock"), QLatin1Char('K') }, { QStringLiteral("backup"), QLatin1Char('M') },
        { QStringLiteral("delete"), QLatin1Char('B') }, { QStringLiteral("file"), QLatin1Char('F') },
        { QStringLiteral("create-database"), QLatin1Char('M') },
        { QStringLiteral("update-database"), QLatin1Char('A') },
        { QStringLiteral("configuration"), QLatin1Char('J') } };
    return m;
}

// Level words for DVR system logs. They are also accepted for event logs, but `parse` refuses
// `--level` for those.
const std::map<QString, LogLevel> &dvrLevelWords()
{
    static const std::map<QString, LogLevel> m { { QStringLiteral("normal"), LogLevel::Normal },
        { QStringLiteral("warning"), LogLevel::Warning }, { QStringLiteral("error"), LogLevel::Error },
        { QStringLiteral("critical"), LogLevel::Critical } };
    return m;
}

const std::map<QString, SystemLogType> &systemTypeWords()
{
    static const std::map<QString, SystemLogType> m { { QStringLiteral("system"), SystemLogType::System },
        { QStringLiteral("disk"), SystemLogType::Disk }, { QStringLiteral("network"), SystemLogType::Network } };
    return m;
}

// Event type words, each mapped to the numeric code placed in `DvrLogFilter::eventTypes`.
const std::map<QString, int> &eventTypeWords()
{
    static const std::map<QString, int> m { { QStringLiteral("format"), 0x1400 }, { QStringLiteral("motion"), 0x1401 },
        { QStringLiteral("sensor"), 0x1402 }, { QStringLiteral("freeze"), 0x1403 },
        { QStringLiteral("camera-loss"), 0x1404 }, { QStringLiteral("kt5050"), 0x1410 },
        { QStringLiteral("atm"), 0x1420 }, { QStringLiteral("pos"), 0x1440 } };
    return m;
}

/// Each word of `words` looked up in `table`; false (and `bad` set) on the first unknown word.
template<typename T>
bool lookUp(const QStringList &words, const std::map<QString, T> &table, std::vector<T> &into, QString &bad)
{
    // The lookup is case-insensitive ("Warning" matches "warning"), but `bad` keeps the word as
    // the user typed it for the error message.
    for (const QString &w : words) {
        const auto it = table.find(w.toLower());
        if (it == table.end()) {
            bad = w;
            return false;
        }
        into.push_back(it->second);
    }
    return true;
}

// Lists a table's words for usage and error texts. Because `std::map` iterates by key, the list
// comes out sorted and comma-joined.
template<typename T> QString wordsOf(const std::map<QString, T> &table)
{
    QStringList w;
    for (const auto &[k, v] : table)
        w << k;
    return w.join(QLatin1Char(','));
}

bool parse(const QStringList &args, Request &r, QString &error)
{
    // `args[0]` is the subcommand. Anything other than "export" is treated as show, which is why
    // the loop starts at index 1.
    r.exportHtml = args.value(0) == QLatin1String("export");
    QStringList words;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        // Takes the next argument as the option's value and advances `i` past it, so the value is
        // never seen as a positional word. The option is refused when it is the last argument.
        const auto value = [&](QString &into) {
            if (i + 1 >= args.size()) {
                error = a + QStringLiteral(" needs a value");
                return false;
            }
            into = args[++i];
            return true;
        };
        QString v;
        if (a == QLatin1String("--from") || a == QLatin1String("--to")) {
            if (!value(v))
                return false;
            // Only ISO dates are accepted. A bad date names both the option and the rejected text
            // in the error.
            const QDate d = QDate::fromString(v, Qt::ISODate);
            if (!d.isValid()) {
                error = QStringLiteral("%1 takes a date YYYY-MM-DD, not \"%2\"").arg(a, v);
                return false;
            }
            (a == QLatin1String("--from") ? r.from : r.to) = d;
        } else if (a == QLatin1String("--level") || a == QLatin1String("--type")) {
            // `--level` and `--type` may be repeated, and their comma lists accumulate. Empty
            // pieces are dropped, so "warning,,error" adds two words.
            if (!value(v))
                return false;
            (a == QLatin1String("--level") ? r.levels : r.types) << v.split(QLatin1Char(','), Qt::SkipEmptyParts);
        } else if (a == QLatin1String("--json") && !r.exportHtml) {
            r.format = Format::Json;
        } else if (a == QLatin1String("--csv") && !r.exportHtml) {
            r.format = Format::Csv;
        } else if ((a == QLatin1String("-o") || a == QLatin1String("--output")) && r.exportHtml) {
            if (!value(r.output))
                return false;
        } else if (a.startsWith(QLatin1Char('-'))) {
            error = QStringLiteral("unknown option ") + a;
            return false;
        } else {
            words << a;
        }
    }
    // Exactly two positional words, the second being "system" or "event", select a DVR log. No
    // words selects the program log, and any other count or word is refused.
    if (words.size() == 2 && (words[1] == QLatin1String("system") || words[1] == QLatin1String("event"))) {
        r.dvr = words[0];
        r.kind = words[1] == QLatin1String("system") ? LogKind::System : LogKind::Event;
    } else if (!words.isEmpty()) {
        error = QStringLiteral("name a DVR and its log (system or event), or nothing for the program log");
        return false;
    }
    if (r.exportHtml && r.output.isEmpty()) {
        error = QStringLiteral("log export needs -o FILE.htm");
        return false;
    }
    if (r.from.isValid() && r.to.isValid() && r.from > r.to) {
        error = QStringLiteral("--from is after --to");
        return false;
    }
    // The level check applies only to the event log. The system log and the program log both
    // accept `--level`.
    if (r.kind == LogKind::Event && !r.levels.isEmpty()) {
        error = QStringLiteral("an event log has no levels; --level applies to the program log and system logs");
        return false;
    }
    return true;
}

// Returns no range when neither end is given, so no date filter is applied. A single given end is
// paired with a far bound (year 1900 or year 9999) for the missing one, so only that one end
// limits the rows.
std::optional<DateRange> rangeOf(const Request &r)
{
    if (!r.from.isValid() && !r.to.isValid())
        return std::nullopt;
    return DateRange { r.from.isValid() ? r.from : QDate(1900, 1, 1), r.to.isValid() ? r.to : QDate(9999, 12, 31) };
}

// A field is quoted only when it holds a comma, a quote, CR or LF. Inner quotes are doubled, so
// a"b becomes "a""b".
QString csvField(const QString &s)
{
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n'))
        && !s.contains(QLatin1Char('\r')))
        return s;
    QString q = s;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString dateText(const QDate &d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

QString timeText(const QTime &t)
{
    return t.toString(QStringLiteral("HH:mm:ss"));
}

// Returns the 1-based position, in the severity letters, of the first character of `type` found
// there. A type with no such letter counts as level 1.
int programLevelOf(const QString &type)
{
    for (const QChar c : type) {
        const qsizetype k = ProgramLogFilter::severityLetters().indexOf(c);
        if (k >= 0)
            return static_cast<int>(k) + 1;
    }
    return 1;
}

// Levels 1 to 4 pick consecutive string-table entries. Any other level falls back to the entry for
// level 1, since 20132 is 20131 + 1.
QString levelText(const lang::StringTable &texts, int level)
{
    return texts.text(level >= 1 && level <= 4 ? 20131 + level : 20132);
}

QString dvrTypeText(const lang::StringTable &texts, LogKind kind, int type)
{
    // A system type from 0x100 to 0x3FF takes the text at its high byte's offset. For example,
    // 0x200 gives 20215 + 2 = 20217.
    if (kind == LogKind::System) {
        if (type >= 0x100 && type < 0x400)
            return texts.text(20215 + type / 0x100);
    } else {
        // An event type's text is chosen by its position in the filter's event-code list, not by
        // its value.
        const auto &codes = DvrLogFilter::eventCodes();
        const auto it = std::find(codes.begin(), codes.end(), type);
        if (it != codes.end())
            return texts.text(20219 + static_cast<int>(it - codes.begin()));
    }
    // An unknown type prints as four zero-padded hex digits, for example 0x41 as "0x0041".
    return QStringLiteral("0x%1").arg(type, 4, 16, QLatin1Char('0'));
}

void printProgram(const lang::StringTable &texts, const store::ProgramLogRow &r, Format f, QTextStream &out)
{
    const QString level = levelText(texts, programLevelOf(r.type));
    const QString mac = LogHtmlExport::macAddress(r.mac);
    if (f == Format::Json) {
        const QJsonObject o { { QStringLiteral("date"), dateText(r.date) },
            { QStringLiteral("time"), timeText(r.time) }, { QStringLiteral("msec"), static_cast<qint64>(r.msec) },
            { QStringLiteral("level"), level }, { QStringLiteral("type"), r.type }, { QStringLiteral("userId"), r.id },
            { QStringLiteral("userName"), r.name }, { QStringLiteral("dvr"), r.dvr },
            { QStringLiteral("address"), r.ip }, { QStringLiteral("mac"), mac },
            { QStringLiteral("description"), r.desc }, { QStringLiteral("remark"), r.remark } };
        out << QJsonDocument(o).toJson(QJsonDocument::Compact) << '\n';
    } else if (f == Format::Csv) {
        const QStringList fields { dateText(r.date), timeText(r.time), QString::number(r.msec), level, r.type, r.id,
            r.name, r.dvr, r.ip, mac, r.desc, r.remark };
        QStringList q;
        for (const QString &s : fields)
            q << csvField(s);
        out << q.join(QLatin1Char(',')) << '\n';
    } else {
        // The level is left-aligned in a 9-column field. The width is reset to 0 before the type,
        // so nothing after it is padded.
        out << dateText(r.date) << ' ' << timeText(r.time) << "  " << qSetFieldWidth(9) << Qt::left << level
            << qSetFieldWidth(0) << r.type << "  " << r.desc;
        // The remark, user and DVR parts are appended only when present. The user name appears
        // only alongside a user id.
        if (!r.remark.isEmpty())
            out << " | " << texts.text(20151) << ": " << r.remark;
        if (!r.id.isEmpty()) {
            out << " | " << texts.text(20015) << ": " << r.id;
            if (!r.name.isEmpty())
                out << " (" << r.name << ')';
        }
        if (!r.dvr.isEmpty()) {
            out << " | " << texts.text(20013) << ": " << r.dvr << " (" << r.ip;
            if (!mac.isEmpty())
                out << ", " << mac;
            out << ')';
        }
        out << '\n';
    }
}

void printDvr(const lang::StringTable &texts, LogKind kind, const store::DvrLogRow &r, Format f, QTextStream &out)
{
    // A system row's level is the top bits of its level code, so 0x2000 >> 12 = 2. Event rows
    // always print as level 1.
    const int level = kind == LogKind::System ? r.level >> 12 : 1;
    const QString levelWord = levelText(texts, level);
    const QString type = dvrTypeText(texts, kind, r.type);
    if (f == Format::Json) {
        const QJsonObject o { { QStringLiteral("date"), dateText(r.date) },
            { QStringLiteral("time"), timeText(r.time) }, { QStringLiteral("msec"), r.msec },
            { QStringLiteral("level"), levelWord }, { QStringLiteral("levelCode"), r.level },
            { QStringLiteral("type"), type }, { QStringLiteral("typeCode"), r.type },
            { QStringLiteral("value"), r.value }, { QStringLiteral("text"), r.data } };
        out << QJsonDocument(o).toJson(QJsonDocument::Compact) << '\n';
    } else if (f == Format::Csv) {
        const QStringList fields { dateText(r.date), timeText(r.time), QString::number(r.msec), levelWord,
            QString::number(r.level), type, QString::number(r.type), QString::number(r.value), r.data };
        QStringList q;
        for (const QString &s : fields)
            q << csvField(s);
        out << q.join(QLatin1Char(',')) << '\n';
    } else {
        // Milliseconds are zero-padded to three digits (7 prints as ".007"). The level takes 9
        // columns and the type 12, after which the width is reset before the text.
        out << dateText(r.date) << ' ' << timeText(r.time) << '.'
            << QStringLiteral("%1").arg(r.msec, 3, 10, QLatin1Char('0')) << "  " << qSetFieldWidth(9) << Qt::left
            << levelWord << qSetFieldWidth(12) << type << qSetFieldWidth(0) << r.data << '\n';
    }
}

} // namespace

QString logViewCommandUsage()
{
    return QStringLiteral(
        "  log show [DVR system|event] [--from DATE] [--to DATE] [--level L,...] [--type T,...] [--json|--csv]\n"
        "                                the program log, or a DVR's downloaded log, in time order\n"
        "  log export [DVR system|event] [same filters] -o FILE.htm\n"
        "                                the same rows as an HTML page\n"
        "     DATE: YYYY-MM-DD. Program log: --level %1\n"
        "       --type %2\n"
        "     System log: --level %3; --type %4\n"
        "     Event log: --type %5\n")
        .arg(wordsOf(programLevelWords()), wordsOf(programKindWords()), wordsOf(dvrLevelWords()),
            wordsOf(systemTypeWords()), wordsOf(eventTypeWords()));
}

int runLogViewCommand(const QStringList &args, const LogViewCommandContext &ctx, QTextStream &out, QTextStream &err)
{
    Request r;
    QString error;
    if (!parse(args, r, error)) {
        err << "kestrelpro2: " << error << "\nusage:\n" << logViewCommandUsage();
        return ExitRefused;
    }
    std::unique_ptr<LogQuery> query;
    LogExportHeading heading;
    // Program log: each filter's words become a string of letters. An empty word list leaves that
    // filter field unset rather than matching nothing.
    if (!r.kind) {
        ProgramLogFilter f;
        f.dates = rangeOf(r);
        std::vector<QChar> letters;
        QString bad;
        if (!lookUp(r.levels, programLevelWords(), letters, bad)) {
            err << "kestrelpro2: unknown level \"" << bad << "\" (" << wordsOf(programLevelWords()) << ")\n";
            return ExitRefused;
        }
        if (!r.levels.isEmpty())
            f.severities = QString(letters.data(), static_cast<qsizetype>(letters.size()));
        // `letters` is reused for the type words, so it is emptied of the level letters first.
        letters.clear();
        if (!lookUp(r.types, programKindWords(), letters, bad)) {
            err << "kestrelpro2: unknown type \"" << bad << "\" (" << wordsOf(programKindWords()) << ")\n";
            return ExitRefused;
        }
        if (!r.types.isEmpty())
            f.kinds = QString(letters.data(), static_cast<qsizetype>(letters.size()));
        query = LogQuery::programLog(ctx.files, f);
    } else {
        const directory::DvrDirectory dvrs(ctx.files, directory::DvrDirectory::Target::Live, ctx.texts);
        // The DVR argument may be the record's number or its name in the live directory.
        const std::optional<store::DvrRow> record = dvrs.findByIndexOrName(r.dvr);
        if (!record) {
            err << "kestrelpro2: no DVR named or numbered \"" << r.dvr << "\"\n";
            return ExitRefused;
        }
        // A record without a usable MAC has no log database to query. It exits as a failure, not a
        // refusal, since the arguments themselves were valid.
        if (!store::schema::isMac6(record->mac) || record->mac == QLatin1String("000000")) {
            err << record->name << ": no logs yet (the DVR has not logged in)\n";
            return ExitFailed;
        }
        DvrLogFilter f;
        f.dates = rangeOf(r);
        QString bad;
        if (!lookUp(r.levels, dvrLevelWords(), f.levels, bad)) {
            err << "kestrelpro2: unknown level \"" << bad << "\" (" << wordsOf(dvrLevelWords()) << ")\n";
            return ExitRefused;
        }
        // Type words are looked up in the system or the event table depending on the log kind, and
        // the error lists the words of that same table.
        const bool typesOk = *r.kind == LogKind::System ? lookUp(r.types, systemTypeWords(), f.systemTypes, bad)
                                                        : lookUp(r.types, eventTypeWords(), f.eventTypes, bad);
        if (!typesOk) {
            err << "kestrelpro2: unknown type \"" << bad << "\" ("
                << (*r.kind == LogKind::System ? wordsOf(systemTypeWords()) : wordsOf(eventTypeWords())) << ")\n";
            return ExitRefused;
        }
        query = LogQuery::dvrLog(ctx.files, record->mac, *r.kind, f);
        heading.mac6 = record->mac.toUpper();
        heading.dvrName = record->name;
    }
    // Checked for both branches before any output, so a query that cannot read its database writes
    // nothing to `out`.
    if (!query->isValid()) {
        err << "kestrelpro2: cannot read the log: " << query->error() << '\n';
        return ExitFailed;
    }

    if (r.exportHtml) {
        // The dates the heading shows: the filter's, else those of the rows (as the dialogs'
        // pickers show them after a reset), else today.
        const QDate today = QDate::currentDate();
        const std::optional<DateRange> span = query->span();
        // Each end of the heading range comes, in order of preference, from the user's date, then
        // the query's span of rows, then today. Only one end may come from the filter.
        heading.range = DateRange { r.from.isValid() ? r.from : (span ? span->from : today),
            r.to.isValid() ? r.to : (span ? span->to : today) };
        heading.now = QDateTime::currentDateTime();
        const LogExportResult result = LogHtmlExport(ctx.texts, heading).write(*query, r.output);
        // `created` false means the file could not be opened. `complete` false means writing
        // stopped partway, and the count of rows already written is reported.
        if (!result.created) {
            err << "kestrelpro2: cannot create " << r.output << '\n';
            return ExitFailed;
        }
        if (!result.complete) {
            err << "kestrelpro2: " << r.output << ": writing failed after " << result.rowsWritten << " rows\n";
            return ExitFailed;
        }
        out << result.rowsWritten << " rows written to " << r.output << '\n';
        return ExitOk;
    }

    // The header names the columns in the same order as the fields `printDvr` and `printProgram`
    // write.
    if (r.format == Format::Csv) {
        out << (r.kind ? QStringLiteral("date,time,msec,level,levelCode,type,typeCode,value,text")
                       : QStringLiteral("date,time,msec,level,type,userId,userName,dvr,address,mac,description,remark"))
            << '\n';
    }
    constexpr int Window = 1024;
    // Rows are fetched a window at a time rather than all at once. For example, 2500 rows are read
    // as windows starting at 0, 1024 and 2048.
    for (qint64 first = 0; first < query->count(); first += Window) {
        if (r.kind) {
            for (const store::DvrLogRow &row : query->dvrRows(first, Window))
                printDvr(ctx.texts, *r.kind, row, r.format, out);
        } else {
            for (const store::ProgramLogRow &row : query->programRows(first, Window))
                printProgram(ctx.texts, row, r.format, out);
        }
    }
    // Only plain output ends with a total line, so JSON and CSV output holds nothing but rows.
    if (r.format == Format::Plain)
        out << ctx.texts.text(20152) << ' ' << query->count() << '\n';
    // Flushed before returning, so everything is written even if the caller's stream would
    // otherwise buffer it.
    out.flush();
    return ExitOk;
}

} // namespace kestrel::logs
