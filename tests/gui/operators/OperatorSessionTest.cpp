/*
 * Exercises the operator session through its real dialogs. Each test queues answers in a
 * DialogAnswers, calls a session entry point (logInAtStart, loginLogout, lock or confirmExit),
 * then checks the session state, the current operator, the logged-in marker in each account's
 * level and the rows of the program log. The queued answers play the operator, and the tests
 * expect every queued answer to meet the dialog it names, with no dialog left unanswered.
 * Table-driven tests build a FreshOperatorSandbox per case so that accounts, markers and log rows
 * never carry over from one case to the next.
 */
#include "OperatorFixture.h"

#include "users/OperatorLogEntries.h"

#include <QLabel>
#include <QMessageBox>

namespace kestrel::gui::operators {
namespace {

using Choice = LogoutDialog::Choice;
using State = OperatorSession::State;
namespace flag = users::loginflag;
namespace level = users::level;

// The tests treat this as the installation's default admin password: a login with it is accepted
// but must be followed by a new password. The refused-login test also tries it with an unknown ID.
const QString AdminPassword = QStringLiteral("58317462");

// Scans the top-level widgets because a message box opens as a window of its own; used to prove
// that a refused login only selects text and shows no box.
bool anyMessageBoxVisible()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox *>(w) && w->isVisible())
            return true;
    }
    return false;
}

class OperatorSessionTest : public OperatorFixture
{
};

// The installation's default password is known to everybody: the first login with it asks for a
// new one before anything else, and only a new one that can be stored lets the login happen.
TEST_F(OperatorSessionTest, TheDefaultPasswordAsksForANewOneBeforeTheLoginHappens)
{
    auto session = makeSession(0);
    std::vector<QString> problems;
    // Builds an answer that makes four bad tries in one new password dialog, each time expecting
    // the window to stay open and recording its problem text, then cancels. The order of the tries
    // fixes the order of the expected texts below: N3w! against N3w? differ, then the default
    // again, then empty, then nine digits rejected as too long.
    const auto refused = [&problems](const QString &password, const QString &repeated) {
        return [&problems, password, repeated](QDialog *d) {
            auto *change = qobject_cast<PasswordChangeDialog *>(d);
            ASSERT_NE(change, nullptr);
            const auto tryOnce = [&](const QString &p, const QString &r) {
                change->passwordEdit()->setText(p);
                change->repeatedEdit()->setText(r);
                change->okButton()->click();
                EXPECT_TRUE(change->isVisible()) << p.toStdString();
                problems.push_back(change->problemLabel()->text());
            };
            tryOnce(password, repeated);
            tryOnce(AdminPassword, AdminPassword); // the default again
            tryOnce(QString(), QString());
            tryOnce(QStringLiteral("123456789"), QStringLiteral("123456789"));
            change->cancelButton()->click();
        };
    };
    {
        // Cancel in the new password window: the login dialog stays, nobody logs in.
        test::DialogAnswers answers;
        // Three dialogs in order: the login, the new password window that the default password
        // opens, and the login again once that window is cancelled.
        answers.then(login(QStringLiteral("admin"), AdminPassword))
            .then(refused(QStringLiteral("N3w!"), QStringLiteral("N3w?")))
            .then([](QDialog *d) {
                auto *login = qobject_cast<LoginDialog *>(d);
                ASSERT_NE(login, nullptr);
                EXPECT_TRUE(login->isVisible());
                d->reject();
            });
        // The login dialog is answered again once the nested window has closed.
        EXPECT_FALSE(session->logInAtStart(nullptr));
        EXPECT_EQ(answers.unexpected(), 0);
        // Nothing slipped through: the session is still at start up, there is no operator, and not
        // even a log row was written.
        EXPECT_EQ(session->state(), State::StartUp);
        EXPECT_TRUE(session->currentOperator().isEmpty());
        EXPECT_TRUE(logRows().empty());
    }
    const std::vector<QString> expected
        = { texts.text(users::textid::NewPasswordsDiffer), texts.text(users::textid::NewPasswordIsDefault),
              texts.text(users::textid::NewPasswordEmpty), texts.text(users::textid::NewPasswordTooLong) };
    EXPECT_EQ(problems, expected);
    users::OperatorAccounts accounts(files, settings());
    // The cancelled change stored nothing, so the default password still works.
    EXPECT_EQ(accounts.check(QStringLiteral("admin"), AdminPassword).check, users::OperatorAccounts::Check::Accepted);
    {
        test::DialogAnswers answers;
        answers.then(login(QStringLiteral("admin"), AdminPassword)).then([](QDialog *d) {
            typeNewPassword(d, QStringLiteral("N3w!"), QStringLiteral("N3w!"));
        });
        EXPECT_TRUE(session->logInAtStart(nullptr));
        // Two dialogs this time: the login and one new password window, answered with a matching
        // pair.
        EXPECT_EQ(answers.shown(), 2);
        EXPECT_EQ(answers.unexpected(), 0);
        EXPECT_EQ(session->state(), State::LoggedIn);
        EXPECT_EQ(session->currentOperator().id, QStringLiteral("admin"));
    }
    // The new password has replaced the default in the store.
    EXPECT_EQ(
        accounts.check(QStringLiteral("admin"), AdminPassword).check, users::OperatorAccounts::Check::WrongPassword);
    EXPECT_EQ(accounts.check(QStringLiteral("admin"), QStringLiteral("N3w!")).check,
        users::OperatorAccounts::Check::Accepted);
}

