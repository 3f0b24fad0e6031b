// `kestrelpro2 log show|export` end to end: a DVR's logs backed up from the simulator by
// `log backup`, then listed and exported with filters; the program log; and every refusal.
#include "LogBackupFixture.h"

#include "directory/DvrDirectory.h"
#include "lang/StringTable.h"
#include "logs/CurrentOperator.h"
#include "logs/LogCommand.h"
#include "logs/LogQuery.h"
#include "logs/ProgramLog.h"
#include "logs/ProgramLogEntry.h"
#include "support/SimulatedDvrRows.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace kestrel::logs::test {
namespace {

// Runs the show and export commands against logs backed up from one simulated DVR, and against the
// program log. SetUp prepares the databases, starts the simulator and registers the DVR. backUp
// then runs both backups and writes the DVR's MAC6 into its record; show and export find a DVR's
// log database through that MAC6. Most expected counts come from LogQuery on the same database, so
// the command is checked against the query layer, not against fixed numbers. run clears the
// buffers and builds a new context on each call.
class LogViewCommandTest : public LogBackupTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(files.prepareDvrDatabase());
        ASSERT_TRUE(files.prepareProgramLog());
        startDvrs(sim::Generation::LittleEndian, 1, 300, 500);
        directory::DvrDirectory dir(files, directory::DvrDirectory::Target::Live, texts);
        index = dir.insert(kestrel::test::simulatedDvrRows(texts, simulator->port(0))).value_or(-1);
        ASSERT_GE(index, 0);
    }
    int run(const QStringList &args)
    {
        output.clear();
        errors.clear();
        QTextStream out(&output), err(&errors);
        LogCommandContext ctx { files, texts, log, clock, testIntervals(), {} };
        return runLogCommand(args, ctx, out, err);
    }
    // SkipEmptyParts keeps a trailing newline from counting as a line.
    QStringList lines() const { return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    void backUp()
    {
        ASSERT_EQ(run({ QStringLiteral("backup"), QStringLiteral("Gate"), QStringLiteral("system") }), 0)
            << errors.toStdString();
        ASSERT_EQ(run({ QStringLiteral("backup"), QStringLiteral("Gate"), QStringLiteral("event") }), 0)
            << errors.toStdString();
        // The record learns its MAC6 at a session's login, which the command does not run.
        store::Database db = files.openDvr();
        // INDEX is quoted because it is an SQL keyword.
        store::Statement st = db.prepare(QStringLiteral("UPDATE DVR_TABLE SET DVR_MAC = ? WHERE \"INDEX\" = ?"));
        st.bind(1, mac6(0));
        // The index is bound as a 64-bit integer.
        st.bind(2, std::int64_t { index });
        ASSERT_TRUE(st.run());
    }

    lang::StringTable texts;
    CurrentOperator op;
    ProgramLog log { files, clock, op };
    int index = -1;
    QString output, errors;
};

TEST_F(LogViewCommandTest, ShowsABackedUpEventLogInTimeOrderAsJsonLines)
{
    backUp();
    std::vector<store::DvrLogRow> stored = storedRows(0, LogKind::Event);
    ASSERT_FALSE(stored.empty());
    // A stable sort, so rows with equal times keep the order they were stored in; the command must
    // keep that order too.
    std::stable_sort(stored.begin(), stored.end(), [](const store::DvrLogRow &a, const store::DvrLogRow &b) {
        return std::tuple(a.date, a.time, a.msec) < std::tuple(b.date, b.time, b.msec);
    });
    ASSERT_EQ(
        run({ QStringLiteral("show"), QStringLiteral("Gate"), QStringLiteral("event"), QStringLiteral("--json") }), 0)
        << errors.toStdString();
    const QStringList json = lines();
    // One JSON object per line and no header line, so the line count equals the row count.
    ASSERT_EQ(json.size(), static_cast<qsizetype>(stored.size()));
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const QJsonObject o = QJsonDocument::fromJson(json[static_cast<qsizetype>(i)].toUtf8()).object();
        ASSERT_EQ(o[QStringLiteral("text")].toString(), stored[i].data) << i;
        ASSERT_EQ(o[QStringLiteral("date")].toString(), stored[i].date.toString(Qt::ISODate)) << i;
        ASSERT_EQ(o[QStringLiteral("typeCode")].toInt(), stored[i].type) << i;
        ASSERT_EQ(o[QStringLiteral("level")].toString(), QStringLiteral("Normal")) << i;
    }
}

