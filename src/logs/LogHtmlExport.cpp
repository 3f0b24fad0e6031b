/*
 * Writes a log query's rows as one UTF-8 HTML page. head() builds the title, heading, operator
 * line and column row, and appendRow() adds one table row per result row. write() drives both,
 * reading the query in batches and writing the buffer to the file in large chunks. Every text from
 * the database or the string table passes through appendEscaped(), while dates and times are
 * emitted digit by digit. Row colour and status text both come from a level 1-4 derived per
 * source.
 */
#include "logs/LogHtmlExport.h"

#include "lang/StringTable.h"
#include "logs/LogQuery.h"
#include "store/DateText.h"

#include <QFile>

namespace kestrel::logs {

namespace {

constexpr int IdNormal = 20132, IdWarning = 20133, IdError = 20134, IdCritical = 20135;
constexpr int IdDate = 20148, IdTime = 20149, IdLog = 20150, IdRemark = 20151, IdLogCount = 20152, IdStatus = 20153;
constexpr int IdSystemLog = 20211, IdEventLog = 20212, IdUserId = 20090, IdUserName = 20091, IdDvr = 20013;
constexpr int IdAddress = 20035, IdMac = 20036, IdProduct = 57344;
// Buffered page text is written to the file once it reaches this size; Batch is the number of rows
// asked of each query read.
constexpr qsizetype FlushSize = 256 * 1024;
constexpr int Batch = 256;

/// Level 1-4 as the export names them (anything else is Normal).
int levelTextId(int level)
{
    // Any level other than 2, 3 or 4, including 0 or one above 4, gets the Normal text; colourOf
    // falls back the same way.
    switch (level) {
    case 2:
        return IdWarning;
    case 3:
        return IdError;
    case 4:
        return IdCritical;
    default:
        return IdNormal;
    }
}

const char *colourOf(int level)
{
    switch (level) {
    case 2:
        return "color=\"#000080\"";
    case 3:
        return "color=\"#FF0000\"";
    case 4:
        return "color=\"#800000\"";
    default:
        return "color=\"#000000\"";
    }
}

/// The level of a program-log type code: its first letter among N, W, E, C (Normal when none).
int programLevel(const QString &type)
{
    // The scan covers the whole type text, not only its first character: "XW" gives 2.
    for (const QChar c : type) {
        switch (c.unicode()) {
        case 'N':
            return 1;
        case 'W':
            return 2;
        case 'E':
            return 3;
        case 'C':
            return 4;
        default:
            break;
        }
    }
    return 1;
}

/// Two digits of `v` (whatever its sign: only digits ever reach the page here).
void put2(QByteArray &out, int v)
{
    // A negative value is made positive modulo 100 and the tens digit is taken modulo 10, so any
    // int yields two digits: -7 gives "07", 123 gives "23".
    v = v < 0 ? -(v % 100) : v;
    out.append(char('0' + v / 10 % 10));
    out.append(char('0' + v % 10));
}

void putDate(QByteArray &out, const QDate &d)
{
    // The year goes out as two pairs, always four digits: year 987 gives "0987".
    put2(out, d.year() / 100);
    put2(out, d.year() % 100);
    out.append('-');
    put2(out, d.month());
    out.append('-');
    put2(out, d.day());
}

void putTime(QByteArray &out, const QTime &t)
{
    put2(out, t.hour());
    out.append(':');
    put2(out, t.minute());
    out.append(':');
    put2(out, t.second());
}

/// Whether `text` holds ASCII digits at `from` to `from + count - 1`.
bool digitsAt(const QString &text, qsizetype from, qsizetype count)
{
    for (qsizetype i = from; i < from + count; ++i) {
        if (text.at(i) < u'0' || text.at(i) > u'9')
            return false;
    }
    return true;
}

/// Whether a stored text has the shape "YYYY-MM-DD HH:MM:SS" with digits where digits belong,
/// as every row this program writes has: its characters then go into the page as they are.
bool isStamp(const QString &text)
{
    // The length test comes first, so every at() that follows is in range.
    return text.size() == 19 && digitsAt(text, 0, 4) && text.at(4) == u'-' && digitsAt(text, 5, 2) && text.at(7) == u'-'
        && digitsAt(text, 8, 2) && text.at(10) == u' ' && digitsAt(text, 11, 2) && text.at(13) == u':'
        && digitsAt(text, 14, 2) && text.at(16) == u':' && digitsAt(text, 17, 2);
}

/// The date and time parts of a stored "YYYY-MM-DD HH:MM:SS" text, straight from its characters
/// when it has that shape, else parsed. A text that is no date at all (a database written by
/// another program, or edited) is shown as it is stored, escaped like every other text.
void putStoredDate(QByteArray &out, const QString &text)
{
    if (isStamp(text)) {
        // The first ten characters are the date part, copied as they are; putStoredTime takes the
        // eight characters from index 11.
        out.append(text.left(10).toLatin1());
        return;
    }
    const QDate date = store::datetext::toDate(text);
    if (date.isValid())
        putDate(out, date);
    else
        LogHtmlExport::appendEscaped(out, text);
}

void putStoredTime(QByteArray &out, const QString &text)
{
    if (isStamp(text)) {
        out.append(text.mid(11, 8).toLatin1());
        return;
    }
    const QDateTime when = store::datetext::toDateTime(text);
    if (when.isValid())
        putTime(out, when.time());
    else
        LogHtmlExport::appendEscaped(out, text);
}

} // namespace

LogHtmlExport::LogHtmlExport(const lang::StringTable &texts, LogExportHeading heading)
    : m_texts(texts)
    , m_heading(std::move(heading))
{
}

void LogHtmlExport::appendEscaped(QByteArray &out, const QString &text)
{
    // Escaping works on the UTF-8 bytes; every byte of a multi-byte sequence is 0x80 or above, so
    // none of them matches the five cases.
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        switch (c) {
        case '&':
            out.append("&amp;");
            break;
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        case '"':
            out.append("&quot;");
            break;
        case '\'':
            out.append("&#39;");
            break;
        default:
            out.append(c);
        }
    }
}

