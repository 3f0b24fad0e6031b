/*
 * Exports every DVR as comma-separated text and imports such text to add or update DVRs. An export
 * writes a byte order mark, a header of exportColumns(), and one line per DVR built by
 * exportFields, all with CRLF ends. An import parses the file, checks the header columns against
 * the dvr options, then runs each later record through LineImport inside one transaction on a
 * Configuration copy. It commits only when every line succeeds, so any failure leaves the database
 * unchanged.
 */
#include "directory/admin/AdminCommands.h"
#include "directory/admin/CommandSupport.h"
#include "directory/admin/CsvText.h"
#include "directory/admin/DvrOptions.h"
#include "directory/admin/Password.h"

#include "directory/PeriodList.h"
#include "directory/SettingTexts.h"
#include "lang/StringTable.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace kestrel::directory {

using namespace admin;

namespace {

// Accepted on import only; exportColumns leaves it out, so an export never carries passwords.
const QString PasswordColumn = QStringLiteral("password");

/// The columns an export writes, in order: the settings of `dvr add` (no password).
const QStringList &exportColumns()
{
    // Must stay in step with the list exportFields returns: both hold the same 18 entries in the
    // same order.
    static const QStringList columns = { QStringLiteral("name"), QStringLiteral("group"), QStringLiteral("address"),
        QStringLiteral("port"), QStringLiteral("user"), QStringLiteral("mac"), QStringLiteral("description"),
        QStringLiteral("auto-login"), QStringLiteral("backup"), QStringLiteral("range"), QStringLiteral("date"),
        QStringLiteral("weekdays"), QStringLiteral("file"), QStringLiteral("file-delete"), QStringLiteral("file-type"),
        QStringLiteral("log-backup"), QStringLiteral("buffer"), QStringLiteral("rate-limit") };
    return columns;
}

/// The column a validation failure is about.
QString columnOf(EditorRow row)
{
    // Maps the row a validation points at to its column name for the message; None gives an empty
    // name.
    switch (row) {
    case EditorRow::Name:
        return QStringLiteral("name");
    case EditorRow::Group:
        return QStringLiteral("group");
    case EditorRow::Address:
        return QStringLiteral("address");
    case EditorRow::Mac:
        return QStringLiteral("mac");
    case EditorRow::LoginId:
        return QStringLiteral("user");
    case EditorRow::Password:
        return PasswordColumn;
    case EditorRow::Port:
        return QStringLiteral("port");
    case EditorRow::Description:
        return QStringLiteral("description");
    case EditorRow::AutoLogin:
        return QStringLiteral("auto-login");
    case EditorRow::Backup:
        return QStringLiteral("backup");
    case EditorRow::Range:
        return QStringLiteral("range");
    case EditorRow::DayOfWeek:
        return QStringLiteral("weekdays");
    case EditorRow::File:
        return QStringLiteral("file");
    case EditorRow::FileDelete:
        return QStringLiteral("file-delete");
    case EditorRow::FileType:
        return QStringLiteral("file-type");
    case EditorRow::BackupEventLog:
        return QStringLiteral("log-backup");
    case EditorRow::BufferSize:
        return QStringLiteral("buffer");
    case EditorRow::RateLimit:
        return QStringLiteral("rate-limit");
    case EditorRow::None:
        break;
    }
    return {};
}

QString columnLabel(const QString &column)
{
    // Passed to applyDvrOptions as the label function, so its messages name columns rather than
    // command-line options.
    return QStringLiteral("column %1").arg(column);
}

/// True when writing `built` over `stored` would change nothing the record keeps.
bool sameSettings(const store::DvrRow &built, const store::DvrRow &stored)
{
    // The stored time is compared only when the built record has a valid one, so an invalid built
    // time matches any stored time.
    return built.name == stored.name && built.group == stored.group && built.ip == stored.ip && built.mac == stored.mac
        && built.user == stored.user && built.pwd == stored.pwd && built.desc == stored.desc
        && built.port == stored.port && built.backup == stored.backup && built.config == stored.config
        && built.rate == stored.rate
        && (!built.time.isValid() || built.time == stored.time);
}

/// The export's fields of one DVR, in exportColumns() order, in the current language.
QStringList exportFields(const DvrEditorRows &rows, const lang::StringTable &texts)
{
    // The last period is left out of the match (end() - 1), so the list must hold at least one
    // entry. A range that matches an earlier period's text goes to the range column with the date
    // empty. Any other range leaves range empty and writes userDate as YYYY-MM-DD.
    const std::vector<Period> periods = periodList(texts);
    const bool rangeText
        = std::any_of(periods.begin(), periods.end() - 1, [&rows](const Period &p) { return p.text == rows.range; });
    // The selected days are joined with commas in weekdayList order, and those commas make csvLine
    // quote the field.
    QStringList days;
    for (const Weekday &d : weekdayList(texts)) {
        if (rows.weekdays[static_cast<std::size_t>(d.index)])
            days << d.text;
    }
    // A MAC of 000000 is written as an empty cell.
    return { rows.name, rows.group, rows.address, rows.port, rows.loginId,
        rows.mac == QLatin1String("000000") ? QString() : rows.mac, rows.description, rows.autoLogin, rows.backup,
        rangeText ? rows.range : QString(), rangeText ? QString() : rows.userDate.toString(Qt::ISODate),
        days.join(u','), rows.file, rows.fileDelete, rows.fileType, rows.backupEventLog, rows.bufferSize,
        rows.rateLimit };
}

int exportCsv(const QStringList &args, Context &ctx, QTextStream &out, QTextStream &err)
{
    if (args.size() != 1) {
        err << "usage: kestrelpro2 dvr export-csv FILE|-\n";
        return ExitRefused;
    }
    DvrDirectory dir(ctx.files, DvrDirectory::Target::Live, ctx.texts);
    // A byte order mark and CRLF line ends, so that spreadsheet programs read the names as typed.
    QString text = QChar(0xFEFF) + csvLine(exportColumns()) + QStringLiteral("\r\n");
    int count = 0;
    for (const store::DvrRow &r : dir.all()) {
        text += csvLine(exportFields(dir.rowsOf(r), ctx.texts)) + QStringLiteral("\r\n");
        ++count;
    }
    // With "-" the text goes to the output stream and no count message follows.
    if (args.front() == QLatin1String("-")) {
        out << text;
        return ExitOk;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier file as it was.
    QSaveFile file(args.front());
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        err << QStringLiteral("cannot write %1: %2\n").arg(args.front(), file.errorString());
        return ExitFailed;
    }
    out << QStringLiteral("exported %1 DVRs to %2 (without passwords)\n").arg(count).arg(args.front());
    return ExitOk;
}

// Tallies shown after a successful import; each record that passes adds to exactly one of them.
struct ImportCounts
{
    int added = 0;
    int updated = 0;
    int unchanged = 0;
};

/// Checks and writes one record (a line of the file) inside the import's transaction; the
/// error text naming the line and column, or empty.
class LineImport
{
public:
    // header and counts are held by reference and must outlive the LineImport; importCsv owns
    // both.
    LineImport(Context &ctx, DvrDirectory &dir, const QStringList &header, ImportCounts &counts)
        : m_ctx(ctx)
        , m_dir(dir)
        , m_header(header)
        , m_counts(counts)
    {
    }

