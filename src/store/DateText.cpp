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

namespace {

// Reads `count` decimal digits at `pos`; -1 when any is not a digit.
int digits(const QString &text, qsizetype pos, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text.at(pos + i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

} // namespace

// Parsed by hand: reading a large log turns hundreds of thousands of these texts into values.
QDateTime toDateTime(const QString &text)
{
    if (text.size() < 10 || text.at(4) != u'-' || text.at(7) != u'-')
        return {};
    const QDate date(digits(text, 0, 4), digits(text, 5, 2), digits(text, 8, 2));
    QTime time(0, 0, 0);
    if (text.size() >= 19) {
        if (text.at(10) != u' ' || text.at(13) != u':' || text.at(16) != u':')
            return {};
        time = QTime(digits(text, 11, 2), digits(text, 14, 2), digits(text, 17, 2));
    }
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