// A refused login says so in the window, the same for an unknown ID as for a wrong password, and
// the message goes once the operator types again.
TEST_F(OperatorSessionTest, ARefusedLoginSaysSoWithoutSayingWhichOfTheTwoWasWrong)
{
    // Uses the dialog alone, without a session, so a refusal shows only in the dialog itself.
    users::OperatorAccounts accounts(files, settings());
    LoginDialog dialog(accounts, texts);
    dialog.show();
    EXPECT_FALSE(dialog.problemLabel()->isVisible());
    const struct
    {
        const char *id, *password;
    } tries[] = { { "admin", "wrong" }, { "nobody", "wrong" }, { "nobody", "58317462" } };
    for (const auto &t : tries) {
        SCOPED_TRACE(t.id);
        dialog.idEdit()->setText(QString::fromLatin1(t.id));
        dialog.passwordEdit()->setText(QString::fromLatin1(t.password));
        dialog.okButton()->click();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.problemLabel()->isVisible());
        EXPECT_EQ(dialog.problemLabel()->text(), QStringLiteral("The user ID or the password is not correct."));
    }
    // What typing says: the password edited anew.
    Q_EMIT dialog.passwordEdit()->textEdited(QStringLiteral("a"));
    EXPECT_FALSE(dialog.problemLabel()->isVisible());
}

