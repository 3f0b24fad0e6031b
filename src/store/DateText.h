#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

namespace kestrel::store {

/// Dates and times are stored as text "YYYY-MM-DD HH:MM:SS": a date at midnight, a time of day on
/// the zero date 1899-12-30, a date and time as they are. Text sorts in time order.
namespace datetext {

QString fromDate(const QDate &date);
QString fromTimeOfDay(const QTime &time);
QString fromDateTime(const QDateTime &dateTime);

/// Parses any of the three forms; an empty or malformed text gives an invalid value.
QDateTime toDateTime(const QString &text);
QDate toDate(const QString &text);
QTime toTimeOfDay(const QString &text);

} // namespace datetext

} // namespace kestrel::store
