// The Log Viewer on the offscreen platform over a real program log: the count and the pickers
// after opening, the check lists' "All" rules, Search with reversed dates and with nothing
// marked, a row deep in the list, a missing database, and Save through the worker.
#include "gui/logs/LogViewerDialog.h"
#include "gui/WidgetIds.h"
#include "gui/logs/CheckList.h"
#include "gui/logs/ProgramLogModel.h"
#include "lang/StringTable.h"
#include "logs/LogQuery.h"
#include "store/DatabaseFiles.h"
#include "store/Table.h"
#include "support/FakeClock.h"
#include "support/Sandbox.h"
#include "support/WaitFor.h"

#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QTableView>

namespace kestrel::gui::logs {
namespace {

// The three consecutive days every filled log uses; the pickers and counts in the tests below are
// checked against them.
const QDate D1(2026, 3, 1), D2(2026, 3, 2), D3(2026, 3, 3);

class LogViewerDialogTest : public kestrel::test::Sandbox
{
protected:
    // Creates the program log and stores perDay rows for each of D1, D2 and D3 inside one
    // transaction, so the dialog sees either all 3 × perDay rows or none.
    void fill(int perDay)
    {
        ASSERT_TRUE(files.prepareProgramLog().ok());
        store::Database db = files.openProgramLog();
        store::Transaction tx(db);
        store::RowAppender app(db, store::schema::programLog());
        // The type strings cycle with i % 4, so each day holds perDay / 4 rows of each; with
        // perDay 100 that is 25 a day, or 50 over two days.
        const char *types[] = { "NR_I____", "ER__M___", "WR__F___", "CD____J_" };
        // tick runs on across the days, so msec and the "row N" text number the rows 0 to 3 ×
        // perDay − 1 in storage order; with perDay 1000, row 2345 falls on D3.
        std::uint32_t tick = 0;
        for (const QDate d : { D1, D2, D3 }) {
            for (int i = 0; i < perDay; ++i) {
                store::ProgramLogRow r;
                r.date = d;
                // Each row of a day is one second after the one before it, i seconds after
                // midnight.
                r.time = QTime(0, 0).addSecs(i);
                r.msec = tick++;
                r.type = QString::fromLatin1(types[i % 4]);
                r.id = QStringLiteral("op");
                r.name = QStringLiteral("Operator");
                r.dvr = QStringLiteral("Gate");
                r.ip = QStringLiteral("10.0.0.1");
                r.mac = QStringLiteral("0a1b2c");
                r.desc = QStringLiteral("row %1").arg(tick - 1);
                ASSERT_TRUE(app.append(r).ok());
            }
        }
        // Nothing stored above is visible to a dialog before this commit.
        ASSERT_TRUE(tx.commit().ok());
    }