QString LogHtmlExport::macAddress(const QString &mac6)
{
    // Only a text of exactly six characters forms an address: "1a2b3c" gives "02-7E-91-1A-2B-3C";
    // anything else gives an empty text.
    if (mac6.size() != 6)
        return {};
    const QString m = mac6.toUpper();
    return QStringLiteral("02-7E-91-%1-%2-%3").arg(m.mid(0, 2), m.mid(2, 2), m.mid(4, 2));
}

QString LogHtmlExport::defaultFileName(const lang::StringTable &texts, LogSource source, const QString &mac6)
{
    // For a DVR log the file is named after the upper-cased MAC6, followed by an underscore, the
    // log text and .htm.
    const QString owner = source == LogSource::Program ? texts.text(IdProduct) : mac6.toUpper();
    return QStringLiteral("%1_%2.htm").arg(owner, texts.text(IdLog));
}

QByteArray LogHtmlExport::head(LogSource source, qint64 count) const
{
    const auto t = [this](int id) { return m_texts.text(id); };
    const bool program = source == LogSource::Program;
    const QString kindTitle = program ? t(IdProduct) : t(source == LogSource::DvrSystem ? IdSystemLog : IdEventLog);
    QByteArray out;
    out.append(
        "<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n<title>");
    appendEscaped(out, kindTitle);
    out.append(' ');
    appendEscaped(out, program ? t(IdLog) : m_heading.mac6);
    out.append("</title>\r\n</head>\r\n<body>\r\n");

    out.append("<P><CENTER><FONT size=\"4\"><B><U>");
    appendEscaped(out, kindTitle);
    out.append(' ');
    if (program) {
        appendEscaped(out, t(IdLog));
    } else {
        appendEscaped(out, m_heading.dvrName);
        out.append(" (");
        appendEscaped(out, macAddress(m_heading.mac6));
        out.append(')');
    }
    out.append(" (");
    // The range is printed as given, without ordering its ends.
    putDate(out, m_heading.range.from);
    out.append(" - ");
    putDate(out, m_heading.range.to);
    out.append(")<BR></U></B></FONT></CENTER></P>\r\n");

    out.append("<P ALIGN=LEFT><FONT size=\"2\">");
    appendEscaped(out, m_heading.operatorId);
    out.append('(');
    appendEscaped(out, m_heading.operatorName);
    out.append("), ");
    putDate(out, m_heading.now.date());
    out.append(' ');
    putTime(out, m_heading.now.time());
    out.append(", ");
    appendEscaped(out, t(IdLogCount));
    out.append(' ');
    out.append(QByteArray::number(count));
    out.append("</FONT></P>\r\n");

    // The table is opened here but closed only by write(), after the rows.
    out.append("<table cellpadding=0 cellspacing=0 border=\"1\">\r\n<TR>\r\n");
    const auto header = [&](int width, int id, bool small = false) {
        out.append("<TD width=\"");
        out.append(QByteArray::number(width));
        out.append("\" ALIGN=CENTER VALIGN=MIDDLE BGCOLOR=\"#808080\">");
        if (small)
            out.append("<FONT size=\"2\">");
        appendEscaped(out, t(id));
        if (small)
            out.append("</FONT>");
        out.append("</TD>\r\n");
    };
    header(80, IdStatus);
    header(100, IdDate);
    header(100, IdTime);
    // These seven headings line up with the seven cells that appendRow() writes after status, date
    // and time for a program-log row.
    if (program) {
        header(100, IdUserId);
        header(100, IdDvr);
        header(180, IdLog);
        header(250, IdRemark);
        header(120, IdUserName);
        header(150, IdAddress, true);
        header(150, IdMac);
    } else {
        header(180, IdLog);
    }
    out.append("</TR>\r\n");
    return out;
}

