/*
 * Builds an application-modal dialog that asks twice for a new password for one account and stores
 * it through the accounts object. The OK button runs trySave, which has the accounts object judge
 * both entries and then store the password, closing with accept only when storing succeeds. Any
 * refusal is shown in a red label that stays hidden until needed, and the window stays open.
 * Cancel rejects with no change. The dialog keeps references to the accounts and the string table,
 * so both must outlive it.
 */
#include "gui/operators/PasswordChangeDialog.h"

#include "gui/WidgetIds.h"
#include "gui/localise/Localiser.h"
#include "gui/localise/TextCatalogue.h"
#include "gui/operators/OperatorIds.h"
#include "lang/StringTable.h"
#include "users/OperatorLogEntries.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrel::gui::operators {

namespace {

// Gives the string-table id of the message for a check result. None, and any value not listed,
// gives 0, but trySave calls this only for a problem other than None.
int problemText(users::OperatorAccounts::NewPasswordProblem problem)
{
    using Problem = users::OperatorAccounts::NewPasswordProblem;
    switch (problem) {
    case Problem::Empty:
        return users::textid::NewPasswordEmpty;
    case Problem::TooLong:
        return users::textid::NewPasswordTooLong;
    case Problem::Differ:
        return users::textid::NewPasswordsDiffer;
    case Problem::IsDefault:
        return users::textid::NewPasswordIsDefault;
    case Problem::None:
        break;
    }
    return 0;
}

// Each field is parented to the dialog, so Qt deletes it with the dialog.
QLineEdit *secretEdit(QWidget *parent, int controlId)
{
    auto *edit = new QLineEdit(parent);
    // One more than may be stored, so that a longer password is refused rather than cut unseen.
    edit->setMaxLength(users::OperatorAccounts::PasswordColumnWidth + 1);
    edit->setEchoMode(QLineEdit::Password);
    setControlId(edit, controlId);
    return edit;
}

} // namespace

PasswordChangeDialog::PasswordChangeDialog(
    const users::OperatorAccounts &accounts, const lang::StringTable &texts, const QString &accountId, QWidget *parent)
    : QDialog(parent)
    , m_accounts(accounts)
    , m_texts(texts)
    , m_accountId(accountId)
{
    setDialogId(this, ids::PasswordChangeDialog);
    setWindowTitle(localise::builtinText(ids::PasswordChangeDialog, 0));
    // Input to every other window of the program is blocked until this one closes.
    setWindowModality(Qt::ApplicationModal);

    auto *why = new QLabel(texts.text(users::textid::DefaultPasswordMustChange), this);
    why->setWordWrap(true);

    m_password = secretEdit(this, ids::NewPasswordEdit);
    m_repeated = secretEdit(this, ids::RepeatedPasswordEdit);
    auto *passwordLabel = new QLabel(localise::builtinText(ids::PasswordChangeDialog, ids::NewPasswordLabel), this);
    setControlId(passwordLabel, ids::NewPasswordLabel);
    auto *repeatedLabel
        = new QLabel(localise::builtinText(ids::PasswordChangeDialog, ids::RepeatedPasswordLabel), this);
    setControlId(repeatedLabel, ids::RepeatedPasswordLabel);
    auto *fields = new QFormLayout;
    // The account id is shown as a plain label, so it cannot be edited here.
    fields->addRow(new QLabel(texts.text(users::textid::UserId), this), new QLabel(accountId, this));
    fields->addRow(passwordLabel, m_password);
    fields->addRow(repeatedLabel, m_repeated);

    // Empty and hidden until trySave gives it a reason to show.
    m_problem = new QLabel(this);
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: #C00000"));
    m_problem->hide();

    auto *buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(
        localise::builtinText(ids::PasswordChangeDialog, ids::PasswordChangeOk), QDialogButtonBox::AcceptRole);
    m_cancel = buttons->addButton(
        localise::builtinText(ids::PasswordChangeDialog, ids::PasswordChangeCancel), QDialogButtonBox::RejectRole);
    // Enter in either field presses OK.
    m_ok->setDefault(true);
    setControlId(m_ok, ids::PasswordChangeOk);
    setControlId(m_cancel, ids::PasswordChangeCancel);
    // The box's accepted signal is not connected, so the AcceptRole button closes the dialog only
    // through trySave's accept.
    connect(m_ok, &QPushButton::clicked, this, &PasswordChangeDialog::trySave);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->addWidget(why);
    layout->addSpacing(8);
    layout->addLayout(fields);
    layout->addWidget(m_problem);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    setMinimumWidth(380);

    // Runs last, once every control and its id exist.
    localise::localiseDialog(this, texts);
    m_password->setFocus();
}

// Checks before storing, so setPassword never sees an empty, too long, mismatched or default
// password.
void PasswordChangeDialog::trySave()
{
    const users::OperatorAccounts::NewPasswordProblem problem
        = m_accounts.checkNewPassword(m_password->text(), m_repeated->text());
    if (problem == users::OperatorAccounts::NewPasswordProblem::None) {
        // The status converts to true when the store succeeded.
        if (const store::Status s = m_accounts.setPassword(m_accountId, m_password->text()); s) {
            // Both fields are cleared before closing so the typed password does not stay in the
            // widgets.
            m_password->clear();
            m_repeated->clear();
            accept();
            return;
        }
        // The database refused the change: the default password stays, and so does the window.
        m_problem->setText(m_texts.text(users::textid::NewPasswordNotStored));
    } else {
        m_problem->setText(m_texts.text(problemText(problem)));
    }
    m_problem->show();
    // On every refusal the repeat is cleared and the first entry selected, so typing replaces it
    // and both must be entered again.
    m_repeated->clear();
    m_password->setFocus();
    m_password->selectAll();
}

} // namespace kestrel::gui::operators
