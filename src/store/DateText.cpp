#include "store/DateText.h"


namespace kestrel::store::datetext {

namespace {

QString format(int y, int mo, int d, int h, int mi, int s)
{
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
}

} // namespace

QString fromDate(const QDate &date)
{
    if (!date.isValid())
        return {};
    return format(date.year(), date.month(), date.day(), 0, 0, 0);
}

QString fromTimeOfDay(const QTime &time)
{
    if (!time.isValid())
        return {};
    return format(1899, 12, 30, time.hour(), time.minute(), time.second());
}

QString fromDateTime(const QDateTime &dt)
{
    if (!dt.isValid())
        return {};
    const QDate d = dt.date();
    const QTime t = dt.time();
    return format(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

QDateTime toDateTime(const QString &text)
{
    if (text.size() < 10)
        return {};
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    QTime time(0, 0, 0);
    if (text.size() >= 19)
        time = QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return {};
    // Stored values are wall-clock readings without a zone; keep them exactly (a local zone would
    // move a time inside a daylight-saving gap).
    return QDateTime(date, time, Qt::UTC);
}

QDate toDate(const QString &text)
{
    return toDateTime(text).date();
}

QTime toTimeOfDay(const QString &text)
{
    return toDateTime(text).time();
}

} // namespace kestrel::store::datetext