// The start of the program, by what the accounts and the login flags say.
TEST_F(OperatorSessionTest, StartUpLogsInTheRightOperatorWithOrWithoutTheDialog)
{
    // Each case plants accounts, sets login flags and lists one answer per dialog it expects. The
    // answers receive the case's own fixture so they can check it, as the first case does when it
    // counts accounts. manager is what both isManager and managerCommandsAllowed must report.
    struct Account
    {
        const char *id;
        const char *password;
        std::int32_t level;
    };
    const struct Case
    {
        const char *name;
        std::vector<Account> accounts;
        std::uint8_t flags;
        std::vector<std::function<void(OperatorFixture &, QDialog *)>> answers;
        const char *expected; ///< the operator logged in; nullptr: nobody
        bool manager;
    } cases[] = {
        { "first start: the default account exists before the dialog, admin logs in as a Manager after choosing a "
          "password of its own",
            {}, 0,
            { [](OperatorFixture &f, QDialog *d) {
                 // With no accounts planted, the session has already created the default account
                 // before it shows the dialog.
                 EXPECT_EQ(f.accountCount(), 1);
                 typeLogin(d, QStringLiteral("admin"), AdminPassword);
             },
                [](OperatorFixture &, QDialog *d) {
                    typeNewPassword(d, QStringLiteral("0wn!"), QStringLiteral("0wn!"));
                } },
            "admin", true },
        { "the ID typed in another case finds the account and logs in under the stored ID", { { "Guard1", "Pw7x", 0 } },
            0,
            { [](OperatorFixture &, QDialog *d) { typeLogin(d, QStringLiteral("gUARD1"), QStringLiteral("Pw7x")); } },
            "Guard1", false },
        { "the password must match exactly: wrong case selects the password, no message", { { "Guard1", "Pw7x", 0 } },
            0, { [](OperatorFixture &, QDialog *d) {
                // The second typeLogin in the same dialog proves that a refusal leaves the dialog
                // usable for another try.
                typeLogin(d, QStringLiteral("Guard1"), QStringLiteral("pw7x"));
                auto *login = qobject_cast<LoginDialog *>(d);
                EXPECT_TRUE(d->isVisible());
                EXPECT_FALSE(anyMessageBoxVisible());
                EXPECT_EQ(login->passwordEdit()->selectedText(), QStringLiteral("pw7x"));
                EXPECT_EQ(d->focusWidget(), login->passwordEdit()); // focused once the window is active
                typeLogin(d, QStringLiteral("Guard1"), QStringLiteral("Pw7x"));
            } },
            "Guard1", false },
        { "an unknown ID selects the ID, no message; a cancel then logs nobody in", { { "Guard1", "Pw7x", 0 } }, 0,
            { [](OperatorFixture &, QDialog *d) {
                typeLogin(d, QStringLiteral("Guard2"), QStringLiteral("Pw7x"));
                auto *login = qobject_cast<LoginDialog *>(d);
                EXPECT_TRUE(d->isVisible());
                EXPECT_FALSE(anyMessageBoxVisible());
                // Here the ID is selected rather than the password, so the selection points at the
                // unknown part even though the message does not.
                EXPECT_EQ(login->idEdit()->selectedText(), QStringLiteral("Guard2"));
                EXPECT_EQ(d->focusWidget(), login->idEdit());
                d->reject();
            } },
            nullptr, false },
        { "Auto Login with a chosen account: no dialog", { { "day", "d", 0 }, { "night", "n", level::AutoLogin } },
            flag::AutoLogin, {}, "night", false },
        { "Auto Login without a chosen account asks", { { "day", "d", 0 } }, flag::AutoLogin,
            { [](OperatorFixture &, QDialog *d) { typeLogin(d, QStringLiteral("day"), QStringLiteral("d")); } }, "day",
            false },
        { "a chosen account without the Auto Login flag asks",
            { { "day", "d", 0 }, { "night", "n", level::AutoLogin } }, 0,
            { [](OperatorFixture &, QDialog *d) { typeLogin(d, QStringLiteral("day"), QStringLiteral("d")); } }, "day",
            false },
        { "Last User Login: whoever did not log out comes first, before the auto-login account",
            { { "boss", "b", level::Manager | level::LoggedIn }, { "night", "n", level::AutoLogin } },
            flag::LastUserLogin | flag::AutoLogin, {}, "boss", true },
        { "Last User Login with every operator logged out falls to Auto Login",
            { { "boss", "b", level::Manager }, { "night", "n", level::AutoLogin } },
            flag::LastUserLogin | flag::AutoLogin, {}, "night", false },
        { "a marker left set without Last User Login asks", { { "boss", "b", level::Manager | level::LoggedIn } }, 0,
            { [](OperatorFixture &, QDialog *d) { typeLogin(d, QStringLiteral("boss"), QStringLiteral("b")); } },
            "boss", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh sandbox per case, while the fixture's own sandbox goes unused in this test. It
        // is declared before session and answers, so it outlives the lambdas that capture it by
        // reference.
        FreshOperatorSandbox fresh;
        for (const Account &a : c.accounts)
            fresh.addAccount(QString::fromUtf8(a.id), QString::fromUtf8(a.password), a.level);
        auto session = fresh.makeSession(c.flags);
        test::DialogAnswers answers;
        for (const auto &a : c.answers)
            answers.then([&fresh, a](QDialog *d) { a(fresh, d); });

        const bool loggedIn = session->logInAtStart(nullptr);

        // Every listed answer must be used; cases with none, such as Auto Login with a chosen
        // account, must show no dialog at all.
        EXPECT_EQ(answers.shown(), int(c.answers.size()));
        EXPECT_EQ(answers.unexpected(), 0);
        const auto rows = fresh.logRows();
        // When nobody logs in, the state stays StartUp and nothing is written to the log.
        if (!c.expected) {
            EXPECT_FALSE(loggedIn);
            EXPECT_EQ(session->state(), State::StartUp);
            EXPECT_TRUE(session->currentOperator().isEmpty());
            EXPECT_TRUE(fresh.op.get().id.isEmpty());
            EXPECT_TRUE(rows.empty());
            continue;
        }
        const QString expected = QString::fromUtf8(c.expected);
        EXPECT_TRUE(loggedIn);
        EXPECT_EQ(session->state(), State::LoggedIn);
        EXPECT_TRUE(session->commandsAllowed());
        EXPECT_EQ(session->currentOperator().id, expected);
        EXPECT_EQ(session->currentOperator().isManager(), c.manager);
        EXPECT_EQ(session->managerCommandsAllowed(), c.manager);
        EXPECT_EQ(fresh.op.get().id, expected);
        // Only the operator carries the logged-in marker.
        for (const Account &a : c.accounts) {
            const QString id = QString::fromUtf8(a.id);
            // For example, in the Last User Login case boss keeps Manager|LoggedIn while night
            // keeps only AutoLogin.
            EXPECT_EQ((fresh.levelOf(id) & level::LoggedIn) != 0, id == expected) << a.id;
        }
        // Only the first-start case plants no accounts; the default admin it creates must end as
        // Manager carrying the marker.
        if (c.accounts.empty()) {
            EXPECT_EQ(fresh.levelOf(expected), level::Manager | level::LoggedIn);
        }
        // Each successful start writes exactly one login row carrying the stored ID, so a login
        // typed as gUARD1 is logged as Guard1.
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].desc, QStringLiteral("KestrelPRO2 Login"));
        EXPECT_EQ(rows[0].type, QStringLiteral("ND_I____"));
        EXPECT_EQ(rows[0].id, expected);
    }
}

