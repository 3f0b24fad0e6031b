// The configuration dialog over real databases: Cancel leaves the DVR database and the program
// log as they were, OK makes the changes live and logs them with their own times and the
// operator; the DVR page's tree, naming rules, editing, validation, deletion and group settings.
#include "gui/config/ConfigurationDialog.h"
#include "gui/WidgetIds.h"
#include "gui/config/DateDialog.h"
#include "gui/config/DvrPage.h"
#include "gui/config/PropertyEditors.h"
#include "gui/config/PropertyList.h"

#include "../operators/DialogAnswers.h"

#include "directory/PeriodList.h"
#include "directory/SettingTexts.h"
#include "directory/SettingWords.h"
#include "lang/StringTable.h"
#include "logs/CurrentOperator.h"
#include "sim/SimulatedDvr.h"
#include "sim/Simulator.h"
#include "store/DatabaseFiles.h"
#include "store/Table.h"
#include "support/FakeClock.h"
#include "support/Sandbox.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace kestrel::gui::config {
namespace {

using directory::EditorRow;

// Fixture for every test below: it prepares the DVR database and the program log in a sandbox,
// commits three seeded DVRs as the live state, and starts one simulated DVR that answers every
// connection test. Each test opens a fresh dialog over these files, so edits made in one test
// never reach another.
class ConfigurationDialogTest : public kestrel::test::Sandbox
{
protected:
    // Runs before each test; any failed ASSERT here stops the test before a dialog is opened over
    // half-prepared files.
    void SetUp() override
    {
        ASSERT_TRUE(files.prepareDvrDatabase().ok());
        ASSERT_TRUE(files.prepareProgramLog().ok());
        // Sets the operator that the program log stamps on every entry; the OK test expects "boss"
        // / "Boss" on the rows it adds.
        op.set(QStringLiteral("boss"), QStringLiteral("Boss"));
        // Two groups, three DVRs in the live database; one DVR's MAC is known.
        ASSERT_TRUE(files.beginConfiguration().ok());
        // The seed writes through the working copy, so the rows become live only through the
        // commit below, the same path the dialog itself uses.
        directory::DvrDirectory seed(files, directory::DvrDirectory::Target::WorkingCopy, texts);
        // Gate is the only DVR seeded with a MAC other than "000000"; the tree test expects it
        // bold and Yard not.
        seedDvr(seed, QStringLiteral("Gate"), QStringLiteral("Head Office"), QStringLiteral("10.0.0.1"),
            QStringLiteral("1a2b3c"), 0);
        // Yard gets buffer index 3 while Gate gets 0, so the Head Office group has differing
        // Buffer Size values and its group row 9 shows empty.
        seedDvr(seed, QStringLiteral("Yard"), QStringLiteral("Head Office"), QStringLiteral("10.0.0.2"),
            QStringLiteral("000000"), 3);
        seedDvr(seed, QStringLiteral("Dock"), QStringLiteral("Harbour"), QStringLiteral("10.0.0.3"),
            QStringLiteral("000000"), 0);
        // After this commit the live database holds Gate, Yard and Dock under two groups; the
        // Cancel and OK tests compare against these three.
        ASSERT_TRUE(files.commitConfiguration().ok());

        // Every DVR saved is tested against one simulated DVR (login admin / 1234), wherever its
        // rows point; the address and port asked for are noted.
        sim::SimulatorConfig cfg;
        sim::DvrConfig dvr;
        // The simulated DVR's settings used by the connection tests; its three MAC bytes 0x0A,
        // 0x1B, 0x2C are what a successful test stores, as the text "0A1B2C".
        dvr.fileCount = 2;
        dvr.mac = { 0x0A, 0x1B, 0x2C };
        cfg.dvrs = { dvr };
        simulator = std::make_unique<sim::Simulator>(cfg);
        // Port 0 lets the system pick a free port; locate below reads the chosen one back through
        // simulator->port(0).
        ASSERT_TRUE(simulator->start(QHostAddress(QHostAddress::LocalHost), 0))
            << simulator->errorString().toStdString();
        // Small settle and tick values keep each connection test short; the timeout is set per
        // case in the failure test.
        connectionTest.settle = 1ms;
        connectionTest.tick = 5ms;
        // Whatever address and port a DVR record holds, the test is sent to the local simulator;
        // the requested pair is kept in asked so a test can check that the record's own values
        // were passed in.
        connectionTest.locate = [this](const QString &address, std::uint16_t port) {
            asked = { address, port };
            return DvrEndpoint { QHostAddress(QHostAddress::LocalHost).toIPv4Address(), simulator->port(0) };
        };
    }

    // Builds a record from the group's default rows, fills in the fields a valid DVR needs, then
    // checks it with validateNew before insert so a bad seed fails here rather than in a later
    // test.
    void seedDvr(directory::DvrDirectory &dir, const QString &name, const QString &group, const QString &ip,
        const QString &mac, int bufferIndex)
    {
        directory::DvrEditorRows r = directory::defaultRows(texts, group);
        r.name = name;
        r.address = ip;
        r.mac = mac;
        r.loginId = QStringLiteral("admin");
        r.password = QStringLiteral("1234");
        // Turns the buffer index into its display text, because the editor rows hold the text
        // shown to the user, not the number.
        r.bufferSize = texts.text(directory::words::blockSizeTextId(bufferIndex));
        // validateNew runs a second time only to build the failure message, and only when the
        // first check fails.
        ASSERT_TRUE(dir.validateNew(r).ok()) << dir.validateNew(r).message.toStdString();
        ASSERT_TRUE(dir.insert(r).has_value());
    }

    std::unique_ptr<ConfigurationDialog> openDialog()
    {
        // The empty braces fill one context member with its default; connectionTest is passed as
        // the fixture holds it when the dialog is built, so a test sets the timeout or stall
        // before calling this.
        auto dialog = std::make_unique<ConfigurationDialog>(ConfigurationContext { files, texts, log, clock, {}, connectionTest });
        // Shown so that widget geometry, focus and key clicks behave as they do for a user.
        dialog->show();
        return dialog;
    }
    // The DVR page is page 0; qobject_cast yields null if another page type sits there.
    static DvrPage *dvrPage(ConfigurationDialog &d) { return qobject_cast<DvrPage *>(d.page(0)); }

