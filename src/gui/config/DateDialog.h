#pragma once

#include <QDate>
#include <QDialog>

class QCalendarWidget;

namespace kestrel::gui::config {

/// The "Date" dialog: one date picker, OK and Cancel. Asks for the date of the range "User Select".
class DateDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DateDialog)

public:
    DateDialog(QDate initial, QWidget *parent);
    QDate date() const;
    void setDate(QDate date);

private:
    QCalendarWidget *m_calendar;
};

} // namespace kestrel::gui::config