// Each case gives the same filter twice, as command words and as a DvrLogFilter built directly,
// whose fields are date range, levels, system types and event codes. Both must select the same
// number of rows. The cases show that level words ignore case, that a comma list and a repeated
// option both add to the set, and that the event words motion and sensor stand for codes 0x1401
// and 0x1402.
TEST_F(LogViewCommandTest, FiltersOfTheCommandAreThoseOfTheQueryLayer)
{
    backUp();
    const QString mac = mac6(0);
    const struct
    {
        QStringList args;
        LogKind kind;
        DvrLogFilter filter;
    } cases[] = {
        { { QStringLiteral("--level"), QStringLiteral("critical") }, LogKind::System,
            { {}, { LogLevel::Critical }, {}, {} } },
        { { QStringLiteral("--level"), QStringLiteral("Normal,warning"), QStringLiteral("--type"),
              QStringLiteral("disk") },
            LogKind::System, { {}, { LogLevel::Normal, LogLevel::Warning }, { SystemLogType::Disk }, {} } },
        { { QStringLiteral("--type"), QStringLiteral("motion"), QStringLiteral("--type"), QStringLiteral("sensor") },
            LogKind::Event, { {}, {}, {}, { 0x1401, 0x1402 } } },
    };
    for (const auto &c : cases) {
        const auto q = LogQuery::dvrLog(files, mac, c.kind, c.filter);
        ASSERT_TRUE(q->isValid());
        QStringList args { QStringLiteral("show"), QStringLiteral("Gate"),
            c.kind == LogKind::System ? QStringLiteral("system") : QStringLiteral("event"), QStringLiteral("--csv") };
        args << c.args;
        ASSERT_EQ(run(args), 0) << errors.toStdString();
        // The CSV output adds one header line to the rows.
        EXPECT_EQ(lines().size(), q->count() + 1) << args.join(QLatin1Char(' ')).toStdString(); // with the header
    }
    // A date range: one day of the log, both ends inclusive.
    const auto all = LogQuery::dvrLog(files, mac, LogKind::Event, {});
    // The last day the event log covers, used as both ends of the range.
    const QDate day = all->span()->to;
    const auto oneDay = LogQuery::dvrLog(files, mac, LogKind::Event, { DateRange { day, day }, {}, {}, {} });
    ASSERT_EQ(
        run({ QStringLiteral("show"), QStringLiteral("Gate"), QStringLiteral("event"), QStringLiteral("--from"),
            day.toString(Qt::ISODate), QStringLiteral("--to"), day.toString(Qt::ISODate), QStringLiteral("--json") }),
        0);
    EXPECT_EQ(lines().size(), oneDay->count());
    // Guards against a range that matches nothing, which would pass the count check trivially.
    EXPECT_GT(oneDay->count(), 0);
}

