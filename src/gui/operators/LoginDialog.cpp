#include "gui/operators/LoginDialog.h"

#include "gui/WidgetIds.h"
#include "gui/localise/Localiser.h"
#include "gui/localise/TextCatalogue.h"
#include "gui/operators/OperatorIcons.h"
#include "gui/operators/OperatorIds.h"
#include "gui/operators/PasswordChangeDialog.h"
#include "lang/StringTable.h"
#include "users/OperatorLogEntries.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kestrel::gui::operators {

LoginDialog::LoginDialog(
    const users::OperatorAccounts &accounts, const lang::StringTable &texts, const QString &presetId, QWidget *parent)
    : QDialog(parent)
    , m_accounts(accounts)
    , m_texts(texts)
{
    // A first start has no account yet: the default one exists before anybody is asked.
    m_accounts.ensureDefaultAccount();
    setDialogId(this, ids::LoginDialog);
    setWindowTitle(localise::builtinText(ids::LoginDialog, 0));
    setWindowModality(Qt::ApplicationModal);

    auto *picture = new QLabel(this);
    const QIcon icon = lockIcon();
    picture->setPixmap(icon.pixmap(48, 48));
    picture->setFixedSize(48, 48);
    picture->setAlignment(Qt::AlignTop);

    m_id = new QLineEdit(this);
    m_id->setMaxLength(IdMaxLength);
    setControlId(m_id, ids::LoginIdEdit);
    m_password = new QLineEdit(this);
    m_password->setMaxLength(PasswordMaxLength);
    m_password->setEchoMode(QLineEdit::Password);
    setControlId(m_password, ids::LoginPasswordEdit);

    auto *fields = new QFormLayout;
    fields->addRow(texts.text(users::textid::UserId), m_id);
    fields->addRow(texts.text(users::textid::Password), m_password);

    // A refused try is said in the window (not which of the two was wrong: that would tell a
    // stranger which IDs exist); typing either again takes it away.
    m_problem = new QLabel(texts.text(users::textid::LoginRefused), this);
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: #C00000"));
    m_problem->hide();
    connect(m_id, &QLineEdit::textEdited, m_problem, &QWidget::hide);
    connect(m_password, &QLineEdit::textEdited, m_problem, &QWidget::hide);

    auto *buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(localise::builtinText(ids::LoginDialog, ids::LoginOk), QDialogButtonBox::AcceptRole);
    m_cancel
        = buttons->addButton(localise::builtinText(ids::LoginDialog, ids::LoginCancel), QDialogButtonBox::RejectRole);
    m_ok->setDefault(true);
    m_ok->setAutoDefault(true);
    setControlId(m_ok, ids::LoginOk);
    setControlId(m_cancel, ids::LoginCancel);
    // OK checks first and closes only on success; Cancel closes at once.
    connect(m_ok, &QPushButton::clicked, this, &LoginDialog::tryLogin);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *top = new QHBoxLayout;
    top->setSpacing(20);
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addLayout(fields, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->addLayout(top);
    layout->addWidget(m_problem);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    setMinimumWidth(340);

    localise::localiseDialog(this, texts);
    if (!presetId.isEmpty()) {
        setWindowTitle(texts.text(users::textid::Exit));
        m_id->setText(presetId);
        m_id->setEnabled(false);
        m_password->setFocus();
    } else {
        m_id->setFocus();
    }
}

void LoginDialog::tryLogin()
{
    const users::OperatorAccounts::CheckResult result = m_accounts.check(m_id->text(), m_password->text());
    switch (result.check) {
    case users::OperatorAccounts::Check::UnknownId:
        m_problem->show();
        // A disabled (preset) ID cannot be retyped: the password is what the operator can change.
        if (m_id->isEnabled()) {
            m_id->setFocus();
            m_id->selectAll();
        } else {
            m_password->setFocus();
            m_password->selectAll();
        }
        return;
    case users::OperatorAccounts::Check::WrongPassword:
        m_problem->show();
        m_password->setFocus();
        m_password->selectAll();
        return;
    case users::OperatorAccounts::Check::Accepted:
        if (result.mustChangePassword) {
            // The password every installation shares: nothing happens under it until the
            // operator has set their own. Asked from this window's own loop, not inside the click.
            if (!m_askingNewPassword) {
                m_askingNewPassword = true;
                QMetaObject::invokeMethod(
                    this, [this, account = result.account] { askNewPassword(account); }, Qt::QueuedConnection);
            }
            return;
        }
        m_accepted = result.account;
        m_password->clear();
        accept();
        return;
    }
}

void LoginDialog::askNewPassword(const users::Operator &account)
{
    PasswordChangeDialog change(m_accounts, m_texts, account.id, this);
    const bool changed = change.exec() == QDialog::Accepted;
    m_askingNewPassword = false;
    if (!changed) {
        // Cancelled: nobody logs in; the login window stays for another try or its own Cancel.
        m_password->setFocus();
        m_password->selectAll();
        return;
    }
    m_accepted = account;
    m_password->clear();
    accept();
}

} // namespace kestrel::gui::operators
