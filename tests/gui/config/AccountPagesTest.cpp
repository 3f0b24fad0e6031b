// The "User" and "Option" pages of the configuration dialog over real databases: the account
// rules (IDs unique with and without blanks, "admin" and one's own account protected, over-long
// texts refused), the change entries they queue, Apply of each option and what a restart then
// reads, and Cancel leaving the DVR database byte for byte as it was.
#include "gui/config/ConfigurationDialog.h"
#include "gui/config/OptionPage.h"
#include "gui/config/PropertyList.h"
#include "gui/config/UserPage.h"

#include "../operators/DialogAnswers.h"

#include "lang/StringTable.h"
#include "logs/CurrentOperator.h"
#include "store/DatabaseFiles.h"
#include "store/Table.h"
#include "support/FakeClock.h"
#include "support/Sandbox.h"
#include "users/OperatorAccounts.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace kestrel::gui::config {
namespace {

using users::Operator;
using users::OperatorAccounts;
namespace level = users::level;

// Fixture over real database files in a sandbox directory. It holds two account stores, live and
// the working copy the dialog edits, a German language file, and a record of every Apply the
// dialog reports.
class AccountPagesTest : public kestrel::test::Sandbox
{
protected:
    void SetUp() override
    {
        // Both databases must exist before any account is added or any log row is written.
        ASSERT_TRUE(files.prepareDvrDatabase().ok());
        ASSERT_TRUE(files.prepareProgramLog().ok());
        // The default account is the admin that the tree later lists first; boss is a manager and
        // clerk a plain user at level 0.
        ASSERT_TRUE(live.ensureDefaultAccount());
        ASSERT_TRUE(
            live.add({ QStringLiteral("boss"), QStringLiteral("Boss"), level::Manager }, QStringLiteral("b0ss")));
        ASSERT_TRUE(live.add({ QStringLiteral("clerk"), QStringLiteral("Clerk"), 0 }, QStringLiteral("c1erk")));
        // boss is made the current operator, so program log rows name boss as the one who made
        // each change.
        op.set(QStringLiteral("boss"), QStringLiteral("Boss"));
        QDir(dir().path()).mkpath(QStringLiteral("Language"));
        QFile german(path("Language/Deutsch.ini"));
        ASSERT_TRUE(german.open(QIODevice::WriteOnly));
        // Only four texts are translated, and the language tests read back exactly these.
        german.write("[StringTable]\n20015=Benutzer\n20097=Optionen\n20098=Sprache\n20103=Aus\n");
    }

    // The default operator is boss, a logged-in manager, who sees all four pages.
    std::unique_ptr<ConfigurationDialog> openDialog(
        Operator who = { QStringLiteral("boss"), QStringLiteral("Boss"), level::Manager | level::LoggedIn })
    {
        OptionLinks links;
        // The dialog starts from the options held in program, which the applied callback keeps up
        // to date.
        links.current = program;
        links.updateFeatures = updateFeatures;
        // Each Apply records whether the language changed; a change reloads the string table from
        // the new file, so the dialog's texts follow it.
        links.applied = [this](const ProgramOptions &applied, bool languageChanged) {
            program = applied;
            appliedCalls.push_back(languageChanged);
            if (languageChanged)
                texts.setLanguageFile(applied.languagePath);
        };
        auto dialog = std::make_unique<ConfigurationDialog>(
            ConfigurationContext { files, texts, log, clock, {}, {}, {}, who, links, &settings() });
        dialog->show();
        return dialog;
    }

    static int pageIndex(ConfigurationDialog &d, const char *className)
    {
        // Each page is shown while it is examined, so a page that is found is also the one showing
        // when its index is returned.
        for (int i = 0; i < d.pageCount(); ++i) {
            d.showPage(i);
            if (QLatin1String(d.page(i)->metaObject()->className()).endsWith(QLatin1String(className)))
                return i;
        }
        // Returns -1 when no page has that class, for example the user page in a plain user's
        // dialog.
        return -1;
    }
    static UserPage *userPage(ConfigurationDialog &d)
    {
        const int i = pageIndex(d, "UserPage");
        return i < 0 ? nullptr : qobject_cast<UserPage *>(d.page(i));
    }
    static OptionPage *optionPage(ConfigurationDialog &d)
    {
        const int i = pageIndex(d, "OptionPage");
        return i < 0 ? nullptr : qobject_cast<OptionPage *>(d.page(i));
    }