TEST_F(LogViewCommandTest, ExportsTheSameRowsAsAPage)
{
    backUp();
    const QString file = path("gate.htm");
    ASSERT_EQ(
        run({ QStringLiteral("export"), QStringLiteral("Gate"), QStringLiteral("system"), QStringLiteral("-o"), file }),
        0)
        << errors.toStdString();
    const auto q = LogQuery::dvrLog(files, mac6(0), LogKind::System, {});
    // The command's whole output is the one summary line.
    EXPECT_EQ(output.trimmed(), QStringLiteral("%1 rows written to %2").arg(q->count()).arg(file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray page = f.readAll();
    // One <TR> per row plus one for the header row.
    EXPECT_EQ(page.count("<TR>"), q->count() + 1);
    EXPECT_TRUE(page.contains("<title>System Log " + mac6(0).toLatin1() + "</title>"));
    EXPECT_TRUE(page.contains("System Log Gate (02-7E-91-"));
}

// With no DVR named, the command reads the program log. The two entries are written one second
// apart, so login sorts first.
TEST_F(LogViewCommandTest, ShowsTheProgramLogWhenNoDvrIsNamed)
{
    ProgramLogEntry login;
    login.type = logtype::dvrLogin();
    login.dvrName = QStringLiteral("Gate");
    login.description = QStringLiteral("DVR login");
    ProgramLogEntry error;
    error.type = logtype::backupEnded(false);
    error.description = QStringLiteral("Backup Abort");
    error.remark = QStringLiteral("D:\\x, \"y\"");
    log.WriteProgramLog(login);
    clock.advance(1);
    log.WriteProgramLog(error);
    ASSERT_EQ(run({ QStringLiteral("show") }), 0) << errors.toStdString();
    // Plain output is the two rows and a count line, 3 lines in all.
    EXPECT_EQ(lines().size(), 3);
    EXPECT_TRUE(lines()[0].contains(QStringLiteral("DVR login")));
    EXPECT_TRUE(lines()[2].startsWith(QStringLiteral("Log Count :  2")));
    ASSERT_EQ(
        run({ QStringLiteral("show"), QStringLiteral("--level"), QStringLiteral("error"), QStringLiteral("--csv") }),
        0);
    // Only the Backup Abort entry is an error: the CSV header plus one row.
    ASSERT_EQ(lines().size(), 2);
    // A field that holds a comma or a quote is wrapped in quotes and its quotes are doubled: D:\x,
    // "y" becomes "D:\x, ""y""".
    EXPECT_TRUE(lines()[1].endsWith(QStringLiteral(",Backup Abort,\"D:\\x, \"\"y\"\"\""))) << lines()[1].toStdString();
    ASSERT_EQ(run({ QStringLiteral("show"), QStringLiteral("--type"), QStringLiteral("login,remote") }), 0);
    EXPECT_EQ(lines().size(), 3); // both are remote (R)
    // Only the login entry matches login alone: one row plus the count line. login,remote matched
    // both rows, so a row that matches any word in a list is shown.
    ASSERT_EQ(run({ QStringLiteral("show"), QStringLiteral("--type"), QStringLiteral("login") }), 0);
    EXPECT_EQ(lines().size(), 2);
}

// Exit 2 is a refusal of the words themselves: an unknown level, a system-log type on the program
// log, a day that does not exist, a range that ends before it starts, a level on the event log, a
// DVR without a log kind, an unknown DVR, an option without its value or an unknown option, export
// without -o, -o on show, and --json on export. Exit 1 is a failure while running. Every case must
// write something to errors.
TEST_F(LogViewCommandTest, RefusesWhatItCannotDo)
{
    const struct
    {
        QStringList args;
        int exit;
    } cases[] = {
        { { QStringLiteral("show"), QStringLiteral("--level"), QStringLiteral("loud") }, 2 },
        { { QStringLiteral("show"), QStringLiteral("--type"), QStringLiteral("disk") }, 2 }, // a system-log word
        { { QStringLiteral("show"), QStringLiteral("--from"), QStringLiteral("2026-02-30") }, 2 },
        { { QStringLiteral("show"), QStringLiteral("--from"), QStringLiteral("2026-03-02"), QStringLiteral("--to"),
              QStringLiteral("2026-03-01") },
            2 },
        { { QStringLiteral("show"), QStringLiteral("Gate"), QStringLiteral("event"), QStringLiteral("--level"),
              QStringLiteral("normal") },
            2 },
        { { QStringLiteral("show"), QStringLiteral("Gate") }, 2 },
        { { QStringLiteral("show"), QStringLiteral("Nobody"), QStringLiteral("event") }, 2 },
        { { QStringLiteral("show"), QStringLiteral("--to") }, 2 },
        { { QStringLiteral("show"), QStringLiteral("--frobnicate") }, 2 },
        { { QStringLiteral("export") }, 2 },
        { { QStringLiteral("show"), QStringLiteral("-o"), QStringLiteral("x.htm") }, 2 },
        { { QStringLiteral("export"), QStringLiteral("--json"), QStringLiteral("-o"), QStringLiteral("x.htm") }, 2 },
        // The DVR has not logged in yet: no MAC6, no log database.
        { { QStringLiteral("show"), QStringLiteral("Gate"), QStringLiteral("system") }, 1 },
        { { QStringLiteral("export"), QStringLiteral("-o"), QStringLiteral("/no/such/dir/x.htm") }, 1 },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(run(c.args), c.exit) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(errors.isEmpty()) << c.args.join(QLatin1Char(' ')).toStdString();
    }
}

} // namespace
} // namespace kestrel::logs::test