    // Returns the raw file content, or an empty array if the file cannot be opened; the Cancel
    // test asserts non-empty before comparing so two unreadable files cannot compare equal.
    QByteArray bytes(const char *name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::vector<store::ProgramLogRow> logRows() const
    {
        // Opens the program log on its own so the rows read are what is on disk, not anything held
        // by the dialog.
        std::vector<store::ProgramLogRow> out;
        const store::Database db = files.openProgramLog();
        // Ordering by rowid gives insertion order, so entries appended by one OK come last, in the
        // order they were logged.
        for (auto &r : store::selectRows<store::ProgramLogRow>(
                 db, store::schema::programLog(), { {}, {}, QStringLiteral("rowid ASC") }))
            out.push_back(r.row);
        return out;
    }

    std::vector<store::DvrRow> liveDvrs() const
    {
        // Reads the live database, not the dialog's working copy, so it shows only what OK has
        // made live.
        return directory::DvrDirectory(files, directory::DvrDirectory::Target::Live, texts).all();
    }

    static QTreeWidgetItem *node(DvrPage &page, const QString &text)
    {
        // Exact matching is case-sensitive, so "new dvr 0" and "NEW DVR 0" are different nodes;
        // the first match in tree order is returned, or null when nothing matches.
        const QList<QTreeWidgetItem *> found = page.tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }

    static void setRow(DvrPage &page, EditorRow row, const QString &text)
    {
        // Closes any open editor first so the text it holds is committed before the row is set
        // directly; otherwise a later commit of that editor could overwrite the value.
        page.list()->commitEditor();
        page.list()->rows()->setValue(static_cast<int>(row), text);
    }

    /// Adds a DVR under `group` with the rows a valid record needs and saves it.
    static void addAndSave(DvrPage &page, const QString &group, const QString &name, const QString &ip)
    {
        // The new DVR goes under the current node's group, so the group has to be selected before
        // addDvr.
        page.tree()->setCurrentItem(node(page, group));
        page.addDvr();
        setRow(page, EditorRow::Name, name);
        setRow(page, EditorRow::Address, ip);
        setRow(page, EditorRow::LoginId, QStringLiteral("admin"));
        setRow(page, EditorRow::Password, QStringLiteral("1234"));
        // With the fixture's simulator the save's connection test logs in with admin / 1234; the
        // "Attempting Connection" dialog it opens has no queued answer here.
        page.save();
    }

    /// Lets the "Attempting Connection" dialog run; notes its detail line.
    static test::DialogAnswers::Answer letRun(QString *detail = nullptr)
    {
        // The answer checks the dialog and reads its text but neither accepts nor rejects it, so
        // the dialog runs the connection test to its own end.
        return [detail](QDialog *d) {
            ASSERT_EQ(dialogId(d), ids::ConnectionTestDialog);
            auto *text = d->findChild<QPlainTextEdit *>();
            ASSERT_NE(text, nullptr);
            if (detail)
                *detail = text->toPlainText();
        };
    }

    /// Notes the text of a message box and presses one of its buttons.
    static test::DialogAnswers::Answer noteAndPress(QString *text, QMessageBox::StandardButton which)
    {
        // The text is read before the click, since the click closes the box.
        return [text, which](QDialog *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            ASSERT_NE(box, nullptr);
            *text = box->text();
            box->button(which)->click();
        };
    }

    static test::DialogAnswers::Answer press(QMessageBox::StandardButton which)
    {
        return [which](QDialog *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            ASSERT_NE(box, nullptr);
            box->button(which)->click();
        };
    }

    std::unique_ptr<sim::Simulator> simulator;
    ConnectionTestSetup connectionTest;
    std::pair<QString, std::uint16_t> asked;
    kestrel::test::FakeClock clock;
    store::DatabaseFiles files { dir(), settings(), clock };
    lang::StringTable texts;
    kestrel::logs::CurrentOperator op;
    kestrel::logs::ProgramLog log { files, clock, op };
};

// Cancel must discard every kind of change made in the dialog: two new groups, a new DVR and a
// deleted DVR.
TEST_F(ConfigurationDialogTest, CancelLeavesTheDvrDatabaseAndTheProgramLogUnchanged)
{
    const QByteArray dvrBefore = bytes(store::DatabaseFiles::DvrFile);
    const QByteArray logBefore = bytes(store::DatabaseFiles::ProgramLogFile);
    ASSERT_FALSE(dvrBefore.isEmpty());
    ASSERT_FALSE(logBefore.isEmpty());
    {
        auto dialog = openDialog();
        DvrPage &page = *dvrPage(*dialog);
        // Selecting the root lets addGroup act; each call adds one group.
        page.tree()->setCurrentItem(page.tree()->topLevelItem(0));
        page.addGroup();
        page.addGroup();
        addAndSave(page, QStringLiteral("Harbour"), QStringLiteral("Pier"), QStringLiteral("10.0.0.9"));
        page.tree()->setCurrentItem(node(page, QStringLiteral("Gate")));
        test::DialogAnswers answers;
        answers.then(press(QMessageBox::Yes));
        // The queued Yes answers the delete question; deleting Gate leaves Yard and Dock in the
        // working copy.
        page.deleteDvr();
        EXPECT_EQ(answers.unexpected(), 0);
        // Two pending entries: the new Pier and the deleted Gate; the two new empty groups add
        // none.
        EXPECT_EQ(dialog->pending().entries().size(), 2u);
        QSignalSpy applied(dialog.get(), &ConfigurationDialog::configurationApplied);
        QPushButton *cancel = nullptr;
        for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
            // Only a button whose parent is the dialog itself counts, so a button with the same id
            // inside a page is not picked.
            if (controlId(b) == ids::ConfigurationCancel && b->parent() == dialog.get())
                cancel = b;
        }
        ASSERT_NE(cancel, nullptr);
        // A real mouse click, so the button's own wiring is tested, not a direct reject().
        QTest::mouseClick(cancel, Qt::LeftButton);
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_EQ(applied.count(), 0);
    }
    // Byte-for-byte equal files show that neither database was written at all, not only that its
    // rows look the same.
    EXPECT_EQ(bytes(store::DatabaseFiles::DvrFile), dvrBefore);
    EXPECT_EQ(bytes(store::DatabaseFiles::ProgramLogFile), logBefore);
    // Still the three DVRs committed in SetUp.
    EXPECT_EQ(liveDvrs().size(), 3u);
}

TEST_F(ConfigurationDialogTest, OkMakesChangesLiveAndLogsThemWithTheirTimesAndTheOperator)
{
    // Earlier entries, such as those from preparing the log, are counted so only the rows added by
    // OK are checked.
    const std::size_t logBefore = logRows().size();
    auto dialog = openDialog();
    DvrPage &page = *dvrPage(*dialog);
    addAndSave(page, QStringLiteral("Harbour"), QStringLiteral("Pier"), QStringLiteral("10.0.0.9"));
    // Worked times: Pier is added at 10:00:00, the clock moves 90 s, Yard is deleted at 10:01:30,
    // the clock moves 90 s again and OK comes at 10:03:00; the log must carry the first two times,
    // not the time of OK.
    clock.advance(90);
    page.tree()->setCurrentItem(node(page, QStringLiteral("Yard")));
    test::DialogAnswers answers;
    answers.then(press(QMessageBox::Yes));
    page.deleteDvr();
    clock.advance(90);
    QSignalSpy applied(dialog.get(), &ConfigurationDialog::configurationApplied);
    // accept() is called directly; it writes the working copy live and the pending entries to the
    // log.
    dialog->accept();
    EXPECT_EQ(applied.count(), 1);

    std::vector<QString> names;
    for (const store::DvrRow &r : liveDvrs())
        names.push_back(r.name);
    // Order is Gate, Dock, Pier: Yard is gone and the new DVR comes last.
    EXPECT_EQ(names, (std::vector<QString> { QStringLiteral("Gate"), QStringLiteral("Dock"), QStringLiteral("Pier") }));
    const std::vector<store::ProgramLogRow> rows = logRows();
    // Exactly one log row per pending entry, in the order the actions were taken.
    ASSERT_EQ(rows.size(), logBefore + 2);
    const store::ProgramLogRow &added = rows[logBefore], &deleted = rows[logBefore + 1];
    EXPECT_EQ(added.desc, QStringLiteral("NEW DVR"));
    EXPECT_EQ(added.dvr, QStringLiteral("Pier"));
    EXPECT_EQ(added.ip, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(added.time, QTime(10, 0, 0));
    EXPECT_EQ(deleted.desc, QStringLiteral("Delete DVR"));
    EXPECT_EQ(deleted.dvr, QStringLiteral("Yard"));
    EXPECT_EQ(deleted.time, QTime(10, 1, 30));
    for (const store::ProgramLogRow *r : { &added, &deleted }) {
        // Both rows carry the operator set in SetUp.
        EXPECT_EQ(r->id, QStringLiteral("boss"));
        EXPECT_EQ(r->name, QStringLiteral("Boss"));
    }
}

TEST_F(ConfigurationDialogTest, TheDvrPageShowsGroupsAndDvrsWithKnownMacsBold)
{
    auto dialog = openDialog();
    // The window title is the page's name, while title() holds the product heading that message
    // boxes also use.
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("DVR"));
    EXPECT_EQ(dialog->title(), QStringLiteral("KestrelPRO2 CONFIGURATION"));
    DvrPage &page = *dvrPage(*dialog);
    QTreeWidgetItem *root = page.tree()->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), QStringLiteral("DVR Systems"));
    // Two groups, Head Office first, which holds Gate and Yard.
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("Head Office"));
    EXPECT_EQ(root->child(0)->childCount(), 2);
    EXPECT_TRUE(node(page, QStringLiteral("Gate"))->font(0).bold());
    EXPECT_FALSE(node(page, QStringLiteral("Yard"))->font(0).bold());

    // Selecting a DVR shows its 18 rows read-only: the password masked, the MAC prefixed.
    page.tree()->setCurrentItem(node(page, QStringLiteral("Gate")));
    const PropertyListModel &rows = *page.list()->rows();
    // A selected DVR in browsing mode shows all 18 rows, and no row style allows editing.
    ASSERT_EQ(rows.rowCount(), 18);
    for (int r = 0; r < rows.rowCount(); ++r)
        EXPECT_FALSE(style::editable(rows.styleOf(r))) << r;
    const auto shown = [&rows](EditorRow r) {
        return rows.index(static_cast<int>(r), PropertyListModel::ValueColumn).data().toString();
    };
    EXPECT_EQ(shown(EditorRow::Password), QStringLiteral("********"));
    // The stored "1a2b3c" is shown upper-cased after three fixed leading bytes, in dash-separated
    // pairs.
    EXPECT_EQ(shown(EditorRow::Mac), QStringLiteral("02-7E-91-1A-2B-3C"));
    EXPECT_EQ(shown(EditorRow::Group), QStringLiteral("Head Office"));
    // Save stays off until an edit begins.
    EXPECT_FALSE(page.saveButton()->isEnabled());

    // A group shows ten rows, each the value its DVRs share or empty.
    page.tree()->setCurrentItem(node(page, QStringLiteral("Head Office")));
    ASSERT_EQ(rows.rowCount(), 10);
    EXPECT_EQ(rows.value(0), QStringLiteral("Head Office"));
    EXPECT_EQ(rows.value(1), texts.text(20029)); // Auto Login "Yes", shared
    EXPECT_EQ(rows.value(9), QString()); // Buffer Size differs
}

