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

/// The new password an operator sets after logging in with the installation's default
/// administrator password, which every installation shares: typed twice, at most 8 characters,
/// not the default again. OK stores it (as a hash) and closes; a password that cannot be taken
/// says why in the window, without a message box. Cancel closes without a change, and the login
/// that asked for it does not happen.
class PasswordChangeDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PasswordChangeDialog)

public:
    PasswordChangeDialog(const users::OperatorAccounts &accounts, const lang::StringTable &texts,
        const QString &accountId, QWidget *parent = nullptr);

    QLineEdit *passwordEdit() const { return m_password; }
    QLineEdit *repeatedEdit() const { return m_repeated; }
    QLabel *problemLabel() const { return m_problem; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    void trySave();

    const users::OperatorAccounts &m_accounts;
    const lang::StringTable &m_texts;
    QString m_accountId;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_repeated = nullptr;
    QLabel *m_problem = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace kestrel::gui::operators