    QString run(const CsvRecord &record)
    {
        const auto at
            = [&record](const QString &text) { return QStringLiteral("line %1: %2").arg(record.line).arg(text); };
        // A record needs exactly as many fields as the header has: 5 fields under a 6-column
        // header is refused.
        if (record.fields.size() != m_header.size())
            return at(QStringLiteral("%1 fields, the header has %2").arg(record.fields.size()).arg(m_header.size()));
        QMap<QString, QString> options;
        QString password;
        for (qsizetype i = 0; i < m_header.size(); ++i) {
            const QString &value = record.fields[i];
            if (value.isEmpty())
                continue; // an empty cell keeps the stored value (or takes the default)
            // The password goes to its own variable; every other non-empty cell becomes an option
            // keyed by its column name, which importCsv has already checked against
            // dvrValueOptions.
            if (m_header[i] == PasswordColumn)
                password = value;
            else
                options.insert(m_header[i], value);
        }
        const QString name = options.value(QStringLiteral("name"));
        if (name.isEmpty())
            return at(QStringLiteral("column name is empty"));

        // An existing DVR of that name is updated starting from its stored rows. Otherwise a new
        // one starts from the defaults for its group cell, which is empty when the cell is.
        const std::optional<store::DvrRow> stored = m_dir.findByName(name);
        DvrEditorRows rows
            = stored ? m_dir.rowsOf(*stored) : defaultRows(m_ctx.texts, options.value(QStringLiteral("group")));
        rows.name = name;
        if (const QString e = applyDvrOptions(options, rows, m_ctx.texts, columnLabel); !e.isEmpty())
            return at(e);
        // The password is chosen in this order: the file's cell; else, for an existing DVR, the
        // stored password stays; else the one common password.
        if (!password.isEmpty()) {
            rows.password = password;
        } else if (!stored) {
            if (!commonPassword())
                return at(QStringLiteral("column password is empty and there is no DVR password: set "
                                         "KESTREL_DVR_PASSWORD or run on a terminal"));
            rows.password = m_password;
        }
        const Validation v = stored ? m_dir.validateEdit(stored->index, rows) : m_dir.validateNew(rows);
        if (!v.ok())
            return at(QStringLiteral("column %1: %2").arg(columnOf(v.row), terminalText(v.message)));
        if (!stored) {
            if (!m_dir.insert(rows))
                return at(QStringLiteral("the DVR could not be saved"));
            ++m_counts.added;
        } else if (sameSettings(m_dir.buildRecord(rows), *stored)) {
            ++m_counts.unchanged;
        } else {
            if (!m_dir.update(stored->index, rows))
                return at(QStringLiteral("the DVR could not be saved"));
            ++m_counts.updated;
        }
        return {};
    }

private:
    /// The password of new DVRs without one in the file: asked once for the whole file.
    bool commonPassword()
    {
        // m_asked limits the prompt to once per file, even when it failed; later lines then fail
        // without asking again.
        if (!m_asked) {
            m_asked = true;
            m_havePassword
                = m_ctx.password ? m_ctx.password(&m_password) : passwordFromEnvironmentOrPrompt(&m_password);
        }
        return m_havePassword;
    }

