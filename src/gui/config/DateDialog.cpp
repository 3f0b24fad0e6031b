/*
 * Wraps a calendar widget with localised OK and Cancel buttons, which the button box routes to
 * accept and reject. date and setDate read and write the calendar's selected date, and that date
 * is all the caller gets back.
 */
#include "gui/config/DateDialog.h"

#include "gui/WidgetIds.h"
#include "gui/config/ConfigurationDialog.h"
#include "gui/localise/TextCatalogue.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrel::gui::config {

DateDialog::DateDialog(QDate initial, QWidget *parent)
    : QDialog(parent)
    , m_calendar(new QCalendarWidget(this))
{
    setDialogId(this, ids::DateDialog);
    setWindowTitle(localise::builtinText(ids::DateDialog, 0));
    // An invalid date, or one in 1900 or earlier, is replaced by today's date, so the picker does
    // not start on it.
    m_calendar->setSelectedDate(initial.isValid() && initial.year() > 1900 ? initial : QDate::currentDate());
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok
        = buttons->addButton(localise::builtinText(ids::DateDialog, ids::DateOk), QDialogButtonBox::AcceptRole);
    QPushButton *cancel
        = buttons->addButton(localise::builtinText(ids::DateDialog, ids::DateCancel), QDialogButtonBox::RejectRole);
    setControlId(ok, ids::DateOk);
    setControlId(cancel, ids::DateCancel);
    // The button roles route OK to accept and Cancel to reject.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_calendar);
    layout->addWidget(buttons);
}

QDate DateDialog::date() const
{
    return m_calendar->selectedDate();
}

void DateDialog::setDate(QDate date)
{
    m_calendar->setSelectedDate(date);
}

} // namespace kestrel::gui::config
