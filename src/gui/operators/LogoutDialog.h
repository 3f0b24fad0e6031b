#pragma once

#include <QDialog>

class QPushButton;

namespace kestrel::lang {
class StringTable;
}

namespace kestrel::gui::operators {

/// Asked of a logged-in operator on "Login/Logout": log out (every DVR connection closes), lock
/// (everything keeps running, the windows wait for a login), or cancel.
class LogoutDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogoutDialog)

public:
    enum class Choice { Cancel, Logout, Lock };

    LogoutDialog(const lang::StringTable &texts, const QString &operatorId, QWidget *parent = nullptr);

    Choice choice() const { return m_choice; }
    QPushButton *logoutButton() const { return m_logout; }
    QPushButton *lockButton() const { return m_lock; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    void choose(Choice choice);

    QPushButton *m_logout = nullptr;
    QPushButton *m_lock = nullptr;
    QPushButton *m_cancel = nullptr;
    Choice m_choice = Choice::Cancel;
};

} // namespace kestrel::gui::operators
