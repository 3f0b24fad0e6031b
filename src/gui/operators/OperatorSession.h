#pragma once

#include "users/OperatorAccounts.h"

#include <QObject>
#include <QPointer>
#include <QVector>

#include <cstdint>

class QWidget;

namespace kestrel::core {
struct Settings;
}
namespace kestrel::engine {
class Engine;
}
namespace kestrel::lang {
class StringTable;
}
namespace kestrel::logs {
class CurrentOperator;
class ProgramLog;
} // namespace kestrel::logs
namespace kestrel::store {
class DatabaseFiles;
}

namespace kestrel::gui::operators {

/// Who operates the program, and what that allows: start-up, login, logout, lock and unlock, and
/// the password check before the program closes. Lives on the window thread; its dialogs are
/// modal, so each call returns once the operator has answered.
///
/// It drives the engine for the operator: the DVR sessions start at a login from start-up or
/// from the logged-out state and all close at a logout; a lock and an unlock leave them running.
/// The window therefore never starts the engine itself; it shows DVR, file and backup commands
/// only while `commandsAllowed()`, and the configuration and update commands only for a Manager.
class OperatorSession final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OperatorSession)

public:
    enum class State {
        StartUp = 0, ///< no operator yet
        LoggedIn = 1, ///< an operator works
        Locked = 2, ///< everything runs; the windows wait for a login; the operator's ID stays
        LoggedOut = 3 ///< every DVR connection closed, no operator
    };
    Q_ENUM(State)

    /// What the session works with; everything referred to outlives it.
    struct Services
    {
        const store::DatabaseFiles &files;
        const core::Settings &settings;
        const lang::StringTable &texts;
        const kestrel::logs::ProgramLog &log;
        kestrel::logs::CurrentOperator &currentOperator; ///< the program log's LOG_ID and LOG_NAME
        engine::Engine *engine = nullptr; ///< null: no DVR sessions to drive (tests)
    };

    /// `loginFlags`: AUTOLOGON of the options (users::loginflag).
    OperatorSession(Services services, std::uint8_t loginFlags, QObject *parent = nullptr);
    ~OperatorSession() override;

    void setLoginFlags(std::uint8_t flags) { m_loginFlags = flags; }
    std::uint8_t loginFlags() const { return m_loginFlags; }

    /// The login at the end of start-up: "Last User Login" or "Auto Login" log an operator in
    /// without a dialog; otherwise the login dialog asks. False when nobody logged in (the operator
    /// cancelled); the state then stays StartUp and "Login/Logout" can log in later.
    bool logInAtStart(QWidget *parent);
    /// The main menu's "Login/Logout": logs in (start-up, logged out), offers Logout and Lock
    /// (logged in), or unlocks (locked; any account may unlock and become the operator).
    void loginLogout(QWidget *parent);
    /// Logs the operator out without asking: every DVR connection closes.
    void logout();
    /// Locks without asking: everything keeps running, every other window is blocked, and the
    /// login dialog asks for an operator at once (over `parent`). Cancel there leaves it locked.
    void lock(QWidget *parent);
    /// Asks a locked program for an operator; true when one logged in.
    bool unlock(QWidget *parent);
    /// The main window is closing: true when it may close. Unless "Auto Exit" is set, a logged-in
    /// or locked program asks for the current operator's password (ID preset); anything but OK
    /// keeps the program running. On true the operator's logout is recorded.
    bool confirmExit(QWidget *parent);

    State state() const { return m_state; }
    /// The operator logged in or locked; empty otherwise. Carries no password.
    const users::Operator &currentOperator() const { return m_operator; }
    /// DVR, file and backup commands are allowed.
    bool commandsAllowed() const { return m_state == State::LoggedIn; }
    /// The configuration and update commands are allowed.
    bool managerCommandsAllowed() const { return commandsAllowed() && m_operator.isManager(); }

    const users::OperatorAccounts &accounts() const { return m_accounts; }

Q_SIGNALS:
    /// After a login, a logout, an unlock and at exit, once the accounts' markers are written and
    /// the program-log entry is made. `op` is the operator after the change (at a logout: the one
    /// who logged out).
    void operatorChanged(const kestrel::users::Operator &op, bool loggingIn);
    void stateChanged(kestrel::gui::operators::OperatorSession::State state);

private:
    bool logInWith(QWidget *parent, QString candidate);
    /// The accounts' logged-in markers and the program-log entry of a change of operator.
    void recordOperatorChange(const QString &id, bool loggingIn);
    void setState(State state);
    void blockOtherWindows(QWidget *keep);
    void unblockWindows();

    Services m_services;
    users::OperatorAccounts m_accounts;
    std::uint8_t m_loginFlags = 0;
    State m_state = State::StartUp;
    users::Operator m_operator;
    bool m_engineRunning = false;
    QVector<QPointer<QWidget>> m_blocked;
};

} // namespace kestrel::gui::operators
