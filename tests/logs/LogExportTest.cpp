// The HTML export on real databases: each kind against its expected document, texts from a DVR
// or an operator that try to change the page, an empty result, a file that cannot be created,
// and exports stopped half-way (by the flag and through the worker job) that still parse as a
// whole page, checked with Python's HTML parser.
#include "LogRowsFixture.h"

#include "lang/StringTable.h"
#include "logs/LogExportJob.h"
#include "logs/LogHtmlExport.h"
#include "logs/LogQuery.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace kestrel::logs::test {
namespace {

using dvr::LogKind;

// Three days in a row: the heading's range spans the first to the third, and the rows are spread
// over all three so that the document shows each date as stored.
const QDate D1(2026, 3, 1), D2(2026, 3, 2), D3(2026, 3, 3);

/// Text with "\n" line ends, as the file has them ("\r\n").
QByteArray crlf(const char *text)
{
    // Every expected document is written with plain newlines inside a raw string; this turns each
    // into the carriage-return pair the export writes, so byte-for-byte comparison works.
    return QByteArray(text).replace("\n", "\r\n");
}

class LogExportTest : public LogRowsFixture
{
protected:
    // The heading carries the fixture's mac, the DVR name (replaceable so a test can pass a
    // hostile one), the date range, the operator's id and name, and the time the export was made;
    // the expected documents show these as "id(name), time".
    LogExportHeading heading(QString dvrName = QStringLiteral("Gate"))
    {
        return { mac, std::move(dvrName), DateRange { D1, D3 }, QStringLiteral("admin"),
            QStringLiteral("Administrator"), QDateTime(QDate(2026, 12, 12), QTime(10, 0, 5)) };
    }
    // Every call writes the same out.htm, so each export replaces the last and
    // parsed(path("out.htm")) always reads the newest one. The result is handed back only when
    // asked for. If the file cannot be opened, the expectation fails and an empty array comes
    // back, which then differs from any wanted document.
    QByteArray exported(LogQuery &q, const LogExportHeading &h, LogExportResult *result = nullptr)
    {
        const QString out = path("out.htm");
        const LogExportResult r = LogHtmlExport(texts, h).write(q, out);
        if (result)
            *result = r;
        QFile f(out);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    /// What Python's HTML parser makes of a file.
    QJsonObject parsed(const QString &file)
    {
        // Runs the HTML check script under python3 and reads its output as JSON. The tests use its
        // keys "balanced", "tags" (counts per tag name), "rows" (cell texts per table row),
        // "text", "endsWithHtml" and "open". A nonzero exit prints the script's stderr so a
        // failure shows why.
        QProcess p;
        p.start(QStringLiteral("python3"), { QStringLiteral(KESTREL_HTML_CHECK), file });
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    }
    // Supplies the fixed texts the expected documents show, such as the log titles, the column
    // names and the status words.
    lang::StringTable texts;
};

// The status column follows the first value given to dvrRow in these rows: 0x1000 shows Normal,
// 0x2000 Warning, 0x3000 Error, 0x4000 Critical, while 0x5000 and 0x0000 both fall back to Normal.
// Each row's four cells share that status's colour.
TEST_F(LogExportTest, SystemLogDocument)
{
    fillDvr(LogKind::System,
        { dvrRow(0x1000, 0x100, D1, QTime(10, 0, 0), 5, QStringLiteral("Power on")),
            dvrRow(0x2000, 0x200, D1, QTime(10, 0, 1), 0, QStringLiteral("Disk warm")),
            dvrRow(0x3000, 0x300, D2, QTime(11, 12, 13), 0, QStringLiteral(" ")),
            dvrRow(0x4000, 0x100, D2, QTime(23, 59, 59), 0, QStringLiteral("Fan")),
            dvrRow(0x5000, 0x100, D3, QTime(0, 0, 0), 0, QStringLiteral("odd")),
            dvrRow(0x0000, 0x100, D3, QTime(0, 0, 1), 0, QStringLiteral("zero")) });
    {
        // An entry with no text at all.
        store::Database db = files.openDvrLog(mac);
        // 12288 is 0x3000, the third row: its text becomes empty rather than a space, and the
        // expected document shows &nbsp; in its Log cell, so a cell is never left without content
        // in the last column.
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE SYSTEM_LOG SET DATA = '' WHERE LEVEL = 12288")).ok());
    }
    // An empty filter selects every row, so the count in the heading line is 6 and the rows appear
    // in date and time order.
    auto q = LogQuery::dvrLog(files, mac, LogKind::System, {});
    const QByteArray want = crlf(R"(<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=utf-8">
<title>System Log 0A1B2C</title>
</head>
<body>
<P><CENTER><FONT size="4"><B><U>System Log Gate (02-7E-91-0A-1B-2C) (2026-03-01 - 2026-03-03)<BR></U></B></FONT></CENTER></P>
<P ALIGN=LEFT><FONT size="2">admin(Administrator), 2026-12-12 10:00:05, Log Count :  6</FONT></P>
<table cellpadding=0 cellspacing=0 border="1">
<TR>
<TD width="80" ALIGN=CENTER VALIGN=MIDDLE BGCOLOR="#808080">Status</TD>
<TD width="100" ALIGN=CENTER VALIGN=MIDDLE BGCOLOR="#808080">Date</TD>
<TD width="100" ALIGN=CENTER VALIGN=MIDDLE BGCOLOR="#808080">Time</TD>
<TD width="180" ALIGN=CENTER VALIGN=MIDDLE BGCOLOR="#808080">Log</TD>
</TR>
<TR>
<TD ALIGN=CENTER><P><FONT size="2" color="#000000">Normal</FONT></P></TD>
<TD ALIGN=CENTER><P><FONT size="2" color="#000000">2026-03-01</FONT></P></TD>
<TD ALIGN=CENTER><P><FONT size="2" color="#000000">10:00:00</FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#000000">Power on</FONT></P></TD>
</TR>
<TR>
<TD ALIGN=CENTER><P><FONT size="2" color="#000080">Warning</FONT></P></TD>
<TD ALIGN=CENTER><P><FONT size="2" color="#000080">2026-03-01</FONT></P></TD>
<TD ALIGN=CENTER><P><FONT size="2" color="#000080">10:00:01</FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#000080">Disk warm</FONT></P></TD>
</TR>
<TR>
<TD ALIGN=CENTER><P><FONT size="2" color="#FF0000">Error</FONT></P></TD>
<TD ALIGN=CENTER><P><FONT size="2" color="#FF0000">2026-03-02</FONT></P></TD>
<TD ALIGN=CENTER><P><FONT size="2" color="#FF0000">11:12:13</FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#FF0000">&nbsp;</FONT></P></TD>
</TR>
<TR>
<TD ALIGN=CENTER><P><FONT size="2" color="#800000">Critical</FONT></P></TD>
<TD ALIGN=CENTER><P><FONT size="2" color="#800000">2026-03-02</FONT></P></TD>
<TD ALIGN=CENTER><P><FONT size="2" color="#800000">23:59:59</FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#800000">Fan</FONT></P></TD>
</TR>
<TR>
<TD ALIGN=CENTER><P><FONT size="2" color="#000000">Normal</FONT></P></TD>
<TD ALIGN=CENTER><P><FONT size="2" color="#000000">2026-03-03</FONT></P></TD>
<TD ALIGN=CENTER><P><FONT size="2" color="#000000">00:00:00</FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#000000">odd</FONT></P></TD>
</TR>
<TR>
<TD ALIGN=CENTER><P><FONT size="2" color="#000000">Normal</FONT></P></TD>
<TD ALIGN=CENTER><P><FONT size="2" color="#000000">2026-03-03</FONT></P></TD>
<TD ALIGN=CENTER><P><FONT size="2" color="#000000">00:00:01</FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#000000">zero</FONT></P></TD>
</TR>
</table>
</body>
</html>
)");
    // created, complete and rowsWritten must all agree with the document; rowsWritten equals the
    // number of data rows, not counting the header.
    LogExportResult r;
    EXPECT_EQ(exported(*q, heading(), &r).toStdString(), want.toStdString());
    EXPECT_TRUE(r.created);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.rowsWritten, 6);
}

TEST_F(LogExportTest, EventLogRowsAreAlwaysNormal)
{
    // Two different event codes, yet both rows come out Normal in black: the event log has no
    // severity, so its status column never varies.
    fillDvr(LogKind::Event,
        { dvrRow(0x400, 0x1401, D2, QTime(8, 1, 2), 0, QStringLiteral("Motion 3")),
            dvrRow(0x400, 0x1404, D2, QTime(8, 1, 3), 0, QStringLiteral("Camera loss")) });
    auto q = LogQuery::dvrLog(files, mac, LogKind::Event, {});
    const QByteArray want = crlf(R"(<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=utf-8">
<title>Event Log 0A1B2C</title>
</head>
<body>
<P><CENTER><FONT size="4"><B><U>Event Log Gate (02-7E-91-0A-1B-2C) (2026-03-01 - 2026-03-03)<BR></U></B></FONT></CENTER></P>
<P ALIGN=LEFT><FONT size="2">admin(Administrator), 2026-12-12 10:00:05, Log Count :  2</FONT></P>
<table cellpadding=0 cellspacing=0 border="1">
<TR>
<TD width="80" ALIGN=CENTER VALIGN=MIDDLE BGCOLOR="#808080">Status</TD>
<TD width="100" ALIGN=CENTER VALIGN=MIDDLE BGCOLOR="#808080">Date</TD>
<TD width="100" ALIGN=CENTER VALIGN=MIDDLE BGCOLOR="#808080">Time</TD>
<TD width="180" ALIGN=CENTER VALIGN=MIDDLE BGCOLOR="#808080">Log</TD>
</TR>
<TR>
<TD ALIGN=CENTER><P><FONT size="2" color="#000000">Normal</FONT></P></TD>
<TD ALIGN=CENTER><P><FONT size="2" color="#000000">2026-03-02</FONT></P></TD>
<TD ALIGN=CENTER><P><FONT size="2" color="#000000">08:01:02</FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#000000">Motion 3</FONT></P></TD>
</TR>
<TR>
<TD ALIGN=CENTER><P><FONT size="2" color="#000000">Normal</FONT></P></TD>
<TD ALIGN=CENTER><P><FONT size="2" color="#000000">2026-03-02</FONT></P></TD>
<TD ALIGN=CENTER><P><FONT size="2" color="#000000">08:01:03</FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#000000">Camera loss</FONT></P></TD>
</TR>
</table>
</body>
</html>
)");
    EXPECT_EQ(exported(*q, heading()).toStdString(), want.toStdString());
}

// Program log rows carry ten columns. Only the last one, MAC Address, shows &nbsp; when it is
// empty; the other empty cells stay empty, as the start and Update rows show.
TEST_F(LogExportTest, ProgramLogDocument)
{
    store::ProgramLogRow login
        = programRow(QStringLiteral("NR_I____"), D1, QTime(7, 0, 0), 10, QStringLiteral("DVR login"));
    login.id = QStringLiteral("op1");
    login.name = QStringLiteral("Operator One");
    login.dvr = QStringLiteral("Gate");
    login.ip = QStringLiteral("10.0.0.5");
    // A six-character mac is shown as a full dashed address in upper case, built by macAddress,
    // the same function checked at the end of this file.
    login.mac = QStringLiteral("0a1b2c");
    store::ProgramLogRow start = programRow(QStringLiteral("ND_I____"), D1, QTime(7, 0, 0), 5, QStringLiteral("start"));
    store::ProgramLogRow conf
        = programRow(QStringLiteral("CD____J_"), D2, QTime(9, 30, 0), 1, QStringLiteral("Update"));
    conf.remark = QStringLiteral("user7");
    // The login row is filled first, yet start comes first in the document: both have the same
    // date and time, and start's fourth argument (5) is lower than login's (10).
    fillProgram({ login, start, conf });
    auto q = LogQuery::programLog(files, {});
    LogExportHeading h = heading();
    // The program log title and file name come from the string table, not from a DVR, so the title
    // carries no mac.
    const QByteArray want = crlf(R"(<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=utf-8">
<title>KestrelPRO2 Log</title>
</head>
<body>
<P><CENTER><FONT size="4"><B><U>KestrelPRO2 Log (2026-03-01 - 2026-03-03)<BR></U></B></FONT></CENTER></P>
<P ALIGN=LEFT><FONT size="2">admin(Administrator), 2026-12-12 10:00:05, Log Count :  3</FONT></P>
<table cellpadding=0 cellspacing=0 border="1">
<TR>
<TD width="80" ALIGN=CENTER VALIGN=MIDDLE BGCOLOR="#808080">Status</TD>
<TD width="100" ALIGN=CENTER VALIGN=MIDDLE BGCOLOR="#808080">Date</TD>
<TD width="100" ALIGN=CENTER VALIGN=MIDDLE BGCOLOR="#808080">Time</TD>
<TD width="100" ALIGN=CENTER VALIGN=MIDDLE BGCOLOR="#808080">User ID</TD>
<TD width="100" ALIGN=CENTER VALIGN=MIDDLE BGCOLOR="#808080">DVR</TD>
<TD width="180" ALIGN=CENTER VALIGN=MIDDLE BGCOLOR="#808080">Log</TD>
<TD width="250" ALIGN=CENTER VALIGN=MIDDLE BGCOLOR="#808080">Remark</TD>
<TD width="120" ALIGN=CENTER VALIGN=MIDDLE BGCOLOR="#808080">User Name</TD>
<TD width="150" ALIGN=CENTER VALIGN=MIDDLE BGCOLOR="#808080"><FONT size="2">IP Address/Host Name</FONT></TD>
<TD width="150" ALIGN=CENTER VALIGN=MIDDLE BGCOLOR="#808080">MAC Address</TD>
</TR>
<TR>
<TD ALIGN=CENTER><P><FONT size="2" color="#000000">Normal</FONT></P></TD>
<TD ALIGN=CENTER><P><FONT size="2" color="#000000">2026-03-01</FONT></P></TD>
<TD ALIGN=CENTER><P><FONT size="2" color="#000000">07:00:00</FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#000000"></FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#000000"></FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#000000">start</FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#000000"></FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#000000"></FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#000000"></FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#000000">&nbsp;</FONT></P></TD>
</TR>
<TR>
<TD ALIGN=CENTER><P><FONT size="2" color="#000000">Normal</FONT></P></TD>
<TD ALIGN=CENTER><P><FONT size="2" color="#000000">2026-03-01</FONT></P></TD>
<TD ALIGN=CENTER><P><FONT size="2" color="#000000">07:00:00</FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#000000">op1</FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#000000">Gate</FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#000000">DVR login</FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#000000"></FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#000000">Operator One</FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#000000">10.0.0.5</FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#000000">02-7E-91-0A-1B-2C</FONT></P></TD>
</TR>
<TR>
<TD ALIGN=CENTER><P><FONT size="2" color="#800000">Critical</FONT></P></TD>
<TD ALIGN=CENTER><P><FONT size="2" color="#800000">2026-03-02</FONT></P></TD>
<TD ALIGN=CENTER><P><FONT size="2" color="#800000">09:30:00</FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#800000"></FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#800000"></FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#800000">Update</FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#800000">user7</FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#800000"></FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#800000"></FONT></P></TD>
<TD ALIGN=LEFT><P><FONT size="2" color="#800000">&nbsp;</FONT></P></TD>
</TR>
</table>
</body>
</html>
)");
    EXPECT_EQ(exported(*q, h).toStdString(), want.toStdString());
}

// The status is taken from the first letter of the type text, and the colour follows it. An
// underscore or an empty type gives Normal.
TEST_F(LogExportTest, ProgramLogLevelIsTheFirstSeverityLetterAndNormalWithoutOne)
{
    const struct
    {
        const char *type;
        const char *status;
        const char *colour;
    } cases[] = {
        { "NR_I____", "Normal", "#000000" },
        { "WR__F___", "Warning", "#000080" },
        { "EL__M___", "Error", "#FF0000" },
        { "CD____J_", "Critical", "#800000" },
        { "________", "Normal", "#000000" },
        { "", "Normal", "#000000" },
    };
    std::vector<store::ProgramLogRow> rows;
    // Each row gets a rising fourth argument, so rows with the same date and time keep the order
    // of the cases array in the export.
    std::uint32_t tick = 1;
    for (const auto &c : cases)
        rows.push_back(programRow(QString::fromLatin1(c.type), D1, QTime(1, 0), tick++, QStringLiteral("x")));
    fillProgram(rows);
    auto q = LogQuery::programLog(files, {});
    const QByteArray doc = exported(*q, heading());
    // The search starts after the header row's end so that the header's Status cell is never
    // matched. Each status cell must then appear after the one found before it: indexOf returns -1
    // when a cell is missing, which fails ASSERT_GT, and moving at to next + 1 means two identical
    // cells (Normal appears three times) must be two separate rows.
    qsizetype at = doc.indexOf("</TR>"); // after the header row
    for (const auto &c : cases) {
        const QByteArray cell = QByteArray("<TD ALIGN=CENTER><P><FONT size=\"2\" color=\"") + c.colour + "\">"
            + c.status + "</FONT></P></TD>";
        const qsizetype next = doc.indexOf(cell, at);
        ASSERT_GT(next, at) << c.type;
        at = next + 1;
    }
}

// Texts from DVRs, operators and the heading are escaped, so that Python's parser gets them back
// exactly as written and the page gains no tags and keeps a single table.
TEST_F(LogExportTest, HostileTextsAreShownAsWrittenAndChangeNothing)
{
    const QString hostileName = QStringLiteral("<b>\"Gate\" & 'Co'</b>");
    const QString hostileData = QStringLiteral("</TD></TR></table><script>alert(1)</script>&amp;");
    fillDvr(LogKind::Event,
        { dvrRow(0x400, 0x1401, D1, QTime(1, 2, 3), 0, hostileData),
            dvrRow(0x400, 0x1401, D1, QTime(1, 2, 4), 0, QStringLiteral("Grüße \"ok\" <")) });
    store::ProgramLogRow p = programRow(QStringLiteral("NR_I____"), D1, QTime(1, 0), 1, QStringLiteral("<i>desc</i>"));
    p.id = QStringLiteral("a&b");
    p.name = QStringLiteral("\"quoted\"");
    p.dvr = hostileName;
    p.remark = QStringLiteral("it's <remark>");
    p.ip = QStringLiteral("<ip>");
    p.mac = QStringLiteral("<>&\"'x");
    fillProgram({ p });
    LogExportHeading h = heading(hostileName);
    // The operator name tries to close the heading's FONT and open an h1; escaped, it stays text,
    // and the check at the end of the event export finds it whole.
    h.operatorName = QStringLiteral("</FONT><h1>x</h1>");

    auto events = LogQuery::dvrLog(files, mac, LogKind::Event, {});
    exported(*events, h);
    QJsonObject page = parsed(path("out.htm"));
    EXPECT_TRUE(page[QStringLiteral("balanced")].toBool());
    const QJsonObject tags = page[QStringLiteral("tags")].toObject();
    EXPECT_FALSE(tags.contains(QStringLiteral("script")));
    EXPECT_FALSE(tags.contains(QStringLiteral("h1")));
    // The heading's own <B> is the only b element allowed; the bold tags inside the hostile DVR
    // name must stay text.
    EXPECT_FALSE(tags.contains(QStringLiteral("b")) && tags[QStringLiteral("b")].toInt() != 1); // the heading's own <B>
    EXPECT_EQ(tags[QStringLiteral("table")].toInt(), 1);
    const QJsonArray rows = page[QStringLiteral("rows")].toArray();
    ASSERT_EQ(rows.size(), 3); // header + 2
    // The literal "&amp;" at the end of hostileData comes back as those five characters, so the
    // export escapes an ampersand even when it already looks like an entity.
    EXPECT_EQ(rows[1].toArray()[3].toString(), hostileData);
    EXPECT_EQ(rows[2].toArray()[3].toString(), QStringLiteral("Grüße \"ok\" <"));
    // The parser's text pieces are joined with '|' only so that contains() can search them in one
    // go; the separator is never looked for.
    const QString text = page[QStringLiteral("text")].toVariant().toStringList().join(QLatin1Char('|'));
    EXPECT_TRUE(text.contains(hostileName)) << text.toStdString();
    EXPECT_TRUE(text.contains(h.operatorName)) << text.toStdString();

    auto program = LogQuery::programLog(files, {});
    exported(*program, h);
    page = parsed(path("out.htm"));
    EXPECT_TRUE(page[QStringLiteral("balanced")].toBool());
    const QJsonArray prow = page[QStringLiteral("rows")].toArray()[1].toArray();
    ASSERT_EQ(prow.size(), 10);
    EXPECT_EQ(prow[3].toString(), p.id);
    EXPECT_EQ(prow[4].toString(), p.dvr);
    EXPECT_EQ(prow[5].toString(), p.desc);
    EXPECT_EQ(prow[6].toString(), p.remark);
    EXPECT_EQ(prow[7].toString(), p.name);
    EXPECT_EQ(prow[8].toString(), p.ip);
    // The mac column applies the dashed form to any six characters, escaped, split into pairs and
    // upper-cased, which is why the lower-case x shows as X.
    EXPECT_EQ(prow[9].toString(), QStringLiteral("02-7E-91-<>-&\"-'X"));
}

// A date or time text with the expected shape is cut down to its date part or time part. Anything
// else is shown whole as stored, escaped, so a near-miss such as '<' inside the date keeps its
// time part too.
TEST_F(LogExportTest, HostileDatesAndTimesAreShownAsStoredAndChangeNothing)
{
    // Dates and times are texts in the database: one written by another program, or edited, can
    // hold anything, including the shape the export copies straight into the page.
    const struct
    {
        const char *date;
        const char *time;
        const char *shownDate;
        const char *shownTime;
    } cases[] = {
        { "<b>1-<i-x</i></b>00", "1899-12-30 10:00:00", "<b>1-<i-x</i></b>00", "10:00:00" },
        { "2026-03-01 00:00:00", "1899-12-30 <b:x<:i>", "2026-03-01", "1899-12-30 <b:x<:i>" },
        { "2026-<3-01 00:00:00", "1899-12-30 &lt:&#:;", "2026-<3-01 00:00:00", "1899-12-30 &lt:&#:;" },
        { "2026-03-01\" onload=\"", "1899-12-30 </td><script>x:y:z", "2026-03-01\" onload=\"",
            "1899-12-30 </td><script>x:y:z" },
        { "2026-03-01 00:00:00", "1899-12-30 07:08:09", "2026-03-01", "07:08:09" },
    };
    fillDvr(LogKind::System, { dvrRow(0x1000, 0x100, D1, QTime(10, 0, 0), 0, QStringLiteral("Power on")) });
    fillProgram({ programRow(QStringLiteral("NR_I____"), D1, QTime(7, 0, 0), 1, QStringLiteral("start")) });
    // Doubles single quotes so that each case text can go inside a quoted SQL literal; the fourth
    // case's date relies on this for its double quotes and its onload text.
    const auto sqlText = [](const char *text) { return QString::fromUtf8(text).replace(u'\'', QStringLiteral("''")); };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.date) + " | " + c.time);
        const QString set
            = QStringLiteral("SET LOG_DATE = '%1', LOG_TIME = '%2'").arg(sqlText(c.date), sqlText(c.time));
        // Neither UPDATE has a WHERE clause, so the one row in each table takes the case's texts,
        // and each case replaces the one before it.
        ASSERT_TRUE(files.openDvrLog(mac).exec(QStringLiteral("UPDATE SYSTEM_LOG ") + set).ok());
        ASSERT_TRUE(files.openProgramLog().exec(QStringLiteral("UPDATE KESTREL_LOG ") + set).ok());
        for (const bool program : { false, true }) {
            auto q = program ? LogQuery::programLog(files, {}) : LogQuery::dvrLog(files, mac, LogKind::System, {});
            exported(*q, heading());
            const QJsonObject page = parsed(path("out.htm"));
            EXPECT_TRUE(page[QStringLiteral("balanced")].toBool()) << program;
            const QJsonObject tags = page[QStringLiteral("tags")].toObject();
            // Any tag name outside the export's own set means a stored date or time got into the
            // markup.
            for (const QString &tag : tags.keys()) {
                static const QStringList own = { QStringLiteral("html"), QStringLiteral("head"), QStringLiteral("meta"),
                    QStringLiteral("title"), QStringLiteral("body"), QStringLiteral("p"), QStringLiteral("center"),
                    QStringLiteral("font"), QStringLiteral("b"), QStringLiteral("u"), QStringLiteral("br"),
                    QStringLiteral("table"), QStringLiteral("tr"), QStringLiteral("td") };
                EXPECT_TRUE(own.contains(tag)) << "the page gained <" << tag.toStdString() << "> " << program;
            }
            // Exactly one b element, the heading's, so no <b> from a hostile date or time was
            // parsed as a tag.
            EXPECT_EQ(tags[QStringLiteral("b")].toInt(), 1) << program; // the heading's own
            const QJsonArray rows = page[QStringLiteral("rows")].toArray();
            ASSERT_EQ(rows.size(), 2) << program;
            const QJsonArray row = rows[1].toArray();
            // Four cells for a DVR log row and ten for a program log row, with date and time
            // always at indexes 1 and 2.
            ASSERT_EQ(row.size(), program ? 10 : 4);
            EXPECT_EQ(row[1].toString().toStdString(), c.shownDate) << program;
            EXPECT_EQ(row[2].toString().toStdString(), c.shownTime) << program;
        }
    }
}