    Context &m_ctx;
    DvrDirectory &m_dir;
    const QStringList &m_header;
    ImportCounts &m_counts;
    // Whether the common password was asked for, whether that succeeded, and the value obtained.
    bool m_asked = false;
    bool m_havePassword = false;
    QString m_password;
};

int importCsv(const QStringList &args, Context &ctx, QTextStream &out, QTextStream &err)
{
    if (args.size() != 1) {
        err << "usage: kestrelpro2 dvr import-csv FILE\n";
        return ExitRefused;
    }
    QFile file(args.front());
    if (!file.open(QIODevice::ReadOnly)) {
        err << QStringLiteral("cannot read %1: %2\n").arg(args.front(), file.errorString());
        return ExitFailed;
    }
    QString error;
    // The whole file is read as UTF-8, and parseCsv drops a leading byte order mark.
    const std::vector<CsvRecord> records = parseCsv(QString::fromUtf8(file.readAll()), &error);
    if (!error.isEmpty()) {
        err << error << '\n';
        return ExitRefused;
    }
    // An empty file, or one holding only blank lines, has no header.
    if (records.empty()) {
        err << "line 1: no header line (the column names)\n";
        return ExitRefused;
    }
    QStringList header;
    for (const QString &h : records.front().fields) {
        // Column names are trimmed and matched without case: " Name " becomes name.
        const QString column = h.trimmed().toLower();
        if (!dvrValueOptions().contains(column) && column != PasswordColumn) {
            err << QStringLiteral("line %1: unknown column \"%2\"; columns: %3, %4\n")
                       .arg(records.front().line)
                       .arg(h, dvrValueOptions().join(QStringLiteral(", ")), PasswordColumn);
            return ExitRefused;
        }
        if (header.contains(column)) {
            err << QStringLiteral("line %1: column %2 twice\n").arg(records.front().line).arg(column);
            return ExitRefused;
        }
        header << column;
    }
    // Only name is required in the header; every other column may be absent.
    if (!header.contains(QStringLiteral("name"))) {
        err << QStringLiteral("line %1: no column name\n").arg(records.front().line);
        return ExitRefused;
    }

    Configuration config(ctx);
    if (!config.isReady()) {
        err << "the DVR database cannot be copied for the change\n";
        return ExitFailed;
    }
    DvrDirectory &dir = config.directory();
    ImportCounts counts;
    LineImport line(ctx, dir, header, counts);
    QString failure;
    // Records after the header run in order inside one transaction. The first failing line stops
    // the loop, and returning false discards the changes of every earlier line too.
    const bool written = dir.inOneTransaction([&] {
        for (std::size_t i = 1; i < records.size(); ++i) {
            failure = line.run(records[i]);
            if (!failure.isEmpty())
                return false;
        }
        return true;
    });
    // A line's failure is a fault in the input and is checked first; a transaction or commit
    // failure without one is a storage failure.
    if (!failure.isEmpty()) {
        err << failure << "\nnothing was changed\n";
        return ExitRefused;
    }
    if (!written || !config.commit()) {
        err << "the DVRs could not be saved; nothing was changed" << reason(config) << "\n";
        return ExitFailed;
    }
    out << QStringLiteral("%1: %2 added, %3 updated, %4 unchanged\n")
               .arg(args.front())
               .arg(counts.added)
               .arg(counts.updated)
               .arg(counts.unchanged);
    return ExitOk;
}

} // namespace

// The verb is removed before handing over, so the import and export see only their file argument.
int runDvrCsvCommand(const QStringList &args, Context &ctx, QTextStream &out, QTextStream &err)
{
    const QString verb = args.value(0);
    if (verb == QLatin1String("import-csv"))
        return importCsv(args.mid(1), ctx, out, err);
    if (verb == QLatin1String("export-csv"))
        return exportCsv(args.mid(1), ctx, out, err);
    err << adminUsage();
    return ExitRefused;
}

} // namespace kestrel::directory
