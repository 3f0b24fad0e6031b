/*
 * Builds a three-way question: log out, lock or cancel. There are two large picture buttons and a
 * plain Cancel button. Every click goes through `choose`, which stores the answer and closes the
 * dialog, rejected for Cancel and accepted otherwise, so callers read `choice()` after `exec()`.
 */
#include "gui/operators/LogoutDialog.h"

#include "gui/WidgetIds.h"
#include "gui/localise/Localiser.h"
#include "gui/localise/TextCatalogue.h"
#include "gui/operators/OperatorIds.h"
#include "lang/StringTable.h"
#include "users/OperatorLogEntries.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace kestrel::gui::operators {

namespace {
// Both picture buttons get the same 32-pixel icon and the same 120x64 minimum size, so they line
// up side by side.
QPushButton *pictureButton(const QIcon &icon, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(icon, text, parent);
    button->setIconSize(QSize(32, 32));
    button->setMinimumSize(120, 64);
    return button;
}
} // namespace

LogoutDialog::LogoutDialog(const lang::StringTable &texts, const QString &operatorId, QWidget *parent)
    : QDialog(parent)
{
    setDialogId(this, ids::LogoutDialog);
    setWindowTitle(localise::builtinText(ids::LogoutDialog, 0));

    // A theme icon is used when the desktop has one; otherwise the style's standard icon is shown.
    m_logout = pictureButton(
        QIcon::fromTheme(QStringLiteral("system-log-out"), style()->standardIcon(QStyle::SP_DialogCloseButton)),
        texts.text(users::textid::Logout), this);
    m_lock = pictureButton(
        QIcon::fromTheme(QStringLiteral("system-lock-screen"), style()->standardIcon(QStyle::SP_DialogNoButton)),
        texts.text(users::textid::Lock), this);
    m_cancel = new QPushButton(localise::builtinText(ids::LogoutDialog, ids::LogoutCancel), this);
    setControlId(m_cancel, ids::LogoutCancel);
    // Cancel is the default button, so Enter dismisses the dialog rather than logging out.
    m_cancel->setDefault(true);

    connect(m_logout, &QPushButton::clicked, this, [this] { choose(Choice::Logout); });
    connect(m_lock, &QPushButton::clicked, this, [this] { choose(Choice::Lock); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { choose(Choice::Cancel); });

    auto *pictures = new QHBoxLayout;
    pictures->setSpacing(12);
    pictures->addWidget(m_logout);
    pictures->addWidget(m_lock);
    auto *cancelRow = new QHBoxLayout;
    cancelRow->addStretch(1);
    cancelRow->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->addLayout(pictures);
    layout->addSpacing(8);
    layout->addLayout(cancelRow);

    localise::localiseDialog(this, texts);
    // The operator ID is appended after localising, so it is added to the localised title, for
    // example "<title> - admin".
    setWindowTitle(QStringLiteral("%1 - %2").arg(windowTitle(), operatorId));
}

void LogoutDialog::choose(Choice choice)
{
    // Escape or the close button call `reject()` without passing through here, so `m_choice` keeps
    // its initial Cancel.
    m_choice = choice;
    if (choice == Choice::Cancel)
        reject();
    else
        accept();
}

} // namespace kestrel::gui::operators