// With no rows the page is still whole: the heading count reads 0 and the table closes right after
// its header row.
TEST_F(LogExportTest, AnEmptyResultIsAWholePageWithCountZero)
{
    auto q = LogQuery::dvrLog(files, mac, LogKind::System, {});
    LogExportResult r;
    const QByteArray doc = exported(*q, heading(), &r);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.rowsWritten, 0);
    EXPECT_TRUE(doc.contains("Log Count :  0</FONT>"));
    EXPECT_TRUE(doc.endsWith("</TR>\r\n</table>\r\n</body>\r\n</html>\r\n"));
    const QJsonObject page = parsed(path("out.htm"));
    EXPECT_TRUE(page[QStringLiteral("balanced")].toBool());
    // One parsed row, the header.
    EXPECT_EQ(page[QStringLiteral("rows")].toArray().size(), 1);
}

// The parent directory does not exist, so opening fails: created and complete are both false and
// no file is left behind.
TEST_F(LogExportTest, AFileThatCannotBeCreatedWritesNothing)
{
    auto q = LogQuery::dvrLog(files, mac, LogKind::System, {});
    const QString out = path("no/such/dir/out.htm");
    const LogExportResult r = LogHtmlExport(texts, heading()).write(*q, out);
    EXPECT_FALSE(r.created);
    EXPECT_FALSE(r.complete);
    EXPECT_FALSE(QFile::exists(out));
}