    static void setRow(UserPage &page, int row, const QString &text)
    {
        // Any open editor is committed first; the value is then written straight into the row
        // model.
        page.list()->commitEditor();
        page.list()->rows()->setValue(row, text);
    }
    static void select(UserPage &page, const QString &id)
    {
        QTreeWidgetItem *node = page.accountNode(id);
        // A missing node ends only this helper, not the calling test, though the failure is still
        // recorded.
        ASSERT_NE(node, nullptr) << id.toStdString();
        page.tree()->setCurrentItem(node);
    }

    /// Notes a message box's text and presses one of its buttons.
    static test::DialogAnswers::Answer noteAndPress(QString *text, QMessageBox::StandardButton which)
    {
        return [text, which](QDialog *d) {
            // Any other kind of dialog fails this ASSERT and leaves text unchanged.
            auto *box = qobject_cast<QMessageBox *>(d);
            ASSERT_NE(box, nullptr);
            *text = box->text();
            box->button(which)->click();
        };
    }

    QByteArray bytes(const char *name) const
    {
        QFile f(path(name));
        // An unreadable file gives empty bytes, which the Cancel test rejects as a baseline.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    std::vector<store::ProgramLogRow> logRows() const
    {
        std::vector<store::ProgramLogRow> out;
        // Rows come back in rowid order, so the newest entries are last.
        for (auto &r : store::selectRows<store::ProgramLogRow>(
                 files.openProgramLog(), store::schema::programLog(), { {}, {}, QStringLiteral("rowid ASC") }))
            out.push_back(r.row);
        return out;
    }
    /// OPTION_TABLE of KESTRELDVR.MDB as the next start reads it (a new connection of its own).
    store::OptionRow liveOptions() const
    {
        const store::DatabaseFiles again(dir(), settings(), clock);
        const auto rows = store::selectRows<store::OptionRow>(again.openDvr(), store::schema::optionTable());
        // An empty option table yields a default row.
        return rows.empty() ? store::OptionRow {} : rows.front().row;
    }

    kestrel::test::FakeClock clock;
    store::DatabaseFiles files { dir(), settings(), clock };
    OperatorAccounts live { files, settings() };
    // The working copy receives every edit made in the dialog; live changes only when the dialog
    // is accepted.
    OperatorAccounts working { files, settings(), OperatorAccounts::Target::WorkingCopy };
    lang::StringTable texts;
    kestrel::logs::CurrentOperator op;
    kestrel::logs::ProgramLog log { files, clock, op };
    ProgramOptions program;
    // When false, the update-check row is read-only.
    bool updateFeatures = true;
    // One entry per applied call, true when that call changed the language.
    std::vector<bool> appliedCalls;
};

TEST_F(AccountPagesTest, OnlyAManagerSeesTheUserPage)
{
    auto manager = openDialog();
    ASSERT_EQ(manager->pageCount(), 4); // DVR, DISK, User, Option
    EXPECT_NE(userPage(*manager), nullptr);
    EXPECT_NE(optionPage(*manager), nullptr);
    // The manager's dialog is closed before the plain user's dialog is opened.
    manager->reject();
    auto user = openDialog({ QStringLiteral("clerk"), QStringLiteral("Clerk"), level::LoggedIn });
    EXPECT_EQ(user->pageCount(), 3); // DVR, DISK, Option
    EXPECT_EQ(userPage(*user), nullptr);
    // A user changes no option.
    OptionPage *options = optionPage(*user);
    ASSERT_NE(options, nullptr);
    // For a plain user every option row is read-only.
    for (int r = 0; r < OptionPage::RowCount; ++r)
        EXPECT_FALSE(style::editable(options->list()->rows()->styleOf(r))) << r;
}

TEST_F(AccountPagesTest, TheTreeShowsEveryAccountAndTheRowsMaskThePassword)
{
    auto dialog = openDialog();
    UserPage &page = *userPage(*dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("User"));
    // A single root named User with the accounts as its children, admin first and clerk last.
    QTreeWidgetItem *root = page.tree()->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), QStringLiteral("User"));
    ASSERT_EQ(root->childCount(), 3);
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("admin"));
    EXPECT_EQ(root->child(2)->text(0), QStringLiteral("clerk"));
    // A manager's icon differs from a user's; managers share theirs.
    const auto picture = [root](int i) { return root->child(i)->icon(0).pixmap(16, 16).toImage(); };
    // admin and boss are both managers and share an icon; clerk's icon differs from theirs and is
    // not empty.
    EXPECT_EQ(picture(0), picture(1));
    EXPECT_NE(picture(0), picture(2));
    EXPECT_FALSE(picture(2).isNull());

    select(page, QStringLiteral("clerk"));
    const PropertyListModel &rows = *page.list()->rows();
    ASSERT_EQ(rows.rowCount(), UserPage::RowCount);
    // Values in row order: the ID, the name, the password shown as eight stars, and the level as
    // text.
    const QString shown[]
        = { QStringLiteral("clerk"), QStringLiteral("Clerk"), QStringLiteral("********"), QStringLiteral("User") };
    for (int r = 0; r < UserPage::RowCount; ++r) {
        EXPECT_EQ(rows.index(r, PropertyListModel::ValueColumn).data().toString(), shown[r]) << r;
        // While browsing no row is editable, and neither Save nor Cancel is enabled.
        EXPECT_FALSE(style::editable(rows.styleOf(r))) << r;
    }
    EXPECT_FALSE(page.saveButton()->isEnabled());
    EXPECT_FALSE(page.cancelButton()->isEnabled());
}