// Extra groups that differ from existing names only in case or blanks are committed live first, so
// the tree has to group them exactly as the directory does.
TEST_F(ConfigurationDialogTest, TheDvrTreeHoldsWhatTheDirectorysGroupQueriesGive)
{
    // The tree is filled from one read; it must agree with the directory's own group queries,
    // also for names that differ in case or in blanks only.
    ASSERT_TRUE(files.beginConfiguration().ok());
    {
        directory::DvrDirectory seed(files, directory::DvrDirectory::Target::WorkingCopy, texts);
        seedDvr(seed, QStringLiteral("Lobby"), QStringLiteral("HEAD OFFICE"), QStringLiteral("10.0.0.4"),
            QStringLiteral("000000"), 0);
        seedDvr(seed, QStringLiteral("Roof"), QStringLiteral("HeadOffice"), QStringLiteral("10.0.0.5"),
            QStringLiteral("000000"), 0);
        seedDvr(seed, QStringLiteral("Quay"), QStringLiteral("harbour"), QStringLiteral("10.0.0.6"),
            QStringLiteral("000000"), 0);
    }
    ASSERT_TRUE(files.commitConfiguration().ok());
    auto dialog = openDialog();
    DvrPage &page = *dvrPage(*dialog);
    // The dialog's directory is the one the page reads, so its queries are the reference for the
    // tree.
    directory::DvrDirectory &dir = dialog->directory();
    QTreeWidgetItem *root = page.tree()->topLevelItem(0);
    const std::vector<QString> groups = dir.groups();
    // One tree child per group the directory reports, in the same order.
    ASSERT_EQ(root->childCount(), static_cast<int>(groups.size()));
    for (int g = 0; g < root->childCount(); ++g) {
        SCOPED_TRACE(groups[static_cast<std::size_t>(g)].toStdString());
        EXPECT_EQ(root->child(g)->text(0), groups[static_cast<std::size_t>(g)]);
        std::vector<int> shown, queried;
        for (int i = 0; i < root->child(g)->childCount(); ++i)
            shown.push_back(root->child(g)->child(i)->data(0, DvrPage::IndexRole).toInt());
        for (const store::DvrRow &r : dir.dvrsOfGroup(groups[static_cast<std::size_t>(g)]))
            queried.push_back(r.index);
        EXPECT_EQ(shown, queried);
    }
    // "HEAD OFFICE" joins Head Office, but Roof's "HeadOffice", without the blank, is not among
    // these three.
    EXPECT_EQ(root->child(0)->childCount(), 3); // Gate, Yard, Lobby
    EXPECT_EQ(root->child(1)->childCount(), 2); // Dock, Quay
}