// With 20000 rows the progress callback is called many times before the end. It sets the stop flag
// once it reports 30 or more, and the write sees the flag partway through.
TEST_F(LogExportTest, AStoppedExportIsAWholePageWithTheRowsWrittenSoFar)
{
    std::vector<store::DvrLogRow> rows;
    for (int i = 0; i < 20000; ++i)
        rows.push_back(dvrRow(0x1000, 0x100, D1, QTime(0, 0).addSecs(i), 0, QStringLiteral("row %1 <&>").arg(i)));
    fillDvr(LogKind::System, rows);
    auto q = LogQuery::dvrLog(files, mac, LogKind::System, {});
    std::atomic<bool> stop { false };
    std::vector<int> seen;
    const LogExportResult r = LogHtmlExport(texts, heading()).write(*q, path("out.htm"), &stop, [&](int p) {
        seen.push_back(p);
        if (p >= 30)
            stop = true;
    });
    EXPECT_TRUE(r.aborted);
    EXPECT_FALSE(r.complete);
    EXPECT_GT(r.rowsWritten, 0);
    EXPECT_LT(r.rowsWritten, 20000);
    // Progress never goes down, even though the writing is cut short.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // A stopped export still closes its table, body and html, so the parser finds everything
    // balanced; "open" lists whatever was left unclosed, to help read a failure.
    const QJsonObject page = parsed(path("out.htm"));
    EXPECT_TRUE(page[QStringLiteral("balanced")].toBool())
        << QJsonDocument(page[QStringLiteral("open")].toArray()).toJson().toStdString();
    EXPECT_TRUE(page[QStringLiteral("endsWithHtml")].toBool());
    const QJsonArray parsedRows = page[QStringLiteral("rows")].toArray();
    // Parsed rows are the rows written plus the header. The last one's text is row rowsWritten -
    // 1, so the rows written are the first ones in query order, and none is missing or cut.
    ASSERT_EQ(parsedRows.size(), r.rowsWritten + 1);
    EXPECT_EQ(parsedRows.last().toArray()[3].toString(),
        QStringLiteral("row %1 <&>").arg(r.rowsWritten - 1)); // the rows so far, in order
}

