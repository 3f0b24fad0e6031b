#pragma once

#include "users/OperatorAccounts.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrel::lang {
class StringTable;
}

namespace kestrel::gui::operators {

/// The login window: an operator types an ID and a password. The ID is found without regard to
/// case, the password must match exactly; a wrong one gives no message, only the offending field
/// selected for retyping. With a preset ID (the exit and unlock checks of one operator) the ID
/// cannot be changed and the window is titled "Exit". A password accepted that is the
/// installation's default administrator password asks for a new one (PasswordChangeDialog)
/// before the window closes with OK; without it the window stays open and nobody logs in.
///
/// Never shows, logs or keeps a password beyond the check.
class LoginDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginDialog)

public:
    static constexpr int IdMaxLength = 32;
    static constexpr int PasswordMaxLength = 8;

    LoginDialog(const users::OperatorAccounts &accounts, const lang::StringTable &texts, const QString &presetId = {},
        QWidget *parent = nullptr);

    /// After OK: the account as stored.
    const users::Operator &accepted() const { return m_accepted; }

    QLineEdit *idEdit() const { return m_id; }
    QLineEdit *passwordEdit() const { return m_password; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }
    /// Says that the ID or the password was wrong, after such a try; hidden until then and again
    /// once either is typed anew.
    QLabel *problemLabel() const { return m_problem; }

private:
    void tryLogin();
    void askNewPassword(const users::Operator &account);

    const users::OperatorAccounts &m_accounts;
    const lang::StringTable &m_texts;
    QLineEdit *m_id = nullptr;
    QLineEdit *m_password = nullptr;
    QLabel *m_problem = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    users::Operator m_accepted;
    bool m_askingNewPassword = false;
};

} // namespace kestrel::gui::operators