// A new group or DVR gets the smallest number not yet used by an existing name of that kind.
TEST_F(ConfigurationDialogTest, NewGroupsAndDvrsTakeTheSmallestFreeNumber)
{
    auto dialog = openDialog();
    DvrPage &page = *dvrPage(*dialog);
    page.tree()->setCurrentItem(page.tree()->topLevelItem(0));
    page.addGroup();
    // Adding a group enters group editing with its 10 rows.
    EXPECT_EQ(page.mode(), DvrPage::Mode::EditingGroup);
    EXPECT_EQ(page.list()->rows()->rowCount(), 10);
    page.addGroup();
    // The second addGroup finds "NEW GROUP 0" taken and uses 1.
    EXPECT_NE(node(page, QStringLiteral("NEW GROUP 0")), nullptr);
    EXPECT_NE(node(page, QStringLiteral("NEW GROUP 1")), nullptr);

    page.tree()->setCurrentItem(node(page, QStringLiteral("NEW GROUP 1")));
    page.addDvr();
    EXPECT_EQ(page.mode(), DvrPage::Mode::EditingDvr);
    // While a DVR is being edited the tree is locked, so the selection cannot move away from the
    // unsaved record.
    EXPECT_FALSE(page.tree()->isEnabled());
    EXPECT_TRUE(page.saveButton()->isEnabled());
    EXPECT_EQ(page.list()->editingRow(), 0); // the Name row's editor is open
    EXPECT_EQ(page.list()->rows()->value(0), QStringLiteral("NEW DVR 0"));
    // A new DVR starts from its group's default rows: every day, and the group it was added under.
    EXPECT_EQ(page.list()->rows()->value(static_cast<int>(EditorRow::DayOfWeek)), QStringLiteral("All"));
    EXPECT_EQ(page.list()->rows()->value(static_cast<int>(EditorRow::Group)), QStringLiteral("NEW GROUP 1"));
    // Tab on the Name row skips the read-only group row.
    QTest::keyClick(page.list()->currentEditor(), Qt::Key_Tab);
    // Tab from Name goes straight to Address, which shows the group row is not editable in a new
    // DVR.
    EXPECT_EQ(page.list()->editingRow(), static_cast<int>(EditorRow::Address));
    // Cancel removes the unsaved DVR and selects its group.
    page.cancel();
    EXPECT_EQ(node(page, QStringLiteral("NEW DVR 0")), nullptr);
    EXPECT_EQ(page.tree()->currentItem(), node(page, QStringLiteral("NEW GROUP 1")));
    EXPECT_TRUE(page.tree()->isEnabled());

    // Saved under a lower-case name that clashes with "NEW DVR 0" only by case.
    addAndSave(page, QStringLiteral("NEW GROUP 1"), QStringLiteral("new dvr 0"), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(page.mode(), DvrPage::Mode::Browsing);
    page.tree()->setCurrentItem(node(page, QStringLiteral("new dvr 0")));
    page.addDvr(); // "NEW DVR 0" is taken, whatever its case and blanks
    // Number 0 counts as taken because name comparison ignores case and blanks, so the next free
    // number is 1.
    EXPECT_EQ(page.list()->rows()->value(0), QStringLiteral("NEW DVR 1"));
    page.cancel();
}

// A rejected save must leave the edit in place and write nothing, so the user can correct it.
TEST_F(ConfigurationDialogTest, AFailedValidationKeepsTheEditAndOpensTheFailingRow)
{
    auto dialog = openDialog();
    DvrPage &page = *dvrPage(*dialog);
    page.tree()->setCurrentItem(node(page, QStringLiteral("Harbour")));
    page.addDvr();
    // "Gate" is already used by a live DVR, so validation fails on Name.
    setRow(page, EditorRow::Name, QStringLiteral("Gate")); // taken
    setRow(page, EditorRow::Address, QStringLiteral("10.0.0.8"));
    setRow(page, EditorRow::LoginId, QStringLiteral("admin"));
    QString message;
    test::DialogAnswers answers;
    // The box is closed with accept(); the test only needs its text and title.
    answers.then([&message](QDialog *d) {
        auto *box = qobject_cast<QMessageBox *>(d);
        message = box->text();
        EXPECT_EQ(box->windowTitle(), QStringLiteral("KestrelPRO2 CONFIGURATION"));
        box->accept();
    });
    page.save();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Not allowed setup: Name"))) << message.toStdString();
    EXPECT_EQ(page.mode(), DvrPage::Mode::EditingDvr);
    // Row 0 is Name, the row that failed, and its editor is reopened.
    EXPECT_EQ(page.list()->editingRow(), 0);
    EXPECT_EQ(liveDvrs().size(), 3u);
    // No pending entry, so a later OK would log nothing for this attempt.
    EXPECT_TRUE(dialog->pending().entries().empty());
}

// Renaming through the open Name editor and setting Port through the model both have to reach the
// stored record.
TEST_F(ConfigurationDialogTest, EditingADvrUpdatesItsRecord)
{
    auto dialog = openDialog();
    DvrPage &page = *dvrPage(*dialog);
    page.tree()->setCurrentItem(node(page, QStringLiteral("Dock")));
    page.editDvr();
    EXPECT_EQ(page.mode(), DvrPage::Mode::EditingDvr);
    EXPECT_EQ(page.list()->editingRow(), 0);
    // editDvr opens the Name row's editor; typing into it, without committing, is what save has to
    // pick up.
    auto *box = qobject_cast<QLineEdit *>(page.list()->currentEditor());
    ASSERT_NE(box, nullptr);
    box->setText(QStringLiteral("Dock East"));
    setRow(page, EditorRow::Port, QStringLiteral("2711"));
    page.save();
    EXPECT_EQ(page.mode(), DvrPage::Mode::Browsing);
    ASSERT_NE(node(page, QStringLiteral("Dock East")), nullptr);
    // Looked up by the new name: the record keeps its index and gets the new name rather than
    // being replaced.
    const auto record = dialog->directory().findByName(QStringLiteral("Dock East"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->port, 2711);
    ASSERT_EQ(dialog->pending().entries().size(), 1u);
    // An edit logs one "Update" entry, not a delete and an add.
    EXPECT_EQ(dialog->pending().entries()[0].description, QStringLiteral("Update"));
}

// An empty group is removed at once; a group with DVRs first asks, and No keeps it.
TEST_F(ConfigurationDialogTest, DeletingAGroupAsksOnlyWhenItHoldsDvrs)
{
    auto dialog = openDialog();
    DvrPage &page = *dvrPage(*dialog);
    page.tree()->setCurrentItem(page.tree()->topLevelItem(0));
    page.addGroup();
    test::DialogAnswers answers;
    page.deleteGroup(); // empty: no question
    EXPECT_EQ(node(page, QStringLiteral("NEW GROUP 0")), nullptr);
    // No dialog appeared at all for the empty group.
    EXPECT_EQ(answers.shown(), 0);

    page.tree()->setCurrentItem(node(page, QStringLiteral("Head Office")));
    answers.then(press(QMessageBox::No));
    page.deleteGroup();
    EXPECT_NE(node(page, QStringLiteral("Head Office")), nullptr);
    answers.then(press(QMessageBox::Yes));
    page.deleteGroup();
    EXPECT_EQ(node(page, QStringLiteral("Head Office")), nullptr);
    EXPECT_EQ(answers.unexpected(), 0);
    // Three DVRs less the two Head Office held leaves only Dock.
    EXPECT_EQ(dialog->directory().all().size(), 1u);
    EXPECT_EQ(dialog->pending().entries().size(), 2u);
}

// Group settings are written into each member's config word; a row left empty takes its first
// choice rather than keeping each DVR's own value.
TEST_F(ConfigurationDialogTest, SavingAGroupWritesItsSettingsToEveryDvr)
{
    auto dialog = openDialog();
    DvrPage &page = *dvrPage(*dialog);
    page.tree()->setCurrentItem(node(page, QStringLiteral("Head Office")));
    page.editGroup();
    EXPECT_EQ(page.mode(), DvrPage::Mode::EditingGroup);
    ASSERT_EQ(page.list()->rows()->value(9), QString()); // Buffer Size differs: left empty
    // Row 1 is Auto Login; its value is set as display text.
    page.list()->rows()->setValue(1, texts.text(20028)); // Auto Login "No"
    page.save();
    EXPECT_EQ(page.mode(), DvrPage::Mode::Browsing);
    for (const store::DvrRow &r : dialog->directory().dvrsOfGroup(QStringLiteral("Head Office"))) {
        SCOPED_TRACE(r.name.toStdString());
        const auto config = static_cast<std::uint32_t>(r.config);
        // Both Gate (index 0) and Yard (index 3) end on index 0, since the empty Buffer Size row
        // was saved as it stood.
        EXPECT_EQ(directory::words::blockSizeIndex(config), 0); // no choice: "256 KBytes"
        EXPECT_FALSE(directory::words::autoLogin(config));
    }
}

// Editing the tree item's text is the rename; a clashing or blank name is put back at once, a
// valid one renames the group and moves its DVRs.
TEST_F(ConfigurationDialogTest, RenamingAGroupMovesItsDvrsAndRefusesClashes)
{
    auto dialog = openDialog();
    DvrPage &page = *dvrPage(*dialog);
    QTreeWidgetItem *group = node(page, QStringLiteral("Harbour"));
    page.tree()->setCurrentItem(group);
    page.editGroup();
    // Only case differs from Head Office, so this counts as a clash and the text reverts.
    group->setText(0, QStringLiteral("head office")); // the same group as "Head Office"
    EXPECT_EQ(group->text(0), QStringLiteral("Harbour"));
    group->setText(0, QStringLiteral("   "));
    EXPECT_EQ(group->text(0), QStringLiteral("Harbour"));
    group->setText(0, QStringLiteral("Port"));
    EXPECT_EQ(group->text(0), QStringLiteral("Port"));
    // The rename is applied to the directory straight away, so Dock's record already names the new
    // group.
    EXPECT_EQ(dialog->directory().findByName(QStringLiteral("Dock"))->group, QStringLiteral("Port"));
    // The group's Name row follows the tree text.
    EXPECT_EQ(page.list()->rows()->value(0), QStringLiteral("Port"));
}

TEST_F(ConfigurationDialogTest, DayOfWeekAndUserSelectRowsReachTheRecord)
{
    auto dialog = openDialog();
    DvrPage &page = *dvrPage(*dialog);
    page.tree()->setCurrentItem(node(page, QStringLiteral("Dock")));
    page.editDvr();
    PropertyList &list = *page.list();
    const int dayRow = static_cast<int>(EditorRow::DayOfWeek), rangeRow = static_cast<int>(EditorRow::Range);

    // The check list opens with the DVR's marks ("All"); Sunday off, then Monday off.
    list.openEditor(dayRow);
    auto *days = qobject_cast<PropertyCheckList *>(list.currentEditor());
    ASSERT_NE(days, nullptr);
    // Eight marks all set, matching the DVR's "All" setting.
    EXPECT_EQ(list.checkMarks(), std::vector<bool>(8, true));
    // Index 0 is "All", so 1 and 2 are the first two days; clearing any day clears "All" too.
    days->toggle(1);
    days->toggle(2);
    EXPECT_FALSE(list.checkMarks()[0]); // "All" follows the days
    // Return closes the editor and writes the marked days into the row as text.
    QTest::keyClick(days, Qt::Key_Return);
    EXPECT_EQ(list.rows()->value(dayRow), QStringLiteral("Tuesday, Wednesday, Thursday, Friday, Saturday"));

    // "User Select" asks for a date; OK shows it in the row.
    const QDate picked(2027, 2, 14);
    test::DialogAnswers answers;
    answers.then([picked](QDialog *d) {
        auto *picker = qobject_cast<DateDialog *>(d);
        ASSERT_NE(picker, nullptr);
        picker->setDate(picked);
        picker->accept();
    });
    list.openEditor(rangeRow);
    auto *range = qobject_cast<QComboBox *>(list.currentEditor());
    ASSERT_NE(range, nullptr);
    // Choosing the last entry opens the date dialog answered by the queued handler.
    range->setCurrentIndex(range->count() - 1); // "User Select", the last choice
    QTest::keyClick(range, Qt::Key_Return);
    // The row shows the date in the current locale's short format, so the expected text is built
    // the same way.
    const QString pickedText = QLocale().toString(picked, QLocale::ShortFormat);
    // Polls the event loop until the row shows the date, since the date dialog's result reaches
    // the row after the key press returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return list.rows()->value(rangeRow) == pickedText; }));
    EXPECT_EQ(answers.shown(), 1);

    // Saving an edited DVR runs a connection test; letRun lets it finish against the simulator.
    answers.then(letRun());
    page.save();
    ASSERT_EQ(page.mode(), DvrPage::Mode::Browsing);
    const auto record = dialog->directory().findByName(QStringLiteral("Dock"));
    ASSERT_TRUE(record);
    const auto backup = static_cast<std::uint32_t>(record->backup);
    EXPECT_EQ(directory::words::weekdayMask(backup), 0b11111000); // Tuesday (bit 3) to Saturday (bit 7)
    // Range stores the index of the last period, the "User Select" entry.
    EXPECT_EQ(directory::words::rangeIndex(backup), static_cast<int>(directory::periodList(texts).back().index));
    // The picked date is kept in the record's time field.
    EXPECT_EQ(record->time.date(), picked);

    // Cancelling the date puts "Infinite" into the row.
    page.editDvr();
    // Rejecting the date dialog is the cancel case.
    answers.then([](QDialog *d) { d->reject(); });
    list.openEditor(rangeRow);
    range = qobject_cast<QComboBox *>(list.currentEditor());
    range->setCurrentIndex(range->count() - 1);
    QTest::keyClick(range, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return list.rows()->value(rangeRow) == texts.text(20050); }));
    // Leaves the edit so the record keeps the values saved above.
    page.cancel();
    EXPECT_EQ(answers.unexpected(), 0);
}

