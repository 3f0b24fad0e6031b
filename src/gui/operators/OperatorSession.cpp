/*
 * Runs the operator state machine (StartUp, LoggedIn, Locked, LoggedOut) through modal login and
 * logout dialogs. Every login, unlock, logout and exit goes through `recordOperatorChange`, which
 * writes the account marker, the current-operator fields and the log entry, and emits
 * `operatorChanged`. `setState` emits `stateChanged` only on a real change. `m_engineRunning`
 * makes the engine start at the first login that finds it stopped and shut down at logout. Locking
 * disables other windows and keeps guarded pointers to them, so unlock, logout or destruction
 * re-enable the ones still alive.
 */
#include "gui/operators/OperatorSession.h"

#include "engine/Engine.h"
#include "gui/operators/LoginDialog.h"
#include "gui/operators/LogoutDialog.h"
#include "logs/CurrentOperator.h"
#include "logs/ProgramLog.h"
#include "users/OperatorLogEntries.h"

#include <QApplication>
#include <QWidget>

namespace kestrel::gui::operators {

OperatorSession::OperatorSession(Services services, std::uint8_t loginFlags, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_accounts(services.files, services.settings)
    , m_loginFlags(loginFlags)
{
    qRegisterMetaType<users::Operator>();
}

OperatorSession::~OperatorSession()
{
    // Windows still disabled by a lock are re-enabled, so none is left unusable after the session
    // goes.
    unblockWindows();
}

bool OperatorSession::logInAtStart(QWidget *parent)
{
    // Only StartUp prompts; later calls just report whether someone is logged in.
    if (m_state != State::StartUp)
        return m_state == State::LoggedIn;
    QString candidate;
    // Last User Login wins; Auto Login is tried only when no account is marked. An empty candidate
    // leads to the dialog.
    if (m_loginFlags & users::loginflag::LastUserLogin)
        candidate = m_accounts.markedLoggedIn();
    if (candidate.isEmpty() && (m_loginFlags & users::loginflag::AutoLogin))
        candidate = m_accounts.autoLoginAccount();
    return logInWith(parent, candidate);
}

bool OperatorSession::logInWith(QWidget *parent, QString candidate)
{
    if (candidate.isEmpty()) {
        LoginDialog dialog(m_accounts, m_services.texts, {}, parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        candidate = dialog.accepted().id;
    }
    // Only the ID is known here; `recordOperatorChange` replaces it with the stored account when
    // marking finds one. The state is set first because the current-operator fields are written
    // only in LoggedIn or Locked.
    m_operator = users::Operator { candidate, {}, 0 };
    setState(State::LoggedIn);
    recordOperatorChange(candidate, true);
    // A login after a logout starts the engine again, because logout clears the flag.
    if (m_services.engine && !m_engineRunning) {
        m_engineRunning = true;
        m_services.engine->start();
    }
    return true;
}

void OperatorSession::loginLogout(QWidget *parent)
{
    switch (m_state) {
    case State::StartUp:
        logInAtStart(parent);
        return;
    case State::LoggedOut:
        logInWith(parent, {});
        return;
    case State::Locked:
        unlock(parent);
        return;
    case State::LoggedIn: {
        LogoutDialog dialog(m_services.texts, m_operator.id, parent);
        // The result of `exec` is ignored; a closed dialog reports Cancel and changes nothing.
        dialog.exec();
        if (dialog.choice() == LogoutDialog::Choice::Logout)
            logout();
        else if (dialog.choice() == LogoutDialog::Choice::Lock)
            lock(parent);
        return;
    }
    }
}

void OperatorSession::logout()
{
    if (m_state != State::LoggedIn && m_state != State::Locked)
        return;
    if (m_services.engine && m_engineRunning) {
        m_engineRunning = false;
        m_services.engine->shutdown();
    }
    unblockWindows();
    // The logout entry still names the operator who logs out; the operator is cleared after it.
    recordOperatorChange(m_operator.id, false);
    m_operator = {};
    // The change is recorded while the state is still LoggedIn or Locked; only then are the fields
    // cleared.
    m_services.currentOperator.clear();
    setState(State::LoggedOut);
}

void OperatorSession::lock(QWidget *parent)
{
    if (m_state != State::LoggedIn)
        return;
    // The state becomes Locked first, because `unlock` acts only in that state. The parent's own
    // window stays enabled so the dialog over it can be used.
    setState(State::Locked);
    m_services.log.WriteProgramLog(users::operatorlog::lock(m_services.texts));
    blockOtherWindows(parent ? parent->window() : nullptr);
    // If the dialog is cancelled, the program stays Locked with its windows disabled;
    // "Login/Logout" asks again later.
    unlock(parent);
}

bool OperatorSession::unlock(QWidget *parent)
{
    if (m_state != State::Locked)
        return false;
    LoginDialog dialog(m_accounts, m_services.texts, {}, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Any account may unlock; the one that does becomes the operator. The DVR sessions stay.
    m_operator = users::Operator { dialog.accepted().id, {}, 0 };
    unblockWindows();
    setState(State::LoggedIn);
    recordOperatorChange(m_operator.id, true);
    return true;
}

bool OperatorSession::confirmExit(QWidget *parent)
{
    // The ID is preset, so only the current operator's password passes. Auto Exit, StartUp and
    // LoggedOut close without asking.
    if (!(m_loginFlags & users::loginflag::AutoExit) && (m_state == State::LoggedIn || m_state == State::Locked)) {
        LoginDialog dialog(m_accounts, m_services.texts, m_operator.id, parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
    }
    // The operator stays until the program ends, so its exit entry names them too.
    recordOperatorChange(m_operator.id, false);
    return true;
}

void OperatorSession::recordOperatorChange(const QString &id, bool loggingIn)
{
    const std::optional<users::Operator> marked = m_accounts.markOperator(id, loggingIn);
    // Only a login copies the stored account; a logout keeps the operator who leaves.
    if (loggingIn && marked) {
        m_operator = *marked;
    }
    if (m_state == State::LoggedIn || m_state == State::Locked)
        m_services.currentOperator.set(m_operator.id, m_operator.name);
    // An empty ID (an exit from StartUp) writes no log entry, but the signal is still emitted.
    if (!m_operator.id.isEmpty()) {
        m_services.log.WriteProgramLog(
            loggingIn ? users::operatorlog::login(m_services.texts) : users::operatorlog::logout(m_services.texts));
    }
    Q_EMIT operatorChanged(m_operator, loggingIn);
}

void OperatorSession::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void OperatorSession::blockOtherWindows(QWidget *keep)
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        // Hidden or already disabled windows are not recorded, so unblocking never enables a
        // window that was disabled for another reason.
        if (w == keep || !w->isVisible() || !w->isEnabled())
            continue;
        w->setEnabled(false);
        m_blocked.append(w);
    }
}

void OperatorSession::unblockWindows()
{
    for (const QPointer<QWidget> &w : std::as_const(m_blocked)) {
        // A window destroyed while blocked leaves a null QPointer and is skipped.
        if (w)
            w->setEnabled(true);
    }
    m_blocked.clear();
}

} // namespace kestrel::gui::operators