TEST_F(OperatorSessionTest, AfterALogoutOfTheAutoLoginAccountTheNextLoginAsks)
{
    // night is the chosen Auto Login account, so start up logs it in without a dialog; day keeps
    // the default level 0.
    addAccount(QStringLiteral("night"), QStringLiteral("n"), level::AutoLogin, QStringLiteral("Night Shift"));
    addAccount(QStringLiteral("day"), QStringLiteral("d"));
    auto session = makeSession(flag::AutoLogin);
    test::DialogAnswers answers;
    // The logout dialog comes first; the login dialog after it takes DAY, which finds day
    // regardless of case.
    answers.then(choose(Choice::Logout)).then(login(QStringLiteral("DAY"), QStringLiteral("d")));
    std::vector<std::pair<QString, bool>> changes;
    // Records each change the session announces, with true for in and false for out.
    QObject::connect(session.get(), &OperatorSession::operatorChanged, session.get(),
        [&changes](const users::Operator &o, bool in) { changes.emplace_back(o.id, in); });

    ASSERT_TRUE(session->logInAtStart(nullptr));
    EXPECT_EQ(answers.shown(), 0);
    // op carries the account's name as well as its ID.
    EXPECT_EQ(op.get().name, QStringLiteral("Night Shift"));
    session->loginLogout(nullptr); // logged in: Logout
    EXPECT_EQ(session->state(), State::LoggedOut);
    EXPECT_TRUE(session->currentOperator().isEmpty());
    EXPECT_FALSE(session->commandsAllowed());
    EXPECT_TRUE(op.get().id.isEmpty());
    EXPECT_EQ(levelOf(QStringLiteral("night")), level::AutoLogin); // marker cleared, choice kept
    session->loginLogout(nullptr); // logged out: the dialog, whatever Auto Login says
    EXPECT_EQ(answers.shown(), 2);
    EXPECT_EQ(answers.unexpected(), 0);
    EXPECT_EQ(session->currentOperator().id, QStringLiteral("day"));

    const auto rows = logRows();
    // Login, logout and login, each tagged with the operator it concerns; the logout row carries
    // its own type.
    ASSERT_EQ(rows.size(), 3u);
    const std::pair<const char *, const char *> expected[]
        = { { "KestrelPRO2 Login", "night" }, { "KestrelPRO2 Logout", "night" }, { "KestrelPRO2 Login", "day" } };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].desc, QString::fromUtf8(expected[i].first)) << i;
        EXPECT_EQ(rows[i].id, QString::fromUtf8(expected[i].second)) << i;
    }
    EXPECT_EQ(rows[1].type, QStringLiteral("ND_U____"));
    // The signals follow the same order as the log: night goes out before day comes in.
    const std::vector<std::pair<QString, bool>> expectedChanges
        = { { QStringLiteral("night"), true }, { QStringLiteral("night"), false }, { QStringLiteral("day"), true } };
    EXPECT_EQ(changes, expectedChanges);
}