TEST_F(AccountPagesTest, ANewAccountIsSavedOnlyWithAFreeIdThatFitsItsColumn)
{
    // 21 characters, one more than the ID and name columns accept.
    const QString tooLong = QString(21, QLatin1Char('x'));
    // Refused: an empty or blank ID, another account's ID matched regardless of letter case or
    // blanks, admin's ID, and texts of 21 characters. Accepted: 20 characters, and an ID
    // containing a quote and a blank.
    const struct
    {
        const char *why;
        QString id;
        QString name;
        bool saved;
        QString message; ///< the start of the refusal
    } cases[] = {
        { "empty ID", QString(), QString(), false, QStringLiteral("Not allowed setup\n") },
        { "blanks only", QStringLiteral("   "), QString(), false, QStringLiteral("Not allowed setup\n   ") },
        { "another's ID in other letters", QStringLiteral("CLERK"), QString(), false,
            QStringLiteral("Not allowed setup\nCLERK") },
        { "another's ID once blanks go", QStringLiteral("cl erk"), QString(), false,
            QStringLiteral("Not allowed setup\ncl erk") },
        { "admin's ID", QStringLiteral("Admin"), QString(), false, QStringLiteral("Not allowed setup\nAdmin") },
        { "21 characters of ID", tooLong, QString(), false, QStringLiteral("Not allowed setup: User ID") },
        { "21 characters of name", QStringLiteral("ann"), tooLong, false,
            QStringLiteral("Not allowed setup: User Name") },
        { "20 characters", QString(20, QLatin1Char('y')), QString(20, QLatin1Char('z')), true, QString() },
        { "quote and blank", QStringLiteral("o'brien x"), QStringLiteral("O'Brien"), true, QString() },
    };
    auto dialog = openDialog();
    UserPage &page = *userPage(*dialog);
    // Counts the accepted cases; each saved account adds one pending change entry.
    std::size_t entries = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        // Each case starts from the root node, whatever the previous case left selected.
        page.tree()->setCurrentItem(page.tree()->topLevelItem(0));
        page.addUser();
        ASSERT_EQ(page.mode(), UserPage::Mode::Adding);
        // While an account is being added the tree is disabled, so no other account can be
        // selected mid-edit.
        EXPECT_FALSE(page.tree()->isEnabled());
        setRow(page, UserPage::IdRow, c.id);
        setRow(page, UserPage::NameRow, c.name);
        // Every case gets a password, so only the ID and the name decide the outcome.
        setRow(page, UserPage::PasswordRow, QStringLiteral("pw"));
        QString message;
        test::DialogAnswers answers;
        if (!c.saved)
            answers.then(noteAndPress(&message, QMessageBox::Ok));
        page.save();
        EXPECT_EQ(answers.unexpected(), 0);
        EXPECT_TRUE(answers.allUsed());
        if (c.saved) {
            EXPECT_EQ(page.mode(), UserPage::Mode::Browsing);
            EXPECT_NE(page.accountNode(c.id), nullptr);
            ASSERT_TRUE(working.find(c.id).has_value());
            EXPECT_EQ(working.find(c.id)->name, c.name);
            // The working copy holds the account with the given password, checked by a login
            // against it.
            EXPECT_EQ(working.check(c.id, QStringLiteral("pw")).check, OperatorAccounts::Check::Accepted);
            ++entries;
            // Each accepted save queues one NEW USER entry whose remark is the ID.
            ASSERT_EQ(dialog->pending().entries().size(), entries);
            EXPECT_EQ(dialog->pending().entries().back().description, QStringLiteral("NEW USER"));
            EXPECT_EQ(dialog->pending().entries().back().remark, c.id);
        } else {
            EXPECT_TRUE(message.startsWith(c.message)) << message.toStdString();
            // After a refusal the page stays in Adding and nothing is written to the working copy.
            EXPECT_EQ(page.mode(), UserPage::Mode::Adding); // still editing
            EXPECT_EQ(working.all().size(), 3 + entries); // nothing written
            page.cancel();
            EXPECT_EQ(page.mode(), UserPage::Mode::Browsing);
            // Cancel removes the unsaved node, so the tree again holds 3 accounts plus those saved
            // so far.
            EXPECT_EQ(page.tree()->topLevelItem(0)->childCount(), 3 + static_cast<int>(entries));
        }
    }
    // The 3 starting accounts plus the two accepted cases.
    EXPECT_EQ(working.all().size(), 5u);
    EXPECT_EQ(live.all().size(), 3u); // the live database waits for OK
}