void LogHtmlExport::appendRow(QByteArray &out, LogSource source, const store::Statement &st) const
{
    const bool program = source == LogSource::Program;
    // Program rows take the level from the type text in column 3, system rows from column 0
    // shifted down twelve bits (0x3105 gives 3), and event rows stay at 1.
    int level = 1;
    if (program)
        level = programLevel(st.text(3));
    else if (source == LogSource::DvrSystem)
        level = static_cast<int>(st.integer(0) >> 12);
    const char *colour = colourOf(level);
    const auto centred = [&](auto fill) {
        out.append("<TD ALIGN=CENTER><P><FONT size=\"2\" ");
        out.append(colour);
        out.append('>');
        fill();
        out.append("</FONT></P></TD>\r\n");
    };
    const auto left = [&](const QString &text, bool spaceWhenEmpty) {
        out.append("<TD ALIGN=LEFT><P><FONT size=\"2\" ");
        out.append(colour);
        out.append('>');
        if (text.isEmpty() && spaceWhenEmpty)
            out.append("&nbsp;");
        else
            appendEscaped(out, text);
        out.append("</FONT></P></TD>\r\n");
    };
    // Date and time sit in adjacent columns: 0 and 1 for the program log, 3 and 4 for a DVR log.
    const int dateColumn = program ? 0 : 3;
    out.append("<TR>\r\n");
    centred([&] { appendEscaped(out, m_texts.text(levelTextId(level))); });
    centred([&] { putStoredDate(out, st.text(dateColumn)); });
    centred([&] { putStoredTime(out, st.text(dateColumn + 1)); });
    if (program) {
        // Cells are emitted in heading order, not column order; only the address cell and a DVR
        // row's text cell get a non-breaking space when empty.
        for (const int column : { 4, 6, 9, 10, 5, 7 })
            left(st.text(column), false);
        left(macAddress(st.text(8)), true);
    } else {
        left(st.text(6), true);
    }
    out.append("</TR>\r\n");
}

LogExportResult LogHtmlExport::write(
    LogQuery &query, const QString &path, const std::atomic<bool> *stop, const Progress &progress) const
{
    LogExportResult result;
    QFile file(path);
    // When the file cannot be opened, the result goes back with its defaults and created not set.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return result;
    result.created = true;
    const LogSource source = query.source();
    const qint64 count = query.count();
    QByteArray out = head(source, count);
    const auto flush = [&] {
        if (!out.isEmpty() && file.write(out) != out.size())
            result.writeFailed = true;
        out.clear();
    };
    int percent = -1;
    const auto report = [&](int p) {
        if (p != percent && progress)
            progress(p);
        percent = p;
    };
    report(0);
    bool stopped = false;
    // Each pass reads from the number of rows written so far; a read that fails or adds no row
    // ends the loop, so a query returning fewer rows than count() cannot loop forever.
    for (qint64 first = 0; first < count && !stopped && !result.writeFailed;) {
        const qint64 before = result.rowsWritten;
        const bool ok = query.read(first, Batch, [&](const store::Statement &st) {
            if (stopped || result.writeFailed)
                return;
            appendRow(out, source, st);
            ++result.rowsWritten;
            // count is at least 1 inside the loop; with 3 rows the reports are 0, 33, 66 and 100.
            report(static_cast<int>(result.rowsWritten * 100 / count));
            if (out.size() >= FlushSize)
                flush();
            // The stop flag is checked only after the row has been appended, so the row being
            // written always finishes.
            if (stop && stop->load(std::memory_order_relaxed))
                stopped = true;
        });
        if (!ok || result.rowsWritten == before) {
            result.writeFailed = !ok;
            break;
        }
        first = result.rowsWritten;
    }
    // The closing text goes out in every case, so the file is a whole page.
    out.append("</table>\r\n</body>\r\n</html>\r\n");
    const bool failedBefore = result.writeFailed;
    flush();
    if (!file.flush())
        result.writeFailed = true;
    // Aborted means rows are missing and a stop was seen, either within a batch or afterwards;
    // complete needs every counted row, including the case of zero rows, and no failed write.
    result.aborted = result.rowsWritten < count && (stopped || (stop && stop->load()));
    result.complete = result.rowsWritten == count && !result.writeFailed && !failedBefore;
    if (result.complete)
        report(100);
    return result;
}

} // namespace kestrel::logs
