/*
 * Counts the rows a filter selects from one log under a rowid snapshot, then serves windows of
 * those rows in time order. programLog and dvrLog open the database and call run, which first
 * tries countFromHours (summed hour counts, giving m_hours with each hour's start row) and
 * otherwise falls back to countByWalking (one ordered scan that records a key every Stride rows in
 * m_marks). run then prepares three seek statements, and read picks one per window: continue after
 * the previous window's last key, seek from the nearest anchor and skip, or skip from the first
 * row. Any failure is kept in m_error, which makes the query invalid and its reads empty.
 */
#include "logs/LogQuery.h"

#include "store/DatabaseFiles.h"
#include "store/DateText.h"

#include "store/LogHours.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <limits>
#include <tuple>

namespace kestrel::logs {

using store::SqlValue;

std::unique_ptr<LogQuery> LogQuery::programLog(
    const store::DatabaseFiles &files, const ProgramLogFilter &filter, std::optional<qint64> snapshot)
{
    store::Status s;
    store::Database db = files.openProgramLog(&s);
    std::unique_ptr<LogQuery> q(
        new LogQuery(std::move(db), LogSource::Program, store::schema::programLog(), conditionOf(filter)));
    // A failed open still yields an object; callers learn of the failure through isValid and
    // error.
    if (!q->m_db.isOpen())
        q->m_error = s.message().isEmpty() ? QStringLiteral("cannot open the program log") : s.message();
    else
        q->run(snapshot);
    return q;
}

std::unique_ptr<LogQuery> LogQuery::dvrLog(const store::DatabaseFiles &files, const QString &mac6, dvr::LogKind kind,
    const DvrLogFilter &filter, std::optional<qint64> snapshot, const std::atomic<bool> *stop)
{
    const LogSource source = sourceOf(kind);
    store::Status s;
    store::Database db;
    const QString path = files.dvrLogPath(mac6);
    // Opening is attempted only on an existing file; otherwise the status names the missing
    // database, and that message becomes m_error.
    if (!path.isEmpty() && QFile::exists(path))
        db = files.openDvrLog(mac6, &s);
    else
        s = store::Status::failure(QStringLiteral("no log database %1.MDB").arg(mac6));
    std::unique_ptr<LogQuery> q(new LogQuery(std::move(db), source,
        kind == dvr::LogKind::System ? store::schema::systemLog() : store::schema::eventLog(),
        conditionOf(source, filter)));
    if (!q->m_db.isOpen())
        q->m_error = s.message().isEmpty() ? QStringLiteral("cannot open %1.MDB").arg(mac6) : s.message();
    else
        q->run(snapshot, stop);
    return q;
}

LogQuery::LogQuery(store::Database db, LogSource source, store::TableSchema table, LogCondition condition)
    : m_db(std::move(db))
    , m_source(source)
    , m_table(std::move(table))
    , m_condition(std::move(condition))
    , m_msecColumn(source == LogSource::Program ? QStringLiteral("LOG_MSEC") : QStringLiteral("MSEC"))
    , m_dateColumn(m_table.indexOf("LOG_DATE"))
{
}

LogQuery::~LogQuery() = default;

QString LogQuery::fromWhere() const
{
    // "+rowid": the snapshot bound must not lure the planner away from the time-order index.
    QString sql = QStringLiteral(" FROM %1 WHERE +rowid <= ?").arg(store::Database::quotedIdentifier(m_table.name));
    if (!m_condition.sql.isEmpty())
        sql += QLatin1String(" AND ") + m_condition.sql;
    return sql;
}

QString LogQuery::orderBy(bool descending) const
{
    const QString dir = descending ? QStringLiteral(" DESC") : QString();
    // rowid is the last key, so rows with equal stamps still have a strict order, which the tuple
    // comparisons in the seek statements depend on.
    return QStringLiteral(" ORDER BY LOG_DATE%1, LOG_TIME%1, %2%1, rowid%1").arg(dir, m_msecColumn);
}

LogQuery::Key LogQuery::keyAt(const store::Statement &st, int c) const
{
    // The four keys are read from consecutive columns starting at c, in the order LOG_DATE,
    // LOG_TIME, milliseconds, rowid, as every select here lists them.
    return Key { st.text(c), st.text(c + 1), st.integer(c + 2), st.integer(c + 3) };
}

void LogQuery::run(std::optional<qint64> snapshot, const std::atomic<bool> *stop)
{
    // Older files may lack the time-order index; without it every window would sort the log.
    store::ensureIndexes(m_db, m_table);
    // False means either that the hours cannot be used or that reading them failed; only m_error
    // tells the two apart.
    if (!countFromHours(snapshot)) {
        if (!m_error.isEmpty())
            return;
        if (snapshot) {
            m_snapshot = *snapshot;
        } else {
            store::Statement st = m_db.prepare(
                QStringLiteral("SELECT max(rowid) FROM %1").arg(store::Database::quotedIdentifier(m_table.name)));
            if (!st.isValid() || !st.next()) {
                m_error = st.error().isEmpty() ? QStringLiteral("cannot read %1").arg(m_table.name) : st.error();
                return;
            }
            // An empty table gives a NULL maximum, so the snapshot is 0 and the count is 0.
            m_snapshot = st.isNull(0) ? 0 : st.integer(0);
        }
        countByWalking(stop);
        if (!m_error.isEmpty())
            return;
    }
    const QString keys = QStringLiteral("LOG_DATE, LOG_TIME, %1, rowid").arg(m_msecColumn);
    const QString select = QStringLiteral("SELECT ") + m_table.columnList() + QStringLiteral(", ") + keys + fromWhere();
    const QString tuple = QStringLiteral(" AND (LOG_DATE, LOG_TIME, %1, rowid) ").arg(m_msecColumn);
    // Parameters are bound in this order: snapshot, condition values, the four key values (in the
    // two keyed forms), LIMIT, and then OFFSET, which m_seekAfter does not have.
    m_seekStart = std::make_unique<store::Statement>(
        m_db.handle(), select + orderBy() + QStringLiteral(" LIMIT ? OFFSET ?"));
    m_seekFrom = std::make_unique<store::Statement>(m_db.handle(),
        select + tuple + QStringLiteral(">= (?, ?, ?, ?)") + orderBy() + QStringLiteral(" LIMIT ? OFFSET ?"));
    m_seekAfter = std::make_unique<store::Statement>(
        m_db.handle(), select + tuple + QStringLiteral("> (?, ?, ?, ?)") + orderBy() + QStringLiteral(" LIMIT ?"));
    // Only the first preparation error is kept.
    for (const auto *st : { m_seekStart.get(), m_seekFrom.get(), m_seekAfter.get() }) {
        if (!st->isValid() && m_error.isEmpty())
            m_error = st->error();
    }
}

bool LogQuery::countFromHours(std::optional<qint64> snapshot)
{
    const std::optional<store::LogHours> hours = store::LogHours::of(m_table);
    if (!hours)
        return false;
    // One read transaction: the log's highest rowid, the state of its hours and the hours agree.
    if (!m_db.exec(QStringLiteral("BEGIN")))
        return false;
    // The guard commits on every return, including the early false ones.
    const auto end = qScopeGuard([this] { m_db.exec(QStringLiteral("COMMIT")); });
    const std::optional<qint64> highest = hours->highestRowid(m_db);
    // Hours that do not cover the log send run to countByWalking instead.
    if (!highest || !hours->covers(m_db))
        return false;
    // A requested snapshot above the highest rowid is clamped to it.
    m_snapshot = snapshot ? std::min(*snapshot, *highest) : *highest;

    const QString where = m_condition.sql.isEmpty() ? QString() : QStringLiteral(" WHERE ") + m_condition.sql;
    store::Statement st = m_db.prepare(
        QStringLiteral("SELECT LOG_DATE, LOG_HOUR, sum(N) FROM %1%2 GROUP BY LOG_DATE, LOG_HOUR ORDER BY LOG_DATE, LOG_HOUR")
            .arg(store::Database::quotedIdentifier(hours->tableName()), where));
    st.bindAll(m_condition.values);
    std::vector<Hour> all;
    while (st.next())
        all.push_back(Hour { store::LogHours::valueAt(st, 0, false), store::LogHours::valueAt(st, 1, false), 0, st.integer(2) });
    if (!st.isValid() || !st.error().isEmpty()) {
        m_error = st.error();
        return false;
    }
    // Example: an hour summed to N = 10, and 3 of its selected rows have rowids above the
    // snapshot, so its count becomes 7.
    if (m_snapshot < *highest) {
        // Rows stored after the snapshot are in the hours but not in this result.
        const QString condition = m_condition.sql.isEmpty() ? QString() : QStringLiteral(" AND ") + m_condition.sql;
        store::Statement later = m_db.prepare(
            QStringLiteral("SELECT LOG_DATE, %1, count(*) FROM %2 WHERE rowid > ?%3 GROUP BY 1, 2")
                .arg(store::LogHours::hourExpression(), store::Database::quotedIdentifier(m_table.name), condition));
        later.bind(1, m_snapshot);
        later.bindAll(m_condition.values, 2);
        while (later.next()) {
            const store::SqlValue date = store::LogHours::valueAt(later, 0, false);
            const store::SqlValue hour = store::LogHours::valueAt(later, 1, false);
            // Counted under its hour, or under "" when its day is counted as a whole.
            for (const store::SqlValue &bucket : { hour, store::SqlValue(QString()) }) {
                // The binary search relies on `all` keeping the (date, hour) order in which the
                // query returned it.
                const auto it = std::lower_bound(
                    all.begin(), all.end(), std::make_pair(date, bucket), [](const Hour &h, const auto &key) {
                        return std::tie(h.date, h.hour) < std::tie(key.first, key.second);
                    });
                if (it != all.end() && it->date == date && it->hour == bucket) {
                    it->rows -= later.integer(2);
                    break;
                }
            }
        }
        if (!later.isValid() || !later.error().isEmpty()) {
            m_error = later.error();
            return false;
        }
    }
    qint64 n = 0;
    for (Hour &h : all) {
        // Hours left with no rows are dropped, so every kept hour covers a non-empty range of
        // rows.
        if (h.rows <= 0)
            continue;
        // Example: hours of 5, 0 and 3 rows keep starts 0 and 5 and give a count of 8.
        h.start = n;
        n += h.rows;
        m_hours.push_back(std::move(h));
    }
    m_count = n;
    if (n > 0) {
        const auto dateOf = [](const store::SqlValue &v) {
            const QString *text = std::get_if<QString>(&v);
            // A date that is not text yields an invalid QDate.
            return text ? store::datetext::toDate(*text) : QDate();
        };
        m_span = DateRange { dateOf(m_hours.front().date), dateOf(m_hours.back().date) };
    }
    return true;
}

void LogQuery::countByWalking(const std::atomic<bool> *stop)
{
    const QString keys = QStringLiteral("LOG_DATE, LOG_TIME, %1, rowid").arg(m_msecColumn);
    store::Statement scan = m_db.prepare(QStringLiteral("SELECT ") + keys + fromWhere() + orderBy());
    if (!scan.isValid()) {
        m_error = scan.error();
        return;
    }
    scan.bind(1, m_snapshot);
    scan.bindAll(m_condition.values, 2);
    qint64 n = 0;
    while (scan.next()) {
        // Marks fall on rows 0, 256, 512 and so on. The stop flag is checked only at those rows,
        // so a stop is noticed within Stride rows.
        if (n % Stride == 0) {
            if (stop && stop->load()) {
                m_error = QStringLiteral("stopped");
                m_marks.clear();
                return;
            }
            // Whenever there are rows, row 0 gets a mark, and the span below takes its first date
            // from it.
            m_marks.emplace(n, keyAt(scan, 0));
        }
        ++n;
    }
    if (!scan.error().isEmpty()) {
        m_error = scan.error();
        m_marks.clear();
        return;
    }
    m_count = n;
    if (n > 0) {
        store::Statement last = m_db.prepare(
            QStringLiteral("SELECT LOG_DATE") + fromWhere() + orderBy(true) + QStringLiteral(" LIMIT 1"));
        last.bind(1, m_snapshot);
        last.bindAll(m_condition.values, 2);
        // If this query returns nothing, m_span stays empty even though rows were counted.
        if (last.next())
            m_span = DateRange { store::datetext::toDate(m_marks.begin()->second.date), store::datetext::toDate(last.text(0)) };
    }
}

std::pair<std::optional<LogQuery::Key>, qint64> LogQuery::anchorFor(qint64 first) const
{
    std::optional<Key> key;
    qint64 from = 0;
    // The start of the row's hour, or of the nearest hour before it that can be sought by its
    // time (an hour without a date or time text has no key; its rows come before the keyed
    // ones of its day).
    auto hour = std::upper_bound(
        m_hours.begin(), m_hours.end(), first, [](qint64 row, const Hour &h) { return row < h.start; });
    while (hour != m_hours.begin()) {
        --hour;
        const QString *date = std::get_if<QString>(&hour->date);
        const QString *time = std::get_if<QString>(&hour->hour);
        if (date && time) {
            // The smallest msec and rowid put the key at or before the hour's first row, so the >=
            // seek starts at row hour->start and skipping first - start rows lands on `first`.
            key = Key { *date, *time, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min() };
            from = hour->start;
            break;
        }
    }
    // A row read or walked over before, when it lies nearer.
    auto mark = m_marks.upper_bound(first);
    if (mark != m_marks.begin()) {
        --mark;
        // The mark wins when no hour key was found or when it lies at or after that hour's start,
        // leaving fewer rows to skip.
        if (!key || mark->first >= from) {
            key = mark->second;
            from = mark->first;
        }
    }
    // Example: with first = 700 and the nearest mark at 512, the seek starts at row 512 and skips
    // 188 rows.
    return { key, first - from };
}

bool LogQuery::read(qint64 first, int n, const std::function<void(const store::Statement &)> &row)
{
    // A request outside the result reads nothing and still reports success while the query is
    // valid.
    if (!isValid() || first < 0 || n <= 0 || first >= m_count)
        return isValid();
    n = static_cast<int>(std::min<qint64>(n, m_count - first));
    // Sequential paging continues: after a window over rows 0..99, a read from 100 uses
    // m_seekAfter with the last key and no offset.
    const bool continues = m_continue && m_continue->first == first;
    std::optional<Key> key;
    qint64 skip = 0;
    if (continues)
        key = m_continue->second;
    else
        std::tie(key, skip) = anchorFor(first);
    store::Statement &st = continues ? *m_seekAfter : key ? *m_seekFrom : *m_seekStart;
    st.reset();
    int p = 1;
    st.bind(p++, m_snapshot);
    st.bindAll(m_condition.values, p);
    p += static_cast<int>(m_condition.values.size());
    if (key) {
        st.bind(p++, key->date);
        st.bind(p++, key->time);
        st.bind(p++, key->msec);
        st.bind(p++, key->rowid);
    }
    st.bind(p++, std::int64_t { n });
    if (!continues)
        st.bind(p++, skip);
    // The four key columns follow the table's columns in the select.
    const int keyColumn = static_cast<int>(m_table.columns->size());
    int got = 0;
    Key lastKey;
    while (st.next()) {
        row(st);
        lastKey = keyAt(st, keyColumn);
        // The first row of a window that had to skip becomes a mark, so a later jump nearby skips
        // fewer rows.
        if (got == 0 && !continues && skip > 0)
            m_marks.emplace(first, lastKey); // the next jump near here skips fewer rows
        ++got;
    }
    if (!st.error().isEmpty()) {
        m_continue.reset();
        return false;
    }
    // An empty but successful window leaves the previous continuation in place.
    if (got > 0)
        m_continue.emplace(first + got, std::move(lastKey));
    return true;
}

std::vector<store::ProgramLogRow> LogQuery::programRows(qint64 first, int n)
{
    std::vector<store::ProgramLogRow> rows;
    // Asking for rows of the other kind of log returns nothing and reads nothing.
    if (m_source != LogSource::Program)
        return rows;
    read(first, n, [&](const store::Statement &st) { rows.push_back(store::ProgramLogRow::read(st, 0)); });
    return rows;
}

std::vector<store::DvrLogRow> LogQuery::dvrRows(qint64 first, int n)
{
    std::vector<store::DvrLogRow> rows;
    if (m_source == LogSource::Program)
        return rows;
    read(first, n, [&](const store::Statement &st) { rows.push_back(store::DvrLogRow::read(st, 0)); });
    return rows;
}

} // namespace kestrel::logs