TEST_F(AccountPagesTest, NewAccountsTakeTheSmallestFreeNumberAndCancelRemovesAnUnsavedOne)
{
    auto dialog = openDialog();
    UserPage &page = *userPage(*dialog);
    page.addUser();
    // The proposed ID takes the smallest free number, and the level starts as User.
    EXPECT_EQ(page.list()->rows()->value(UserPage::IdRow), QStringLiteral("NEW USER 0"));
    EXPECT_EQ(page.list()->rows()->value(UserPage::LevelRow), QStringLiteral("User"));
    page.save(); // saved under its proposed ID
    ASSERT_NE(page.accountNode(QStringLiteral("NEW USER 0")), nullptr);
    page.addUser();
    // NEW USER 0 is now taken, so 1 is proposed.
    EXPECT_EQ(page.list()->rows()->value(UserPage::IdRow), QStringLiteral("NEW USER 1"));
    page.cancel();
    // Cancel drops the unsaved account, leaving admin, boss, clerk and NEW USER 0.
    EXPECT_EQ(page.tree()->topLevelItem(0)->childCount(), 4);
    EXPECT_FALSE(working.find(QStringLiteral("NEW USER 1")).has_value());
    page.addUser();
    // The cancelled NEW USER 1 was never written, so the same ID is proposed again.
    EXPECT_EQ(page.list()->rows()->value(UserPage::IdRow), QStringLiteral("NEW USER 1"));
    setRow(page, UserPage::LevelRow, QStringLiteral("Manager"));
    page.save();
    // Choosing Manager in the level row stores level::Manager.
    EXPECT_EQ(working.find(QStringLiteral("NEW USER 1"))->level, level::Manager);
}

