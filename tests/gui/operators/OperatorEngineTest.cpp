// The operator drives the real engine against in-process simulated DVRs: a login starts the DVR
// sessions, a lock and an unlock by another operator leave them running, a logout closes them all.
#include "DialogAnswers.h"
#include "engine/EngineFixture.h"
#include "gui/operators/LoginDialog.h"
#include "gui/operators/LogoutDialog.h"
#include "gui/operators/OperatorSession.h"

#include <QLineEdit>
#include <QPushButton>

namespace kestrel::gui::operators {
namespace {

using engine::DvrState;

class OperatorEngineTest : public engine::EngineTest
{
protected:
    void addAccount(const QString &id, const QString &password)
    {
        store::UserRow row;
        row.id = id;
        row.pwd = password;
        ASSERT_TRUE(store::appendRow(files.openDvr(), store::schema::userTable(), row));
    }
    static test::DialogAnswers::Answer login(const QString &id, const QString &password)
    {
        return [id, password](QDialog *d) {
            auto *dialog = qobject_cast<LoginDialog *>(d);
            ASSERT_NE(dialog, nullptr);
            dialog->idEdit()->setText(id);
            dialog->passwordEdit()->setText(password);
            dialog->okButton()->click();
        };
    }
    static test::DialogAnswers::Answer choose(bool lock)
    {
        return [lock](QDialog *d) {
            auto *dialog = qobject_cast<LogoutDialog *>(d);
            ASSERT_NE(dialog, nullptr);
            (lock ? dialog->lockButton() : dialog->logoutButton())->click();
        };
    }
    /// Everything queued to the engine before now has been done and its signals have arrived.
    engine::CommandResult roundTrip()
    {
        const quint64 ticket = facade->refreshDisks();
        EXPECT_TRUE(kestrel::test::waitFor([&] { return results.contains(ticket); }, std::chrono::seconds(30)));
        return results.value(ticket);
    }
    QHash<quint64, engine::CommandResult> results;
    /// Logged in, whatever the DVR's own backup does meanwhile: with its disk absent, a DVR whose
    /// rules want a copy halts its backup (still logged in) as soon as its file list arrives.
    static bool loggedIn(DvrState s)
    {
        return s == DvrState::LoggedIn || s == DvrState::Copying || s == DvrState::Halted;
    }
    bool allLoggedIn(const std::vector<int> &keys) const
    {
        for (int key : keys) {
            const auto d = facade->dvr(key);
            if (!d || !loggedIn(d->state))
                return false;
        }
        return true;
    }
    std::vector<store::ProgramLogRow> rowsNamed(const QString &desc) const
    {
        std::vector<store::ProgramLogRow> out;
        for (auto &r : store::selectRows<store::ProgramLogRow>(
                 files.openProgramLog(), store::schema::programLog(), { {}, {}, QStringLiteral("rowid ASC") })) {
            if (r.row.desc == desc)
                out.push_back(r.row);
        }
        return out;
    }
};

TEST_F(OperatorEngineTest, LoginStartsTheDvrsLockKeepsThemRunningLogoutClosesEveryConnection)
{
    addAccount(QStringLiteral("day"), QStringLiteral("d"));
    addAccount(QStringLiteral("boss"), QStringLiteral("b"));
    volumesPresent = false; // no disk: the DVRs log in and stay logged in, nothing is copied (a copy they want halts)
    const std::vector<int> keys = { addDvr(0), addDvr(1) };
    facade = std::make_unique<engine::Engine>(services());
    std::vector<std::pair<int, DvrState>> states;
    int stopped = 0;
    QObject::connect(facade.get(), &engine::Engine::dvrChanged, facade.get(),
        [&states](const engine::DvrSnapshot &d) { states.emplace_back(d.key, d.state); });
    QObject::connect(facade.get(), &engine::Engine::stopped, facade.get(), [&stopped] { ++stopped; });
    QObject::connect(facade.get(), &engine::Engine::commandFinished, facade.get(),
        [this](const engine::CommandResult &r) { results.insert(r.ticket, r); });
    OperatorSession session({ files, settings(), texts, log, op, facade.get() }, 0);
    test::DialogAnswers answers;
    answers.then(login(QStringLiteral("day"), QStringLiteral("d")))
        .then(choose(true))
        .then(login(QStringLiteral("BOSS"), QStringLiteral("b")))
        .then(choose(false))
        .then(login(QStringLiteral("day"), QStringLiteral("d")));

    // Before anyone logs in no DVR session exists, and commands that need a started engine are
    // refused instead of reaching for what is not there yet.
    EXPECT_FALSE(roundTrip().ok);
    const quint64 removed = facade->listCatalogueDays(-1, QStringLiteral("0A0009"));
    const quint64 deleted = facade->deleteCopies(-1, QStringLiteral("0A0009"), { diskRoot + QStringLiteral("x") });
    EXPECT_TRUE(kestrel::test::waitFor([&] { return results.contains(removed) && results.contains(deleted); }));
    EXPECT_FALSE(results.value(removed).ok);
    EXPECT_FALSE(results.value(deleted).ok);
    EXPECT_TRUE(facade->dvrs().isEmpty());
    ASSERT_TRUE(session.logInAtStart(nullptr));
    ASSERT_TRUE(kestrel::test::waitFor([&] { return allLoggedIn(keys); }, std::chrono::seconds(30)));
    // The DVRs' login entries name the operator who was logged in.
    const auto dvrLogins = rowsNamed(QStringLiteral("DVR login"));
    ASSERT_EQ(dvrLogins.size(), 2u);
    for (const auto &r : dvrLogins)
        EXPECT_EQ(r.id, QStringLiteral("day"));

    // Lock, then unlock as another operator: the sessions never leave their state.
    const std::size_t before = states.size();
    session.loginLogout(nullptr);
    EXPECT_EQ(session.state(), OperatorSession::State::LoggedIn);
    EXPECT_EQ(session.currentOperator().id, QStringLiteral("boss"));
    roundTrip();
    EXPECT_TRUE(allLoggedIn(keys));
    for (std::size_t i = before; i < states.size(); ++i)
        EXPECT_TRUE(loggedIn(states[i].second)) << "state " << static_cast<int>(states[i].second);
    EXPECT_EQ(rowsNamed(QStringLiteral("DVR login")).size(), 2u);
    EXPECT_EQ(stopped, 0);

    // Logout: every session closes and the window is left without DVRs.
    session.loginLogout(nullptr);
    EXPECT_EQ(session.state(), OperatorSession::State::LoggedOut);
    ASSERT_TRUE(
        kestrel::test::waitFor([&] { return stopped == 1 && facade->dvrs().isEmpty(); }, std::chrono::seconds(30)));
    const auto logouts = rowsNamed(QStringLiteral("KestrelPRO2 Logout"));
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_EQ(logouts[0].id, QStringLiteral("boss"));

    // The next login brings the sessions back.
    session.loginLogout(nullptr);
    ASSERT_TRUE(kestrel::test::waitFor([&] { return allLoggedIn(keys); }, std::chrono::seconds(30)));
    EXPECT_EQ(answers.shown(), 5);
    EXPECT_EQ(answers.unexpected(), 0);
}

} // namespace
} // namespace kestrel::gui::operators
