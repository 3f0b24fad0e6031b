/*
 * Renders DVR log entries three ways: an aligned text line, a CSV row and a JSON object. Level and
 * type texts come from the string table, chosen by bit fields of the entry's code for system logs
 * and by exact code values for event logs. The DVR's own text is made visible for the line and CSV
 * forms, but only decoded for JSON, whose writer escapes it.
 */
#include "dvr/LogEntryText.h"

#include "core/VisibleText.h"
#include "lang/StringTable.h"

namespace kestrel::dvr {

namespace {

// Quotes a field only when it holds a comma, quote or line break, doubling inner quotes: say "hi",
// becomes "say ""hi""," in quotes.
QString csvField(QString value)
{
    if (value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"')) || value.contains(QLatin1Char('\n'))
        || value.contains(QLatin1Char('\r'))) {
        value.replace(QLatin1String("\""), QLatin1String("\"\""));
        return QLatin1Char('"') + value + QLatin1Char('"');
    }
    return value;
}

QString entryText(const protocol::DvrLogEntry &e)
{
    // The DVR's text is data: control characters would steer a terminal or break a CSV row.
    return core::visibleDeviceText(e.text);
}

} // namespace

LogEntryText::LogEntryText(const lang::StringTable &texts, LogKind kind)
    : m_texts(texts)
    , m_kind(kind)
{
}

QString LogEntryText::level(std::uint16_t code) const
{
    // Event logs carry no level.
    if (m_kind == LogKind::Event)
        return QString();
    // The top four bits give the level; 1 to 4 select consecutive texts, so code 0x2105 gives
    // level 2 and text 20133, and 0 or 5 and above give an empty string.
    const int level = (code & 0xF000) >> 12;
    return level >= 1 && level <= 4 ? m_texts.text(20132 + level - 1) : QString();
}

QString LogEntryText::type(std::uint16_t code) const
{
    if (m_kind == LogKind::System) {
        // The low twelve bits give the type; only 0x100 to 0x3FF map, by their high byte, so 0x105
        // picks 20216 and 0x3FF picks 20218.
        const int type = code & 0x0FFF;
        if (type >= 0x100 && type <= 0x3FF)
            return m_texts.text(20216 + (type >> 8) - 1);
        return QString();
    }
    // Logs other than System are matched on the whole code; any unlisted code gives an empty type.
    switch (code) {
    case 0x1400:
        return m_texts.text(20219);
    case 0x1401:
        return m_texts.text(20220);
    case 0x1402:
        return m_texts.text(20221);
    case 0x1403:
        return m_texts.text(20222);
    case 0x1404:
        return m_texts.text(20223);
    case 0x1410:
        return m_texts.text(20224);
    case 0x1420:
        return m_texts.text(20225);
    case 0x1440:
        return m_texts.text(20226);
    default:
        return QString();
    }
}

QDateTime LogEntryText::time(const protocol::DvrLogEntry &e)
{
    const QDate date(e.year, e.month, e.day);
    // A millisecond above 999 is taken as 0 instead of making the time invalid; a bad date or time
    // gives a null QDateTime.
    const QTime t(e.hour, e.minute, e.second, e.msec <= 999 ? e.msec : 0);
    if (!date.isValid() || !t.isValid())
        return {};
    return QDateTime(date, t);
}

QDateTime LogEntryText::parseSince(const QString &text)
{
    // Formats are tried in order and the first valid parse wins; text matching none yields an
    // invalid QDateTime.
    for (const auto *format :
        { "yyyy-MM-dd", "yyyy-MM-dd HH:mm", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm", "yyyy-MM-ddTHH:mm:ss" }) {
        const QDateTime t = QDateTime::fromString(text, QString::fromLatin1(format));
        if (t.isValid())
            return t;
    }
    return {};
}

static QString stamp(const protocol::DvrLogEntry &e)
{
    // The raw fields are printed unchecked, so an out-of-range month or millisecond shows as
    // received.
    return QString::asprintf(
        "%04u-%02u-%02u %02u:%02u:%02u.%03u", e.year, e.month, e.day, e.hour, e.minute, e.second, e.msec);
}

QString LogEntryText::line(const protocol::DvrLogEntry &e) const
{
    // Level, type and value are padded to 8, 11 and 5 characters so the columns line up.
    return QStringLiteral("%1  %2 %3 %4  %5")
        .arg(stamp(e), level(e.code).leftJustified(8), type(e.code).leftJustified(11),
            QString::number(e.value).rightJustified(5), entryText(e));
}

QString LogEntryText::csvHeader()
{
    return QStringLiteral("date,time,msec,level,type,code,value,text");
}

QString LogEntryText::csvLine(const protocol::DvrLogEntry &e) const
{
    // The code is written as "0x" and four hex digits, so 0x42 becomes "0x0042".
    return QStringList { QString::asprintf("%04u-%02u-%02u", e.year, e.month, e.day),
        QString::asprintf("%02u:%02u:%02u", e.hour, e.minute, e.second), QString::number(e.msec),
        csvField(level(e.code)), csvField(type(e.code)), QStringLiteral("0x%1").arg(e.code, 4, 16, QLatin1Char('0')),
        QString::number(e.value), csvField(entryText(e)) }
        .join(QLatin1Char(','));
}

QJsonObject LogEntryText::json(const protocol::DvrLogEntry &e) const
{
    QJsonObject o;
    o[QStringLiteral("time")] = stamp(e);
    o[QStringLiteral("level")] = level(e.code);
    o[QStringLiteral("type")] = type(e.code);
    o[QStringLiteral("code")] = e.code;
    o[QStringLiteral("value")] = e.value;
    // Unescaped: the JSON writer escapes (see core::visibleJson).
    o[QStringLiteral("text")] = core::decodeDeviceText(e.text);
    return o;
}

} // namespace kestrel::dvr