TEST_F(AccountPagesTest, EditingKeepsAdminsAndOnesOwnIdAndLevel)
{
    auto dialog = openDialog();
    UserPage &page = *userPage(*dialog);
    // admin, and the operator who opened the dialog, keep their ID and level fixed; any other
    // account may change both.
    const struct
    {
        const char *id;
        bool idEditable;
        bool levelEditable;
    } cases[] = {
        { "admin", false, false },
        { "boss", false, false }, // the operator who opened the dialog
        { "clerk", true, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        select(page, QString::fromLatin1(c.id));
        page.editUser();
        ASSERT_EQ(page.mode(), UserPage::Mode::Editing);
        const PropertyListModel &rows = *page.list()->rows();
        EXPECT_EQ(style::editable(rows.styleOf(UserPage::IdRow)), c.idEditable);
        EXPECT_TRUE(style::editable(rows.styleOf(UserPage::NameRow)));
        EXPECT_TRUE(style::editable(rows.styleOf(UserPage::PasswordRow)));
        EXPECT_EQ(style::editable(rows.styleOf(UserPage::LevelRow)), c.levelEditable);
        EXPECT_TRUE(rows.value(UserPage::PasswordRow).isEmpty()); // never read back
        page.cancel();
    }

    // A name and level change without a password keeps the password.
    select(page, QStringLiteral("clerk"));
    page.editUser();
    setRow(page, UserPage::NameRow, QStringLiteral("Head Clerk"));
    setRow(page, UserPage::LevelRow, QStringLiteral("Manager"));
    page.save();
    EXPECT_EQ(working.find(QStringLiteral("clerk"))->level, level::Manager);
    EXPECT_EQ(working.find(QStringLiteral("clerk"))->name, QStringLiteral("Head Clerk"));
    EXPECT_EQ(working.check(QStringLiteral("clerk"), QStringLiteral("c1erk")).check, OperatorAccounts::Check::Accepted);

    // Another account's ID, in any letter case or without blanks, is refused; a new one is taken.
    for (const char *taken : { "ADMIN", "bo ss" }) {
        select(page, QStringLiteral("clerk"));
        page.editUser();
        setRow(page, UserPage::IdRow, QString::fromLatin1(taken));
        QString message;
        test::DialogAnswers answers;
        // Each refused save expects one message box, whose text is the fixed heading followed by
        // the ID as typed.
        answers.then(noteAndPress(&message, QMessageBox::Ok));
        page.save();
        EXPECT_EQ(message, QStringLiteral("Not allowed setup\n") + QString::fromLatin1(taken));
        // The page is still editing after the refusal; cancel then drops the typed ID.
        EXPECT_EQ(page.mode(), UserPage::Mode::Editing);
        page.cancel();
    }
    select(page, QStringLiteral("clerk"));
    page.editUser();
    // clerk's own ID in other letters belongs to no other account, so the rename is accepted.
    setRow(page, UserPage::IdRow, QStringLiteral("Clerk"));
    setRow(page, UserPage::PasswordRow, QStringLiteral("n3w"));
    page.save();
    EXPECT_EQ(page.mode(), UserPage::Mode::Browsing);
    EXPECT_NE(page.accountNode(QStringLiteral("Clerk")), nullptr);
    EXPECT_EQ(working.check(QStringLiteral("Clerk"), QStringLiteral("n3w")).check, OperatorAccounts::Check::Accepted);
    // Two pending entries: the earlier name and level save, and this rename. The refused saves
    // queued none.
    ASSERT_EQ(dialog->pending().entries().size(), 2u);
    // An edit is queued as Update, with the new ID as its remark.
    EXPECT_EQ(dialog->pending().entries()[1].description, QStringLiteral("Update"));
    EXPECT_EQ(dialog->pending().entries()[1].remark, QStringLiteral("Clerk"));

    // Rows of a fixed ID or level are taken from the account whatever they hold.
    select(page, QStringLiteral("boss"));
    page.editUser();
    // The level is written straight into the model, bypassing the row's read-only style; the save
    // still keeps boss a Manager.
    page.list()->rows()->setValue(UserPage::LevelRow, QStringLiteral("User"));
    page.save();
    EXPECT_EQ(working.find(QStringLiteral("boss"))->level, level::Manager);
}

TEST_F(AccountPagesTest, AdminAndOnesOwnAccountCannotBeDeleted)
{
    auto dialog = openDialog();
    UserPage &page = *userPage(*dialog);
    // admin and the dialog's own operator get a refusal. For clerk the page asks first, and the
    // order of the cases matters: No keeps clerk, then Yes deletes it.
    const struct
    {
        const char *id;
        QMessageBox::StandardButton press;
        const char *message;
        bool kept;
    } cases[] = {
        { "admin", QMessageBox::Ok, "It cannot be deleted\nadmin", true },
        { "boss", QMessageBox::Ok, "It cannot be deleted\nboss", true },
        { "clerk", QMessageBox::No, "Do you want to delete?\nclerk", true },
        { "clerk", QMessageBox::Yes, "Do you want to delete?\nclerk", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.message);
        select(page, QString::fromLatin1(c.id));
        QString message;
        test::DialogAnswers answers;
        // One message box per attempt; its text is noted and the given button pressed.
        answers.then(noteAndPress(&message, c.press));
        page.deleteUser();
        EXPECT_EQ(answers.unexpected(), 0);
        EXPECT_EQ(message, QString::fromLatin1(c.message));
        // kept must hold for both the working copy and the tree.
        EXPECT_EQ(working.find(QString::fromLatin1(c.id)).has_value(), c.kept);
        EXPECT_EQ(page.accountNode(QString::fromLatin1(c.id)) != nullptr, c.kept);
    }
    // Only the confirmed delete queues an entry.
    ASSERT_EQ(dialog->pending().entries().size(), 1u);
    EXPECT_EQ(dialog->pending().entries()[0].description, QStringLiteral("Delete user"));
    EXPECT_EQ(dialog->pending().entries()[0].remark, QStringLiteral("clerk"));
}

TEST_F(AccountPagesTest, OkMakesTheAccountsLiveAndLogsTheirChanges)
{
    // Log rows already present are counted, so only the rows that OK adds are checked.
    const std::size_t logBefore = logRows().size();
    auto dialog = openDialog();
    UserPage &page = *userPage(*dialog);
    page.addUser();
    setRow(page, UserPage::IdRow, QStringLiteral("night"));
    setRow(page, UserPage::PasswordRow, QStringLiteral("0wl"));
    page.save();
    select(page, QStringLiteral("clerk"));
    test::DialogAnswers answers;
    // The delete confirmation is answered Yes without noting its text.
    answers.then([](QDialog *d) { qobject_cast<QMessageBox *>(d)->button(QMessageBox::Yes)->click(); });
    page.deleteUser();
    // After accept the live database holds the working copy's accounts, and the queued entries are
    // in the program log.
    dialog->accept();

    EXPECT_EQ(live.check(QStringLiteral("night"), QStringLiteral("0wl")).check, OperatorAccounts::Check::Accepted);
    EXPECT_FALSE(live.find(QStringLiteral("clerk")).has_value());
    const std::vector<store::ProgramLogRow> rows = logRows();
    // Two log rows, in the order the changes were made.
    ASSERT_EQ(rows.size(), logBefore + 2);
    EXPECT_EQ(rows[logBefore].desc, QStringLiteral("NEW USER"));
    EXPECT_EQ(rows[logBefore].remark, QStringLiteral("night"));
    EXPECT_EQ(rows[logBefore + 1].desc, QStringLiteral("Delete user"));
    // The row names boss, the current operator set in SetUp.
    EXPECT_EQ(rows[logBefore + 1].id, QStringLiteral("boss"));
    // The password typed for night appears in no log row.
    for (const store::ProgramLogRow &r : rows)
        EXPECT_FALSE(r.remark.contains(QStringLiteral("0wl")) || r.desc.contains(QStringLiteral("0wl")));
}

TEST_F(AccountPagesTest, CancelLeavesTheDvrDatabaseByteForByteAsItWas)
{
    // The DVR file as it was before the dialog opened; the comparison needs a non-empty baseline.
    const QByteArray before = bytes(store::DatabaseFiles::DvrFile);
    ASSERT_FALSE(before.isEmpty());
    {
        // The dialog lives in its own scope, so it is destroyed before the file is read again.
        auto dialog = openDialog();
        UserPage &page = *userPage(*dialog);
        page.addUser();
        page.save();
        select(page, QStringLiteral("clerk"));
        page.editUser();
        setRow(page, UserPage::PasswordRow, QStringLiteral("x"));
        page.save();
        OptionPage &options = *optionPage(*dialog);
        options.choose(OptionPage::AutoExitRow, 1); // edited, never applied
        options.choose(OptionPage::AutoLoginRow, 1);
        dialog->reject();
    }
    // Not one byte differs, and no Apply was ever reported.
    EXPECT_EQ(bytes(store::DatabaseFiles::DvrFile), before);
    EXPECT_TRUE(appliedCalls.empty());
}

TEST_F(AccountPagesTest, ApplyWritesEachOptionLiveAndTheNextStartReadsIt)
{
    const QString german = QDir(path("Language")).filePath(QStringLiteral("Deutsch.ini"));
    // The cases run in order on one page, and their flags build on each other. Flags are 2 after
    // Auto Exit on, 2 | 4 = 6 with Last User Login, still 6 when the update mode becomes 1, 4 once
    // Auto Exit is off, and 0 after Normal Login; the update mode then returns to 0.
    const struct
    {
        const char *why;
        int row;
        int choice;
        QString language;
        std::uint8_t flags;
        std::uint8_t update;
        QString shown;
    } cases[] = {
        { "Auto Exit on", OptionPage::AutoExitRow, 1, QString(), 2, 0, QStringLiteral("On") },
        { "Last User Login", OptionPage::AbnormalExitRow, 1, QString(), 2 | 4, 0, QStringLiteral("Last User Login") },
        { "Update at start-up", OptionPage::UpdateCheckRow, 1, QString(), 6, 1, QStringLiteral("Start Up") },
        { "Auto Exit off", OptionPage::AutoExitRow, 0, QString(), 4, 1, QStringLiteral("Off") },
        { "Normal Login", OptionPage::AbnormalExitRow, 0, QString(), 0, 1, QStringLiteral("Normal Login") },
        { "Manual update", OptionPage::UpdateCheckRow, 0, QString(), 0, 0, QStringLiteral("Manual") },
    };
    auto dialog = openDialog();
    OptionPage &page = *optionPage(*dialog);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        page.choose(c.row, c.choice);
        EXPECT_EQ(page.list()->rows()->value(c.row), c.shown);
        // Each apply writes the live option table at once, and liveOptions reads it back through a
        // new connection.
        page.apply();
        const store::OptionRow stored = liveOptions();
        EXPECT_EQ(stored.languagePath(), c.language);
        EXPECT_EQ(stored.autoLogon, c.flags);
        EXPECT_EQ(stored.liveUpdate, c.update);
        // The applied callback has copied the same options into program.
        EXPECT_EQ(program, (ProgramOptions { c.language, c.flags, c.update }));
        ASSERT_FALSE(appliedCalls.empty());
        EXPECT_FALSE(appliedCalls.back()); // no language change: nothing is localised again
    }
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Option"));

    // A language: stored as its path, the dialog and the page follow at once.
    const QStringList languages = page.choicesOf(OptionPage::LanguageRow);
    // English comes first; Deutsch comes from the ini file written in SetUp.
    EXPECT_EQ(languages, (QStringList { QStringLiteral("English (Default)"), QStringLiteral("Deutsch") }));
    page.choose(OptionPage::LanguageRow, 1);
    page.apply();
    // The language is stored as the full path of its file.
    EXPECT_EQ(liveOptions().languagePath(), german);
    EXPECT_TRUE(appliedCalls.back());
    // The title and the row texts now come from the German file: Optionen, Sprache and Aus.
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Optionen"));
    EXPECT_EQ(page.list()->rows()->row(OptionPage::LanguageRow).title, QStringLiteral("Sprache"));
    EXPECT_EQ(page.list()->rows()->value(OptionPage::LanguageRow), QStringLiteral("Deutsch"));
    EXPECT_EQ(page.list()->rows()->value(OptionPage::AutoExitRow), QStringLiteral("Aus"));

    // "English (Default)" stores an all-zero column.
    page.choose(OptionPage::LanguageRow, 0);
    page.apply();
    EXPECT_EQ(liveOptions().language, QByteArray(store::OptionRow::LanguageSize, '\0'));
    EXPECT_TRUE(appliedCalls.back());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Option"));
    dialog->reject(); // the applied options stay
    EXPECT_EQ(liveOptions().languagePath(), QString());
    // Six option cases plus two language changes give eight applied calls.
    EXPECT_EQ(appliedCalls.size(), 8u);
}

