/*
 * Turns the Log Viewer's filters into SQL WHERE text with bound values, for the program log and
 * the two DVR logs. Each conditionOf starts an empty LogCondition, adds the date range, then one
 * parenthesised OR group per restricting criterion. add() joins these groups with AND and keeps
 * the values in the order of their placeholders. A criterion that selects nothing or everything
 * adds no group.
 */
#include "logs/LogFilter.h"

#include <algorithm>

namespace kestrel::logs {

namespace {

using store::SqlValue;

/// The distinct letters of `letters` that belong to `alphabet`, in the alphabet's order.
QString known(const QString &letters, const QString &alphabet)
{
    // Walking the alphabet rather than the input drops unknown letters and duplicates: letters
    // "WXNW" against "NWEC" give "NW".
    QString out;
    for (const QChar c : alphabet) {
        if (letters.contains(c))
            out += c;
    }
    return out;
}

/// True when the marks select a subset: neither nothing nor everything.
bool restricts(const std::optional<QString> &letters, const QString &alphabet)
{
    if (!letters)
        return false;
    const QString k = known(*letters, alphabet);
    // Marks that hold only unknown letters count as none and restrict nothing.
    return !k.isEmpty() && k.size() < alphabet.size();
}

void addDates(LogCondition &c, const std::optional<DateRange> &dates)
{
    // Both ends are text, so the range works when LOG_DATE holds text of the same zero-padded
    // layout; a from that lies after its to matches no row.
    if (dates)
        c.add(QStringLiteral("LOG_DATE BETWEEN ? AND ?"),
            { SqlValue(dayStart(dates->from)), SqlValue(dayEnd(dates->to)) });
}

/// "(piece OR piece ...)" for the pieces, each with its values.
void addAnyOf(LogCondition &c, const QString &piece, const std::vector<std::vector<SqlValue>> &each)
{
    if (each.empty())
        return;
    QStringList pieces;
    std::vector<SqlValue> values;
    for (const auto &v : each) {
        // The same piece repeats once per entry and that entry's values are appended in step, so
        // two levels give "((LEVEL >= ? AND LEVEL < ?) OR (LEVEL >= ? AND LEVEL < ?))" with four
        // values in order.
        pieces << piece;
        values.insert(values.end(), v.begin(), v.end());
    }
    c.add(QLatin1Char('(') + pieces.join(QLatin1String(" OR ")) + QLatin1Char(')'), std::move(values));
}

template<typename T> std::vector<T> distinct(std::vector<T> v)
{
    // The sort is needed both for unique(), which only removes adjacent duplicates, and for the
    // binary_search in the event-log branch.
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

} // namespace

LogSource sourceOf(dvr::LogKind kind)
{
    return kind == dvr::LogKind::System ? LogSource::DvrSystem : LogSource::DvrEvent;
}

const QString &ProgramLogFilter::severityLetters()
{
    static const QString s = QStringLiteral("NWEC");
    return s;
}

const QString &ProgramLogFilter::kindLetters()
{
    static const QString s = QStringLiteral("LRDSXIUKMBFAJ");
    return s;
}

const std::vector<int> &DvrLogFilter::eventCodes()
{
    static const std::vector<int> codes { 0x1400, 0x1401, 0x1402, 0x1403, 0x1404, 0x1410, 0x1420, 0x1440 };
    return codes;
}

void LogCondition::add(const QString &piece, std::vector<SqlValue> pieceValues)
{
    if (!sql.isEmpty())
        sql += QLatin1String(" AND ");
    sql += piece;
    values.insert(
        values.end(), std::make_move_iterator(pieceValues.begin()), std::make_move_iterator(pieceValues.end()));
}

QString dayStart(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1String(" 00:00:00");
}

QString dayEnd(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1String(" 23:59:59");
}

LogCondition conditionOf(const ProgramLogFilter &f)
{
    LogCondition c;
    addDates(c, f.dates);
    // LIKE with the pattern bound: the severity letter at the start of LOG_TYPE, a kind letter
    // anywhere in it. Two kind entries share M; the letter is matched once.
    if (restricts(f.severities, ProgramLogFilter::severityLetters())) {
        std::vector<std::vector<SqlValue>> each;
        for (const QChar l : known(*f.severities, ProgramLogFilter::severityLetters()))
            each.push_back({ SqlValue(QString(l) + QLatin1Char('%')) });
        addAnyOf(c, QStringLiteral("LOG_TYPE LIKE ?"), each);
    }
    if (restricts(f.kinds, ProgramLogFilter::kindLetters())) {
        std::vector<std::vector<SqlValue>> each;
        for (const QChar l : known(*f.kinds, ProgramLogFilter::kindLetters()))
            each.push_back({ SqlValue(QLatin1Char('%') + QString(l) + QLatin1Char('%')) });
        addAnyOf(c, QStringLiteral("LOG_TYPE LIKE ?"), each);
    }
    return c;
}

LogCondition conditionOf(LogSource source, const DvrLogFilter &f)
{
    LogCondition c;
    addDates(c, f.dates);
    if (source == LogSource::DvrSystem) {
        std::vector<std::vector<SqlValue>> levels;
        for (const LogLevel l : distinct(f.levels)) {
            const std::int64_t k = static_cast<int>(l);
            // A level k covers LEVEL from k*4096 up to the next multiple: Warning (2) keeps LEVEL
            // 8192 to 12287, that is 0x2000 to 0x2FFF.
            levels.push_back({ SqlValue(k * 4096), SqlValue((k + 1) * 4096) });
        }
        addAnyOf(c, QStringLiteral("(LEVEL >= ? AND LEVEL < ?)"), levels);
        const std::vector<SystemLogType> types = distinct(f.systemTypes);
        // Three distinct groups are every SystemLogType, so no TYPE condition is added; Disk (2)
        // alone gives TYPE 512 to 767.
        if (types.size() < 3) {
            std::vector<std::vector<SqlValue>> each;
            for (const SystemLogType t : types) {
                const std::int64_t k = static_cast<int>(t);
                each.push_back({ SqlValue(k * 256), SqlValue((k + 1) * 256) });
            }
            addAnyOf(c, QStringLiteral("(TYPE >= ? AND TYPE < ?)"), each);
        }
    } else if (source == LogSource::DvrEvent) {
        std::vector<int> types = distinct(f.eventTypes);
        const auto &all = DvrLogFilter::eventCodes();
        // The condition is dropped only when every known code is selected; otherwise each selected
        // code, including any outside eventCodes(), is matched one by one.
        const bool every = std::all_of(
            all.begin(), all.end(), [&](int code) { return std::binary_search(types.begin(), types.end(), code); });
        if (!every) {
            std::vector<std::vector<SqlValue>> each;
            for (const int t : types)
                each.push_back({ SqlValue(std::int64_t { t }) });
            addAnyOf(c, QStringLiteral("TYPE = ?"), each);
        }
    }
    return c;
}

} // namespace kestrel::logs