TEST_F(OperatorSessionTest, CancelInTheLogoutDialogChangesNothing)
{
    addAccount(QStringLiteral("day"), QStringLiteral("d"));
    auto session = makeSession(0);
    test::DialogAnswers answers;
    // The second answer cancels the logout dialog that loginLogout opens while someone is logged
    // in.
    answers.then(login(QStringLiteral("day"), QStringLiteral("d"))).then(choose(Choice::Cancel));
    ASSERT_TRUE(session->logInAtStart(nullptr));
    session->loginLogout(nullptr);
    EXPECT_EQ(answers.shown(), 2);
    EXPECT_EQ(session->state(), State::LoggedIn);
    // Only the first login's row exists, so the cancel wrote nothing.
    EXPECT_EQ(logRows().size(), 1u);
}

TEST_F(OperatorSessionTest, LockBlocksOtherWindowsUntilAnotherOperatorUnlocks)
{
    addAccount(QStringLiteral("day"), QStringLiteral("d"), 0, QStringLiteral("Day Shift"));
    addAccount(QStringLiteral("boss"), QStringLiteral("b"), level::Manager, QStringLiteral("The Boss"));
    // Two plain windows: mainWindow is passed as the dialogs' parent, and logViewer stands for any
    // other top-level window.
    QWidget mainWindow;
    mainWindow.show();
    QWidget logViewer;
    logViewer.show();
    auto session = makeSession(0);
    test::DialogAnswers answers;
    answers.then(login(QStringLiteral("day"), QStringLiteral("d")))
        .then([&mainWindow](QDialog *d) {
            auto *logout = qobject_cast<LogoutDialog *>(d);
            ASSERT_NE(logout, nullptr);
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Logout - day"));
            // The logout dialog is parented to the window handed to loginLogout and is titled with
            // the operator's ID.
            EXPECT_EQ(d->parentWidget(), &mainWindow);
            logout->lockButton()->click();
        })
        .then([&](QDialog *d) {
            // Locked: the operator's ID stays for the log, nothing may be done, other windows wait.
            EXPECT_EQ(session->state(), State::Locked);
            EXPECT_FALSE(session->commandsAllowed());
            EXPECT_EQ(op.get().id, QStringLiteral("day"));
            // While the session is locked, only the dialogs' parent stays enabled and other
            // top-level windows are disabled.
            EXPECT_FALSE(logViewer.isEnabled());
            EXPECT_TRUE(mainWindow.isEnabled());
            // A different operator unlocks, typed as Boss, which still finds boss.
            typeLogin(d, QStringLiteral("Boss"), QStringLiteral("b"));
        });

    ASSERT_TRUE(session->logInAtStart(&mainWindow));
    session->loginLogout(&mainWindow);

    EXPECT_EQ(answers.shown(), 3);
    EXPECT_EQ(answers.unexpected(), 0);
    EXPECT_EQ(session->state(), State::LoggedIn);
    EXPECT_EQ(session->currentOperator().id, QStringLiteral("boss"));
    EXPECT_TRUE(session->managerCommandsAllowed());
    EXPECT_EQ(op.get().name, QStringLiteral("The Boss"));
    // Unlocking enables the other windows again.
    EXPECT_TRUE(logViewer.isEnabled());
    EXPECT_EQ(levelOf(QStringLiteral("boss")), level::Manager | level::LoggedIn);
    // The locked operator's marker is cleared, and the marker moves to the operator who unlocked.
    EXPECT_EQ(levelOf(QStringLiteral("day")), 0);
    const auto rows = logRows();
    // Three rows: day's login, the lock entry carrying day's ID and name, and boss's login; no
    // separate logout row is written for day.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, QStringLiteral("day"));
    EXPECT_EQ(rows[1].desc, QStringLiteral("Lock"));
    EXPECT_EQ(rows[1].type, QStringLiteral("ND_K____"));
    EXPECT_EQ(rows[1].id, QStringLiteral("day"));
    EXPECT_EQ(rows[1].name, QStringLiteral("Day Shift"));
    EXPECT_EQ(rows[2].desc, QStringLiteral("KestrelPRO2 Login"));
    EXPECT_EQ(rows[2].id, QStringLiteral("boss"));
}