TEST_F(AccountPagesTest, TheAutoLoginAccountIsMarkedInTheWorkingCopyAndGoesLiveWithOk)
{
    // Cancel is tried first, then OK, each with a fresh dialog on the same databases.
    for (const bool ok : { false, true }) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        auto dialog = openDialog();
        OptionPage &page = *optionPage(*dialog);
        const QStringList ids = page.choicesOf(OptionPage::AutoLoginRow);
        // Off, followed by every account ID.
        ASSERT_EQ(ids,
            (QStringList {
                QStringLiteral("Off"), QStringLiteral("admin"), QStringLiteral("boss"), QStringLiteral("clerk") }));
        // Index 3 is clerk.
        page.choose(OptionPage::AutoLoginRow, 3);
        page.apply();
        // Apply writes the auto-login flag to the live table at once, but the account mark goes
        // only into the working copy.
        EXPECT_EQ(liveOptions().autoLogon, users::loginflag::AutoLogin);
        EXPECT_EQ(working.autoLoginAccount(), QStringLiteral("clerk"));
        // boss carries no auto-login bit, so clerk is the only account marked.
        EXPECT_EQ(working.find(QStringLiteral("boss"))->level & level::AutoLogin, 0);
        if (ok)
            dialog->accept();
        else
            dialog->reject();
        // Cancel: the flag stays on but no account carries the bit, so auto login finds nobody.
        EXPECT_EQ(live.autoLoginAccount(), ok ? QStringLiteral("clerk") : QString());
    }
    // "Off" clears the bit everywhere.
    auto dialog = openDialog();
    OptionPage &page = *optionPage(*dialog);
    // After OK in the second pass, a new dialog shows clerk as the auto-login account.
    EXPECT_EQ(page.list()->rows()->value(OptionPage::AutoLoginRow), QStringLiteral("clerk"));
    page.choose(OptionPage::AutoLoginRow, 0);
    page.apply();
    dialog->accept();
    // Off, applied and then accepted, clears the live flag and unmarks clerk.
    EXPECT_EQ(liveOptions().autoLogon, 0);
    EXPECT_TRUE(live.autoLoginAccount().isEmpty());
}