TEST_F(ConfigurationDialogTest, TheTreeMenuOffersWhatTheNodeAllows)
{
    using K = DvrPage::NodeKind;
    using C = DvrPage::MenuCommands;
    // addGroup, editGroup, deleteGroup, addDvr, editDvr, deleteDvr
    EXPECT_EQ(DvrPage::menuCommands(K::Root), (C { true, false, false, false, false, false }));
    EXPECT_EQ(DvrPage::menuCommands(K::Group), (C { true, true, true, true, false, false }));
    EXPECT_EQ(DvrPage::menuCommands(K::Dvr), (C { true, false, false, true, true, true }));
}

// When the working copy cannot be created, the dialog opens with an empty tree and must neither
// save edits nor make anything live.
TEST_F(ConfigurationDialogTest, WithoutAWorkingCopyThePageIsEmptyAndOkChangesNothing)
{
    // A directory stands where the working copy goes: it cannot be made.
    QFile::remove(path(store::DatabaseFiles::DvrWorkingCopyFile));
    ASSERT_TRUE(QDir().mkpath(path(store::DatabaseFiles::DvrWorkingCopyFile)));
    const QByteArray dvrBefore = bytes(store::DatabaseFiles::DvrFile);
    const std::size_t logBefore = logRows().size();

    auto dialog = openDialog();
    DvrPage &page = *dvrPage(*dialog);
    // isReady reports that no working copy is open.
    ASSERT_FALSE(dialog->isReady());
    ASSERT_EQ(page.tree()->topLevelItemCount(), 1);
    EXPECT_EQ(page.tree()->topLevelItem(0)->childCount(), 0);
    page.tree()->setCurrentItem(page.tree()->topLevelItem(0));
    page.addGroup();
    page.addDvr();
    setRow(page, EditorRow::Address, QStringLiteral("10.0.0.5"));
    setRow(page, EditorRow::LoginId, QStringLiteral("admin"));
    test::DialogAnswers answers;
    // Two accepting answers are queued for whatever message boxes the save may show; how many it
    // uses is not checked here.
    answers.then([](QDialog *d) { d->accept(); }).then([](QDialog *d) { d->accept(); });
    page.save(); // has no effect (a validation message may say why)
    page.cancel();
    // Either no rows are shown, or the page went back to browsing after cancel.
    EXPECT_TRUE(page.list()->rows()->rowCount() == 0 || page.mode() == DvrPage::Mode::Browsing);

    QSignalSpy applied(dialog.get(), &ConfigurationDialog::configurationApplied);
    const int shownBefore = answers.shown();
    // OK shows one message and leaves the dialog open instead of applying.
    dialog->accept(); // "could not be saved"
    EXPECT_EQ(answers.shown(), shownBefore + 1);
    EXPECT_EQ(answers.unexpected(), 0);
    EXPECT_TRUE(dialog->isVisible()); // still open: nothing became live
    EXPECT_EQ(applied.count(), 0);
    // The live file and the log are as before OK.
    EXPECT_EQ(bytes(store::DatabaseFiles::DvrFile), dvrBefore);
    EXPECT_EQ(logRows().size(), logBefore);
}

} // namespace
} // namespace kestrel::gui::config