TEST_F(OperatorSessionTest, ClosingWhileLockedAsksTheLockedOperatorAndCancelKeepsRunning)
{
    addAccount(QStringLiteral("day"), QStringLiteral("d"));
    addAccount(QStringLiteral("boss"), QStringLiteral("b"), level::Manager);
    auto session = makeSession(0);
    test::DialogAnswers answers;
    // Four dialogs in order: the start-up login, the unlock dialog that lock opens at once, the
    // exit dialog of the first confirmExit, and the exit dialog of the second.
    answers.then(login(QStringLiteral("day"), QStringLiteral("d")))
        .then(cancel()) // the unlock dialog after the lock: still locked
        .then([this](QDialog *d) {
            auto *login = qobject_cast<LoginDialog *>(d);
            ASSERT_NE(login, nullptr);
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Exit"));
            // The exit dialog is a login dialog fixed to the locked operator: the ID is filled in
            // and disabled, so only a password is asked for.
            EXPECT_EQ(login->idEdit()->text(), QStringLiteral("day"));
            EXPECT_FALSE(login->idEdit()->isEnabled());
            EXPECT_EQ(d->focusWidget(), login->passwordEdit()); // focused once the window is active
            // At this point the log holds the login and the lock, and nothing yet for the exit.
            EXPECT_EQ(logRows().size(), 2u);
            d->reject();
        })
        .then([](QDialog *d) {
            // Another operator's password does not close the program: only the locked one's.
            typeLogin(d, {}, QStringLiteral("b"));
            EXPECT_TRUE(d->isVisible());
            // The refused password is selected for retyping, as after a refused login.
            EXPECT_EQ(qobject_cast<LoginDialog *>(d)->passwordEdit()->selectedText(), QStringLiteral("b"));
            typeLogin(d, {}, QStringLiteral("d"));
        });

    ASSERT_TRUE(session->logInAtStart(nullptr));
    session->lock(nullptr);
    EXPECT_EQ(session->state(), State::Locked);
    // A rejected exit dialog returns false and leaves both the lock and day's marker in place.
    EXPECT_FALSE(session->confirmExit(nullptr));
    EXPECT_EQ(session->state(), State::Locked);
    EXPECT_EQ(levelOf(QStringLiteral("day")), level::LoggedIn);
    // Day's own password confirms the exit, which logs day out and clears the marker.
    EXPECT_TRUE(session->confirmExit(nullptr));

    EXPECT_EQ(answers.shown(), 4);
    EXPECT_EQ(answers.unexpected(), 0);
    EXPECT_EQ(levelOf(QStringLiteral("day")), 0);
    const auto rows = logRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].desc, QStringLiteral("KestrelPRO2 Logout"));
    EXPECT_EQ(rows[2].id, QStringLiteral("day"));
}