TEST_F(AccountPagesTest, DefaultAndRefreshFollowTheRulesOfTheirRows)
{
    // With update features off, the update-check row is read-only.
    updateFeatures = false;
    auto dialog = openDialog();
    OptionPage &page = *optionPage(*dialog);
    const PropertyListModel &rows = *page.list()->rows();
    // A manager may edit every other row.
    for (int r = 0; r < OptionPage::RowCount; ++r)
        EXPECT_EQ(style::editable(rows.styleOf(r)), r != OptionPage::UpdateCheckRow) << r;
    page.choose(OptionPage::UpdateCheckRow, 1); // refused: the row is read-only
    EXPECT_EQ(page.edited().updateMode, 0);

    // Default clears the flags, the language and (for a manager) the update mode, writing nothing.
    store::OptionRow stored;
    // A German path, flags 7 and update mode 1 are written into the working copy's option row
    // directly, without going through the page.
    stored.setLanguagePath(QDir(path("Language")).filePath(QStringLiteral("Deutsch.ini")));
    stored.autoLogon = 7;
    stored.liveUpdate = 1;
    {
        // Closing the scope releases this database before the page reads from it again.
        const store::Database db = files.openDvrWorkingCopy();
        const auto first = store::selectRows<store::OptionRow>(db, store::schema::optionTable());
        ASSERT_FALSE(first.empty());
        ASSERT_TRUE(store::writeRow(db, store::schema::optionTable(), first.front().rowid, stored));
    }
    ASSERT_TRUE(working.setAutoLoginAccount(QStringLiteral("clerk")));
    // refresh reads the working copy, so the edited options become the values just written, with
    // clerk as the auto-login account.
    page.refresh();
    EXPECT_EQ(page.edited(), (ProgramOptions { stored.languagePath(), 7, 1 }));
    EXPECT_EQ(rows.value(OptionPage::AutoLoginRow), QStringLiteral("clerk"));
    EXPECT_EQ(rows.value(OptionPage::UpdateCheckRow), QStringLiteral("Start Up"));
    // setDefaults changes only what the page holds; the live option row is not written.
    page.setDefaults();
    EXPECT_EQ(page.edited(), ProgramOptions {});
    // Values in row order: language, auto login, auto exit, abnormal exit, update check.
    const QString shown[] = { QStringLiteral("English (Default)"), QStringLiteral("Off"), QStringLiteral("Off"),
        QStringLiteral("Normal Login"), QStringLiteral("Manual") };
    for (int r = 0; r < OptionPage::RowCount; ++r)
        EXPECT_EQ(rows.value(r), shown[r]) << r;
    EXPECT_EQ(liveOptions().autoLogon, 0);

    // Refresh drops the edits; an auto-login account that is gone turns the flag off and a
    // language file that is gone is forgotten.
    ASSERT_TRUE(working.remove(QStringLiteral("clerk")));
    ASSERT_TRUE(QFile::remove(path("Language/Deutsch.ini")));
    page.refresh();
    // Flags 7 become 6 because only the auto-login bit goes with its deleted account. The update
    // mode stays 1, and the path is dropped because its file is gone.
    EXPECT_EQ(page.edited(), (ProgramOptions { QString(), 6, 1 }));
    EXPECT_EQ(rows.value(OptionPage::LanguageRow), QStringLiteral("English (Default)"));
    EXPECT_EQ(rows.value(OptionPage::AutoLoginRow), QStringLiteral("Off"));
}

