/*
 * Gives each test a sandbox with the DVR database and the program log already prepared. It offers
 * direct row access to the user table and the log, and a factory for sessions wired to the
 * fixture's own files, settings, texts, log and current operator, so what a session writes is what
 * the helpers read back. The static helpers build dialog answers: each casts the dialog to the
 * type it expects, fails the test if another one appeared, then fills the edits and clicks a
 * button.
 */
#pragma once

// An operator session over real databases in a sandbox, with helpers that answer its dialogs.
#include "gui/operators/DialogAnswers.h"
#include "gui/operators/LoginDialog.h"
#include "gui/operators/LogoutDialog.h"
#include "gui/operators/OperatorSession.h"
#include "gui/operators/PasswordChangeDialog.h"
#include "lang/StringTable.h"
#include "logs/CurrentOperator.h"
#include "logs/ProgramLog.h"
#include "store/DatabaseFiles.h"
#include "store/Table.h"
#include "support/FakeClock.h"
#include "support/Sandbox.h"
#include "users/OperatorAccounts.h"

#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace kestrel::gui::operators {

class OperatorFixture : public kestrel::test::Sandbox
{
public:
    OperatorFixture()
    {
        EXPECT_TRUE(files.prepareDvrDatabase());
        EXPECT_TRUE(files.prepareProgramLog());
    }

    // Appends a user row straight to the DVR database without going through a session, storing
    // level exactly as given, so tests can plant flags such as the logged-in marker. On failure
    // ASSERT_TRUE only returns from this helper; the calling test keeps running.
    void addAccount(const QString &id, const QString &password, std::int32_t level = 0,
        const QString &name = QStringLiteral("Someone"))
    {
        store::UserRow row;
        row.id = id;
        row.name = name;
        row.pwd = password;
        row.level = level;
        const store::Database db = files.openDvr();
        ASSERT_TRUE(store::appendRow(db, store::schema::userTable(), row));
    }
    std::int32_t levelOf(const QString &id) const
    {
        const store::Database db = files.openDvr();
        for (const auto &r : store::selectRows<store::UserRow>(db, store::schema::userTable())) {
            if (r.row.id == id)
                return r.row.level;
        }
        return -1;
    }
    std::int64_t accountCount() const { return store::countRows(files.openDvr(), store::schema::UserTable); }
    std::vector<store::ProgramLogRow> logRows() const
    {
        std::vector<store::ProgramLogRow> out;
        const store::Database db = files.openProgramLog();
        // Ordered by rowid ascending so that index 0 is the first entry written; the tests compare
        // rows by position.
        for (auto &r : store::selectRows<store::ProgramLogRow>(
                 db, store::schema::programLog(), { {}, {}, QStringLiteral("rowid ASC") }))
            out.push_back(r.row);
        return out;
    }

    std::unique_ptr<OperatorSession> makeSession(std::uint8_t flags, engine::Engine *engine = nullptr)
    {
        // The services name the fixture's own files, texts, log and current operator, which the
        // checks later read through logRows, levelOf and op.
        return std::make_unique<OperatorSession>(
            OperatorSession::Services { files, settings(), texts, log, op, engine }, flags);
    }

    /// Types an ID and a password into a login dialog and presses OK.
    static void typeLogin(QDialog *d, const QString &id, const QString &password)
    {
        auto *login = qobject_cast<LoginDialog *>(d);
        // On any other dialog the assertion returns from this helper before anything is clicked,
        // so that dialog stays unanswered.
        ASSERT_NE(login, nullptr) << "expected the login dialog, got " << d->metaObject()->className();
        // The exit dialog shows the locked operator's ID disabled, so the ID is only typed where
        // it can be edited; callers may pass an empty ID there.
        if (login->idEdit()->isEnabled())
            login->idEdit()->setText(id);
        login->passwordEdit()->setText(password);
        login->okButton()->click();
    }
    static test::DialogAnswers::Answer login(const QString &id, const QString &password)
    {
        return [id, password](QDialog *d) { typeLogin(d, id, password); };
    }
    /// Types a new password and its repetition into the window that follows a login with the
    /// default password, and presses OK.
    static void typeNewPassword(QDialog *d, const QString &password, const QString &repeated)
    {
        auto *change = qobject_cast<PasswordChangeDialog *>(d);
        ASSERT_NE(change, nullptr) << "expected the new password dialog, got " << d->metaObject()->className();
        change->passwordEdit()->setText(password);
        change->repeatedEdit()->setText(repeated);
        change->okButton()->click();
    }
    static test::DialogAnswers::Answer cancel()
    {
        return [](QDialog *d) { d->reject(); };
    }
    static test::DialogAnswers::Answer choose(LogoutDialog::Choice choice)
    {
        return [choice](QDialog *d) {
            auto *logout = qobject_cast<LogoutDialog *>(d);
            ASSERT_NE(logout, nullptr) << "expected the logout dialog";
            // Lock picks the lock button, Logout the logout button, and any other choice the
            // cancel button.
            QPushButton *button = choice == LogoutDialog::Choice::Logout ? logout->logoutButton()
                : choice == LogoutDialog::Choice::Lock                   ? logout->lockButton()
                                                                         : logout->cancelButton();
            button->click();
        };
    }

    // Must stay declared before files and log, which are built from it, because members are
    // initialised in declaration order.
    kestrel::test::FakeClock clock;
    store::DatabaseFiles files { dir(), settings(), clock };
    lang::StringTable texts;
    logs::CurrentOperator op;
    logs::ProgramLog log { files, clock, op };
};

/// A sandbox of its own for one case of a table.
class FreshOperatorSandbox final : public OperatorFixture
{
    // gtest declares TestBody pure virtual, so this empty body is what lets table-driven tests
    // create the fixture as a plain local, one per case.
    void TestBody() override { }
};

} // namespace kestrel::gui::operators
