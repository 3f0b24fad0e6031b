#include "logs/LogQuery.h"

#include "store/DatabaseFiles.h"
#include "store/DateText.h"

#include <QFile>

#include <algorithm>

namespace kestrel::logs {

using store::SqlValue;

std::unique_ptr<LogQuery> LogQuery::programLog(
    const store::DatabaseFiles &files, const ProgramLogFilter &filter, std::optional<qint64> snapshot)
{
    store::Status s;
    store::Database db = files.openProgramLog(&s);
    std::unique_ptr<LogQuery> q(
        new LogQuery(std::move(db), LogSource::Program, store::schema::programLog(), conditionOf(filter)));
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
    return QStringLiteral(" ORDER BY LOG_DATE%1, LOG_TIME%1, %2%1, rowid%1").arg(dir, m_msecColumn);
}

LogQuery::Key LogQuery::keyAt(const store::Statement &st, int c) const
{
    return Key { st.text(c), st.text(c + 1), st.integer(c + 2), st.integer(c + 3) };
}

void LogQuery::run(std::optional<qint64> snapshot, const std::atomic<bool> *stop)
{
    // Older files may lack the time-order index; without it every window would sort the log.
    store::ensureIndexes(m_db, m_table);
    if (snapshot) {
        m_snapshot = *snapshot;
    } else {
        store::Statement st = m_db.prepare(
            QStringLiteral("SELECT max(rowid) FROM %1").arg(store::Database::quotedIdentifier(m_table.name)));
        if (!st.isValid() || !st.next()) {
            m_error = st.error().isEmpty() ? QStringLiteral("cannot read %1").arg(m_table.name) : st.error();
            return;
        }
        m_snapshot = st.isNull(0) ? 0 : st.integer(0);
    }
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
        if (n % Stride == 0) {
            if (stop && stop->load()) {
                m_error = QStringLiteral("stopped");
                m_marks.clear();
                return;
            }
            m_marks.push_back(keyAt(scan, 0));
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
        if (last.next())
            m_span = DateRange { store::datetext::toDate(m_marks.front().date), store::datetext::toDate(last.text(0)) };
    }
    const QString select = QStringLiteral("SELECT ") + m_table.columnList() + QStringLiteral(", ") + keys + fromWhere();
    const QString tuple = QStringLiteral(" AND (LOG_DATE, LOG_TIME, %1, rowid) ").arg(m_msecColumn);
    m_seekFrom = std::make_unique<store::Statement>(m_db.handle(),
        select + tuple + QStringLiteral(">= (?, ?, ?, ?)") + orderBy() + QStringLiteral(" LIMIT ? OFFSET ?"));
    m_seekAfter = std::make_unique<store::Statement>(
        m_db.handle(), select + tuple + QStringLiteral("> (?, ?, ?, ?)") + orderBy() + QStringLiteral(" LIMIT ?"));
    if (!m_seekFrom->isValid() || !m_seekAfter->isValid())
        m_error = m_seekFrom->isValid() ? m_seekAfter->error() : m_seekFrom->error();
}

bool LogQuery::read(qint64 first, int n, const std::function<void(const store::Statement &)> &row)
{
    if (!isValid() || first < 0 || n <= 0 || first >= m_count)
        return isValid();
    n = static_cast<int>(std::min<qint64>(n, m_count - first));
    const bool continues = m_continue && m_continue->first == first;
    store::Statement &st = continues ? *m_seekAfter : *m_seekFrom;
    const std::size_t mark = static_cast<std::size_t>(first / Stride);
    const Key &key = continues ? m_continue->second : m_marks[mark];
    st.reset();
    int p = 1;
    st.bind(p++, m_snapshot);
    st.bindAll(m_condition.values, p);
    p += static_cast<int>(m_condition.values.size());
    st.bind(p++, key.date);
    st.bind(p++, key.time);
    st.bind(p++, key.msec);
    st.bind(p++, key.rowid);
    st.bind(p++, std::int64_t { n });
    if (!continues)
        st.bind(p++, first - static_cast<qint64>(mark) * Stride);
    const int keyColumn = static_cast<int>(m_table.columns->size());
    int got = 0;
    Key lastKey;
    while (st.next()) {
        row(st);
        lastKey = keyAt(st, keyColumn);
        ++got;
    }
    if (!st.error().isEmpty()) {
        m_continue.reset();
        return false;
    }
    if (got > 0)
        m_continue.emplace(first + got, std::move(lastKey));
    return true;
}

std::vector<store::ProgramLogRow> LogQuery::programRows(qint64 first, int n)
{
    std::vector<store::ProgramLogRow> rows;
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