TEST_F(AccountPagesTest, DrawsTheUserAndOptionPagesAndWritesScreenshotsWhenAsked)
{
    // scripts/screenshots.d/40-config.sh runs this with KESTREL_SCREENSHOT_DIR set.
    const QString dir = qEnvironmentVariable("KESTREL_SCREENSHOT_DIR");
    // Every grab must succeed; a shot is saved only when a directory is given.
    const auto save = [&dir](QWidget *w, const char *name) {
        const QPixmap shot = w->grab();
        EXPECT_FALSE(shot.isNull());
        if (!dir.isEmpty()) {
            EXPECT_TRUE(shot.save(dir + QLatin1Char('/') + QLatin1String(name)));
        }
    };
    auto dialog = openDialog();
    UserPage &users = *userPage(*dialog);
    select(users, QStringLiteral("clerk"));
    save(dialog.get(), "configuration-user.png");
    users.tree()->setCurrentItem(users.tree()->topLevelItem(0));
    users.addUser();
    setRow(users, UserPage::IdRow, QStringLiteral("night"));
    setRow(users, UserPage::NameRow, QStringLiteral("Night Shift"));
    users.list()->openEditor(UserPage::PasswordRow);
    // The password is typed into the open editor key by key, so the screenshot shows it being
    // entered.
    QTest::keyClicks(users.list()->currentEditor(), QStringLiteral("0wl"));
    save(dialog.get(), "configuration-user-new.png");
    // The new account is cancelled, so nothing is saved.
    users.cancel();

    OptionPage &options = *optionPage(*dialog);
    save(dialog.get(), "configuration-option.png");
    options.choose(OptionPage::AutoLoginRow, 3);
    options.choose(OptionPage::AbnormalExitRow, 1);
    // The language editor is left open for the screenshot, then committed.
    options.list()->openEditor(OptionPage::LanguageRow);
    save(dialog.get(), "configuration-option-language.png");
    options.list()->commitEditor();
}

} // namespace
} // namespace kestrel::gui::config