namespace kestrel::gui::config {
namespace {

// A successful connection test stores the MAC read from the DVR and logs the new DVR with it.
TEST_F(ConfigurationDialogTest, SavingADvrTestsItsConnectionAndStoresItsMac)
{
    auto dialog = openDialog();
    DvrPage &page = *dvrPage(*dialog);
    QString detail;
    test::DialogAnswers answers;
    answers.then(letRun(&detail));
    page.tree()->setCurrentItem(node(page, QStringLiteral("Harbour")));
    page.addDvr();
    setRow(page, EditorRow::Name, QStringLiteral("Pier"));
    setRow(page, EditorRow::Address, QStringLiteral("10.0.0.9"));
    setRow(page, EditorRow::LoginId, QStringLiteral("admin"));
    setRow(page, EditorRow::Password, QStringLiteral("1234"));
    // A non-default port, so the port check below sees the record's own value passed to locate.
    setRow(page, EditorRow::Port, QStringLiteral("2711"));
    page.save();
    EXPECT_EQ(answers.shown(), 1);
    EXPECT_EQ(answers.unexpected(), 0);
    // locate received the record's address and port, even though the test then connects to the
    // simulator.
    EXPECT_EQ(asked, std::make_pair(QStringLiteral("10.0.0.9"), std::uint16_t(2711)));
    // Detail text of the running dialog: name with group, then address with port.
    EXPECT_EQ(detail, QStringLiteral(" Name : 'Pier' (Harbour) \n IP Address/Host Name : 10.0.0.9 (2711)"));

    ASSERT_EQ(page.mode(), DvrPage::Mode::Browsing);
    const auto record = dialog->directory().findByName(QStringLiteral("Pier"));
    ASSERT_TRUE(record);
    // The simulator's bytes 0x0A, 0x1B, 0x2C, stored as upper-case hex without separators.
    EXPECT_EQ(record->mac, QStringLiteral("0A1B2C"));
    QTreeWidgetItem *pier = node(page, QStringLiteral("Pier"));
    ASSERT_NE(pier, nullptr);
    // With its MAC now known the node is bold, like Gate.
    EXPECT_TRUE(pier->font(0).bold());
    EXPECT_EQ(page.list()->rows()->value(static_cast<int>(EditorRow::Mac)), QStringLiteral("0A1B2C"));
    ASSERT_EQ(dialog->pending().entries().size(), 1u);
    EXPECT_EQ(dialog->pending().entries()[0].description, QStringLiteral("NEW DVR"));
    // The pending entry carries the MAC learned during the save.
    EXPECT_EQ(dialog->pending().entries()[0].dvrMac, QStringLiteral("0A1B2C"));

    // An edited DVR whose MAC was unknown learns it too.
    page.tree()->setCurrentItem(node(page, QStringLiteral("Dock")));
    page.editDvr();
    answers.then(letRun());
    page.save();
    ASSERT_EQ(page.mode(), DvrPage::Mode::Browsing);
    EXPECT_EQ(dialog->directory().findByName(QStringLiteral("Dock"))->mac, QStringLiteral("0A1B2C"));
    EXPECT_EQ(answers.unexpected(), 0);
}

// Every failed test shows the failure and then asks whether to register anyway; Yes stores the DVR
// with MAC "000000", No keeps the edit open and stores nothing.
TEST_F(ConfigurationDialogTest, AFailedConnectionTestAsksWhetherToRegister)
{
    struct Case
    {
        const char *what;
        // The flag stays set on the shared simulator for the next case, so each case sets it.
        bool stall; ///< the DVR accepts the connection and never answers
        bool cancel; ///< Cancel on the attempting dialog
        QMessageBox::StandardButton answer;
        QString failure;
    };
    // Password 9999 is wrong for the simulator, so a case that does not stall ends in a refused
    // login.
    const Case cases[] = {
        { "refused login, Yes", false, false, QMessageBox::Yes,
            QStringLiteral("Connection failed (Confirm the user ID or password)") },
        { "refused login, No", false, false, QMessageBox::No,
            QStringLiteral("Connection failed (Confirm the user ID or password)") },
        { "time-out, Yes", true, false, QMessageBox::Yes,
            QStringLiteral("Connection failed (DVR connection time out error)") },
        { "Cancel, No", true, true, QMessageBox::No, QStringLiteral("Connection failed") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the dialog opens, so the connection test of this case meets the intended
        // behaviour.
        simulator->dvr(0).faults().stall = c.stall;
        // Short only where the time-out is what the case is about; a refused login must never
        // lose a race against it on a busy machine.
        connectionTest.timeout = c.stall && !c.cancel ? 40ms : 1h;
        auto dialog = openDialog();
        DvrPage &page = *dvrPage(*dialog);
        QString failure, question;
        test::DialogAnswers answers;
        if (c.cancel) {
            answers.then([](QDialog *d) {
                // Cancel is clicked 20 ms after the dialog appears, while the stalled connection
                // is still waiting.
                QTimer::singleShot(20, d, [d] {
                    d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
                });
            });
        } else {
            answers.then(letRun());
        }
        // After the test dialog come the failure box, pressed Ok, and the register question,
        // answered per case.
        answers.then(noteAndPress(&failure, QMessageBox::Ok)).then(noteAndPress(&question, c.answer));
        page.tree()->setCurrentItem(node(page, QStringLiteral("Harbour")));
        page.addDvr();
        setRow(page, EditorRow::Name, QStringLiteral("Pier"));
        setRow(page, EditorRow::Address, QStringLiteral("10.0.0.9"));
        setRow(page, EditorRow::LoginId, QStringLiteral("admin"));
        setRow(page, EditorRow::Password, QStringLiteral("9999"));
        page.save();
        EXPECT_EQ(answers.unexpected(), 0);
        // All three queued answers were used, so both boxes appeared in every case.
        EXPECT_TRUE(answers.allUsed());
        // A Cancel shows only "Connection failed", with no reason in brackets.
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(question, QStringLiteral("Do you want to register?"));
        const auto record = dialog->directory().findByName(QStringLiteral("Pier"));
        if (c.answer == QMessageBox::Yes) {
            EXPECT_EQ(page.mode(), DvrPage::Mode::Browsing);
            ASSERT_TRUE(record);
            // Registered without a test result, so the MAC stays "000000" and the node is not
            // bold.
            EXPECT_EQ(record->mac, QStringLiteral("000000"));
            QTreeWidgetItem *pier = node(page, QStringLiteral("Pier"));
            ASSERT_NE(pier, nullptr);
            EXPECT_FALSE(pier->font(0).bold());
            EXPECT_EQ(page.list()->rows()->value(static_cast<int>(EditorRow::Mac)), QStringLiteral("000000"));
            // One pending entry: the new DVR.
            EXPECT_EQ(dialog->pending().entries().size(), 1u);
        } else {
            // Not registered: still editing the new DVR, nothing stored.
            EXPECT_EQ(page.mode(), DvrPage::Mode::EditingDvr);
            EXPECT_FALSE(record);
            EXPECT_TRUE(dialog->pending().entries().empty());
            // Drops the unsaved DVR before the dialog is closed.
            page.cancel();
        }
        // Each case closes its own dialog; the next case opens a fresh one over the files, in
        // which nothing was committed.
        dialog->reject();
    }
}

// The dialog is always grabbed and the images checked; files are written only when the directory
// variable is set.
TEST_F(ConfigurationDialogTest, DrawsTheDvrPageAndWritesScreenshotsWhenAsked)
{
    // scripts/screenshots.d/40-config.sh runs this with KESTREL_SCREENSHOT_DIR set.
    const QString dir = qEnvironmentVariable("KESTREL_SCREENSHOT_DIR");
    auto dialog = openDialog();
    DvrPage &page = *dvrPage(*dialog);
    page.tree()->setCurrentItem(node(page, QStringLiteral("Gate")));
    QPixmap shot = dialog->grab();
    EXPECT_FALSE(shot.isNull());
    if (!dir.isEmpty()) {
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/configuration-dvr.png")));
    }

    page.tree()->setCurrentItem(node(page, QStringLiteral("Harbour")));
    page.addDvr();
    setRow(page, EditorRow::Address, QStringLiteral("192.168.20.15"));
    // Opens the LoginId editor and types into it, so the image shows an editor in use.
    page.list()->openEditor(static_cast<int>(EditorRow::LoginId));
    QTest::keyClicks(page.list()->currentEditor(), QStringLiteral("admin"));
    shot = dialog->grab();
    if (!dir.isEmpty()) {
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/configuration-dvr-new.png")));
    }

    // The "Attempting Connection" dialog of a DVR that does not answer, cancelled once drawn.
    setRow(page, EditorRow::Name, QStringLiteral("Pier"));
    setRow(page, EditorRow::Password, QStringLiteral("1234"));
    // The stalled simulator keeps the attempting dialog up long enough to be drawn.
    simulator->dvr(0).faults().stall = true;
    test::DialogAnswers answers;
    answers.then([&dir](QDialog *d) {
        // 200 ms gives the dialog time to paint before the grab; reject() then acts as Cancel, and
        // the Ok and No answers follow as in the failure test.
        QTimer::singleShot(200, d, [d, &dir] {
            const QPixmap attempt = d->grab();
            EXPECT_FALSE(attempt.isNull());
            if (!dir.isEmpty()) {
                EXPECT_TRUE(attempt.save(dir + QStringLiteral("/configuration-connection-test.png")));
            }
            d->reject();
        });
    });
    answers.then(press(QMessageBox::Ok)).then(press(QMessageBox::No));
    page.save();
    EXPECT_EQ(answers.unexpected(), 0);
    // No to the register question leaves the new DVR in editing, so cancel discards it.
    EXPECT_EQ(page.mode(), DvrPage::Mode::EditingDvr);
    page.cancel();

    // A group selection gives the image of the 10 group rows.
    page.tree()->setCurrentItem(node(page, QStringLiteral("Head Office")));
    shot = dialog->grab();
    if (!dir.isEmpty()) {
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/configuration-group.png")));
    }
}

} // namespace
} // namespace kestrel::gui::config