TEST_F(OperatorSessionTest, ClosingAsksOnlyWhenAnOperatorIsLoggedInOrLockedAndAutoExitIsOff)
{
    const struct
    {
        const char *name;
        // dialogs is the number of exit dialogs that confirmExit is expected to show in the case.
        std::uint8_t flags;
        bool logIn;
        int dialogs;
    } cases[] = {
        { "nobody logged in: closes at once, nothing logged", 0, false, 0 },
        { "logged in: asks", 0, true, 1 },
        { "Auto Exit: closes at once, the logout still recorded", flag::AutoExit, true, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FreshOperatorSandbox fresh;
        fresh.addAccount(QStringLiteral("day"), QStringLiteral("d"));
        auto session = fresh.makeSession(c.flags);
        test::DialogAnswers answers;
        if (c.logIn) {
            answers.then(login(QStringLiteral("day"), QStringLiteral("d")));
            ASSERT_TRUE(session->logInAtStart(nullptr));
        }
        // Queued in every case and simply left unused where no dialog appears, which is why the
        // check uses the difference in shown rather than the total.
        answers.then(login({}, QStringLiteral("d")));
        const int before = answers.shown();
        EXPECT_TRUE(session->confirmExit(nullptr));
        EXPECT_EQ(answers.shown() - before, c.dialogs);
        EXPECT_EQ(answers.unexpected(), 0);
        EXPECT_EQ(fresh.levelOf(QStringLiteral("day")), 0);
        const auto rows = fresh.logRows();
        // A case that logged in ends with a login row and a logout row, even under Auto Exit where
        // no dialog asked.
        EXPECT_EQ(rows.size(), c.logIn ? 2u : 0u);
        if (c.logIn) {
            EXPECT_EQ(rows.back().desc, QStringLiteral("KestrelPRO2 Logout"));
        }
    }
}

TEST_F(OperatorSessionTest, ADatabaseThatCannotBeOpenedFindsNoAccount)
{
    addAccount(QStringLiteral("day"), QStringLiteral("d"));
    users::OperatorAccounts accounts(files, settings());
    // First proves that the account exists and can be read with the right settings.
    EXPECT_EQ(
        accounts.check(QStringLiteral("day"), QStringLiteral("d")).check, users::OperatorAccounts::Check::Accepted);
    core::Settings wrong = settings();
    wrong.programPassword = QStringLiteral("not the password");
    // Same sandbox directory, but settings carrying a different program password, so this
    // DatabaseFiles cannot open the database that holds the account.
    store::DatabaseFiles locked(dir(), wrong, clock);
    users::OperatorAccounts unreadable(locked, wrong);
    // An unopenable database behaves like one with no accounts: the check reports an unknown ID
    // rather than a failure of its own, and marking the operator yields no value.
    EXPECT_EQ(
        unreadable.check(QStringLiteral("day"), QStringLiteral("d")).check, users::OperatorAccounts::Check::UnknownId);
    EXPECT_FALSE(unreadable.markOperator(QStringLiteral("day"), true).has_value());
}

} // namespace
} // namespace kestrel::gui::operators