// Three LogExportJob lifetimes: run to the end, aborted before start, and destroyed while running.
// The query factory is called by the job, so each job opens its own LogQuery.
TEST_F(LogExportTest, TheWorkerJobReportsProgressAndCanBeAborted)
{
    std::vector<store::DvrLogRow> rows;
    for (int i = 0; i < 3000; ++i)
        rows.push_back(dvrRow(0x2000, 0x200, D2, QTime(0, 0).addSecs(i), 0, QStringLiteral("r%1").arg(i)));
    fillDvr(LogKind::System, rows);
    const auto open = [this] { return LogQuery::dvrLog(files, mac, LogKind::System, {}); };
    {
        LogExportJob job(LogHtmlExport(texts, heading()), open, path("full.htm"));
        std::vector<int> progress;
        std::optional<LogExportResult> done;
        QObject::connect(&job, &LogExportJob::progress, &job, [&](int p) { progress.push_back(p); });
        QObject::connect(&job, &LogExportJob::finished, &job, [&](const LogExportResult &r) { done = r; });
        job.start();
        ASSERT_TRUE(kestrel::test::waitFor([&] { return done.has_value(); }));
        EXPECT_TRUE(done->complete);
        EXPECT_EQ(done->rowsWritten, 3000);
        ASSERT_FALSE(progress.empty());
        // The last progress report is 100 once all 3000 rows are written.
        EXPECT_EQ(progress.back(), 100);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    }
    {
        // Aborted before it starts writing rows: the page is whole and holds no row or some rows.
        LogExportJob job(LogHtmlExport(texts, heading()), open, path("aborted.htm"));
        std::optional<LogExportResult> done;
        QObject::connect(&job, &LogExportJob::finished, &job, [&](const LogExportResult &r) { done = r; });
        // abort() is called before start(), so the flag is already set when the worker begins; at
        // most one row gets out before it is checked.
        job.abort();
        job.start();
        ASSERT_TRUE(kestrel::test::waitFor([&] { return done.has_value(); }));
        EXPECT_TRUE(done->aborted);
        EXPECT_LE(done->rowsWritten, 1);
        EXPECT_TRUE(parsed(path("aborted.htm"))[QStringLiteral("balanced")].toBool());
    }
    {
        // Destroyed while running: the worker is stopped and joined, the file is a whole page.
        auto job = std::make_unique<LogExportJob>(LogHtmlExport(texts, heading()), open, path("dropped.htm"));
        job->start();
        // Destroying the job while it runs must stop and join its worker before the file is read;
        // the file it leaves still parses as a balanced page.
        job.reset();
        EXPECT_TRUE(parsed(path("dropped.htm"))[QStringLiteral("balanced")].toBool());
    }
}

TEST(LogHtmlExportNames, DefaultFileNamesAndMacAddresses)
{
    lang::StringTable texts;
    // The program log's default name comes from the string table, while a DVR log's name starts
    // with its mac in upper case.
    EXPECT_EQ(LogHtmlExport::defaultFileName(texts, LogSource::Program, {}), QStringLiteral("KestrelPRO2_Log.htm"));
    EXPECT_EQ(LogHtmlExport::defaultFileName(texts, LogSource::DvrEvent, QStringLiteral("1a2b3c")),
        QStringLiteral("1A2B3C_Log.htm"));
    EXPECT_EQ(LogHtmlExport::macAddress(QStringLiteral("0a1b2c")), QStringLiteral("02-7E-91-0A-1B-2C"));
    // Anything other than six characters gives an empty string rather than a partial address.
    EXPECT_EQ(LogHtmlExport::macAddress(QStringLiteral("0A1B")), QString());
}

} // namespace
} // namespace kestrel::logs::test