    kestrel::test::FakeClock clock;
    // Declared after clock because members initialise in declaration order and files needs the
    // clock, the sandbox directory and its settings.
    store::DatabaseFiles files { dir(), settings(), clock };
    lang::StringTable texts;
};

TEST_F(LogViewerDialogTest, OpensWithEveryRowCountedAndThePickersOnTheFirstAndLastDay)
{
    // 1000 rows on each of three days gives the 3000 in the count label.
    fill(1000);
    LogViewerDialog dialog(files, texts, QStringLiteral("op"), QStringLiteral("Operator"));
    // Fixed ids from WidgetIds, compared exactly as given.
    EXPECT_EQ(dialogId(&dialog), 182);
    EXPECT_EQ(controlId(dialog.typeList()), 4010);
    EXPECT_EQ(controlId(dialog.countLabel()), 4009);
    EXPECT_EQ(dialog.countLabel()->text(), QStringLiteral("Log Count :  3000"));
    // The pickers open on the first and last stored day, not on the clock's date.
    EXPECT_EQ(dialog.fromPicker()->date(), D1);
    EXPECT_EQ(dialog.toPicker()->date(), D3);
    EXPECT_EQ(dialog.model()->rowCount(), 3000);
    // A row deep in the list is the row of the result, with its colour and details.
    const QModelIndex deep = dialog.model()->index(2345, ProgramLogModel::Log);
    EXPECT_EQ(deep.data().toString(), QStringLiteral("row 2345"));
    EXPECT_EQ(dialog.model()->index(2345, ProgramLogModel::Date).data().toString(), QStringLiteral("2026/03/03"));
    // Row 1 was stored with i = 1, the second type string; it is expected at level 3 and drawn in
    // pure red.
    const QModelIndex error = dialog.model()->index(1, 0);
    EXPECT_EQ(error.data(ProgramLogModel::LevelRole).toInt(), 3);
    EXPECT_EQ(error.data(Qt::ForegroundRole).value<QColor>(), QColor(0xFF, 0, 0));
    // details joins the date, the time, the user as id(name), the DVR as name(ip, mac) and the log
    // text, one per line; the stored MAC digits show upper-cased and dash-separated at the end.
    EXPECT_EQ(dialog.model()->details(0),
        QStringLiteral("Date: 2026/03/01\nTime: 00:00:00\nUser : op(Operator)\n"
                       "DVR : Gate(10.0.0.1, 02-7E-91-0A-1B-2C)\nLog : row 0"));
}

TEST_F(LogViewerDialogTest, CheckListsFollowTheAllRules)
{
    // Entry 0 is "All" and entries 1 to 3 are a, b and c; a new list starts fully marked.
    CheckList list(QStringLiteral("All"), { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") });
    EXPECT_TRUE(list.isChecked(0));
    list.setChecked(2, false);
    EXPECT_FALSE(list.isChecked(0)) << "unmarking an entry unmarks All";
    EXPECT_TRUE(list.isChecked(1));
    list.setChecked(2, true);
    EXPECT_TRUE(list.isChecked(0)) << "marking the last unmarked entry marks All";
    list.setAll(false);
    EXPECT_TRUE(list.noneChecked());
    list.setChecked(1, true);
    EXPECT_FALSE(list.isChecked(0));
    // setAll(true) marks All and every entry, so indices 0 to 3 all read true.
    list.setAll(true);
    for (int i = 0; i <= 3; ++i)
        EXPECT_TRUE(list.isChecked(i));
}

TEST_F(LogViewerDialogTest, SearchSwapsReversedDatesAndMarksEmptyListsWhole)
{
    fill(100);
    // Empty user id and name; the dialog opens on all three days with 300 rows.
    LogViewerDialog dialog(files, texts, {}, {});
    dialog.fromPicker()->setDate(D3);
    dialog.toPicker()->setDate(D2);
    dialog.typeList()->setAll(false);
    dialog.kindList()->setAll(false);
    // With from after to, search swaps the dates; a list with nothing marked is marked whole, so
    // the search covers every row of D2 and D3: 2 × 100 = 200.
    dialog.search();
    EXPECT_EQ(dialog.fromPicker()->date(), D2);
    EXPECT_EQ(dialog.toPicker()->date(), D3);
    EXPECT_TRUE(dialog.typeList()->isChecked(0));
    EXPECT_TRUE(dialog.kindList()->isChecked(0));
    EXPECT_EQ(dialog.countLabel()->text(), QStringLiteral("Log Count :  200"));

    // Only Error (entry 3 of "Type:") and only "Backup" (entry 9 of "Log:", letter M).
    dialog.typeList()->setAll(false);
    dialog.typeList()->setChecked(3, true);
    dialog.search();
    // Only one of the four cycling type strings matches: 25 a day over two days.
    EXPECT_EQ(dialog.countLabel()->text(), QStringLiteral("Log Count :  50"));
    dialog.typeList()->setAll(true);
    dialog.kindList()->setAll(false);
    dialog.kindList()->setChecked(9, true);
    dialog.search();
    EXPECT_EQ(dialog.countLabel()->text(), QStringLiteral("Log Count :  50"));
    for (int r = 0; r < dialog.model()->rowCount(); ++r)
        ASSERT_EQ(dialog.model()->index(r, ProgramLogModel::Log).data().toString().isEmpty(), false);
    // reset widens the search back to every day and entry, so all 3 × 100 rows are counted again.
    dialog.reset();
    EXPECT_EQ(dialog.countLabel()->text(), QStringLiteral("Log Count :  300"));
}

TEST_F(LogViewerDialogTest, AMissingProgramLogShowsAnEmptyListWithoutAMessage)
{
    // No fill, so the program log does not exist; opening must still give an empty list and no
    // error box.
    LogViewerDialog dialog(files, texts, {}, {});
    EXPECT_EQ(dialog.model()->rowCount(), 0);
    EXPECT_EQ(dialog.countLabel()->text(), QStringLiteral("Log Count :  0"));
    // With no rows the from picker falls back to the real system date, not to the fake clock.
    EXPECT_EQ(dialog.fromPicker()->date(), QDate::currentDate());
    dialog.search();
    EXPECT_EQ(dialog.countLabel()->text(), QStringLiteral("Log Count :  0"));
    EXPECT_FALSE(dialog.saveTo(path("x.htm"))) << "nothing listed, nothing saved";
}

TEST_F(LogViewerDialogTest, SaveWritesTheListedRowsOnAWorkerWithTheDialogDisabled)
{
    // 500 rows a day; the search below narrows them to the rows of one type.
    fill(500);
    LogViewerDialog dialog(files, texts, QStringLiteral("op"), QStringLiteral("Operator"));
    dialog.typeList()->setAll(false);
    dialog.typeList()->setChecked(1, true); // Normal
    dialog.search();
    std::optional<kestrel::logs::LogExportResult> done;
    // The dialog is the context object, so the lambda is dropped with it; done keeps the one
    // result.
    QObject::connect(
        &dialog, &LogViewerDialog::exportFinished, &dialog, [&](const kestrel::logs::LogExportResult &r) { done = r; });
    // A row stored after the search is not part of the listed result, nor of the file.
    {
        // Appended in its own scope, so this database handle is closed before the save starts.
        store::Database db = files.openProgramLog();
        store::ProgramLogRow r;
        r.date = D2;
        r.type = QStringLiteral("NR_I____");
        r.desc = QStringLiteral("late");
        ASSERT_TRUE(store::appendRow(db, store::schema::programLog(), r).ok());
    }
    ASSERT_TRUE(dialog.saveTo(path("out.htm")));
    // The dialog stays disabled while the worker writes, and a second saveTo in that time is
    // refused.
    EXPECT_FALSE(dialog.isEnabled());
    EXPECT_FALSE(dialog.saveTo(path("again.htm"))) << "one export at a time";
    // waitFor keeps polling until the result arrives; the dialog is enabled again only after
    // exportFinished.
    ASSERT_TRUE(kestrel::test::waitFor([&] { return done.has_value(); }));
    EXPECT_TRUE(dialog.isEnabled());
    EXPECT_TRUE(done->complete);
    EXPECT_EQ(done->rowsWritten, dialog.model()->rowCount());
    QFile f(path("out.htm"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray page = f.readAll();
    // One <TR> per listed row plus one more, the header row.
    EXPECT_EQ(page.count("<TR>"), dialog.model()->rowCount() + 1);
    EXPECT_FALSE(page.contains("late"));
    EXPECT_TRUE(page.contains("op(Operator)"));
}

} // namespace
} // namespace kestrel::gui::logs

namespace kestrel::gui::logs {
namespace {

TEST_F(LogViewerDialogTest, DrawsItsListWithDataAndWritesAScreenshotWhenAsked)
{
    // scripts/screenshots.d/30-logs.sh runs this with KESTREL_SCREENSHOT_DIR set.
    fill(200);
    // 3 × 200 = 600 rows, so index 250 and row 251 exist and the view must scroll to reach them.
    LogViewerDialog dialog(files, texts, QStringLiteral("op"), QStringLiteral("Operator"));
    dialog.resize(900, 520);
    dialog.show();
    dialog.list()->scrollTo(dialog.model()->index(250, 0));
    dialog.list()->selectRow(251);
    // grab renders even on the offscreen platform, so the pixmap must not be null.
    const QPixmap shot = dialog.grab();
    EXPECT_FALSE(shot.isNull());
    const QString dir = qEnvironmentVariable("KESTREL_SCREENSHOT_DIR");
    // Without the variable the test only checks that drawing works and writes no file.
    if (!dir.isEmpty()) {
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/log-viewer.png")));
    }
}

} // namespace
} // namespace kestrel::gui::logs
