#include "store/LogHours.h"

#include "store/Database.h"
#include "store/Schema.h"

#include <sqlite3.h>

#include <limits>

namespace kestrel::store {

namespace {

const QString StateTable = QStringLiteral("LOG_HOURS_STATE");

QString q(const QString &identifier)
{
    return Database::quotedIdentifier(identifier);
}

} // namespace

std::optional<LogHours> LogHours::of(const TableSchema &log)
{
    if (log.name == schema::ProgramLog)
        return LogHours(log.name, { QStringLiteral("LOG_TYPE") }, { QStringLiteral("LOG_TYPE") });
    if (log.name == schema::SystemLog) {
        LogHours h(log.name, { QStringLiteral("LEVEL"), QStringLiteral("TYPE") },
            { QStringLiteral("LEVEL & -4096"), QStringLiteral("TYPE & -256") });
        h.m_typeGroups = true;
        return h;
    }
    if (log.name == schema::EventLog)
        return LogHours(log.name, { QStringLiteral("LEVEL"), QStringLiteral("TYPE") },
            { QStringLiteral("LEVEL & -4096"), QStringLiteral("TYPE") });
    return std::nullopt;
}

LogHours::LogHours(QString log, std::vector<QString> classColumns, std::vector<QString> classExpressions)
    : m_log(std::move(log))
    , m_classColumns(std::move(classColumns))
    , m_classExpressions(std::move(classExpressions))
{
}

QString LogHours::tableName() const
{
    return m_log + QStringLiteral("_HOURS");
}

QString LogHours::hourExpression()
{
    return QStringLiteral("substr(LOG_TIME, 1, 13)");
}

bool LogHours::isIntegerColumn(const QString &column)
{
    return column != QLatin1String("LOG_TYPE");
}

SqlValue LogHours::valueAt(const Statement &st, int column, bool integer)
{
    if (st.isNull(column))
        return {};
    return integer ? SqlValue(st.integer(column)) : SqlValue(st.text(column));
}

qint64 LogHours::levelClass(qint64 level) const
{
    return level & -4096;
}

qint64 LogHours::typeClass(qint64 type) const
{
    return m_typeGroups ? (type & -256) : type;
}

Status LogHours::createTables(const Database &db) const
{
    QString columns = QStringLiteral("LOG_DATE DATETIME, LOG_HOUR TEXT");
    QString key = QStringLiteral("LOG_DATE, LOG_HOUR");
    for (const QString &c : m_classColumns) {
        columns += QStringLiteral(", %1 %2").arg(q(c), isIntegerColumn(c) ? QStringLiteral("INTEGER") : QStringLiteral("TEXT"));
        key += QStringLiteral(", ") + q(c);
    }
    Status s = db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2, N INTEGER NOT NULL)").arg(q(tableName()), columns));
    if (s)
        s = db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                        .arg(q(tableName() + QStringLiteral("_KEY")), q(tableName()), key));
    if (s)
        s = db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (LOG_TABLE TEXT PRIMARY KEY, COUNTED_ROWID INTEGER)")
                        .arg(q(StateTable)));
    return s;
}

std::optional<qint64> LogHours::highestRowid(const Database &db) const
{
    Statement st = db.prepare(QStringLiteral("SELECT max(rowid) FROM %1").arg(q(m_log)));
    if (!st.isValid() || !st.next())
        return std::nullopt;
    return st.isNull(0) ? 0 : st.integer(0);
}

std::optional<qint64> LogHours::coveredRowid(const Database &db) const
{
    if (!db.tableExists(StateTable) || !db.tableExists(tableName()))
        return std::nullopt;
    Statement st = db.prepare(QStringLiteral("SELECT COUNTED_ROWID FROM %1 WHERE LOG_TABLE = ?").arg(q(StateTable)));
    st.bind(1, m_log);
    if (!st.isValid() || !st.next() || st.isNull(0))
        return std::nullopt;
    return st.integer(0);
}

bool LogHours::covers(const Database &db) const
{
    const std::optional<qint64> covered = coveredRowid(db);
    return covered && covered == highestRowid(db);
}

Status LogHours::ensure(const Database &db) const
{
    if (covers(db))
        return {};
    Transaction tx(db);
    if (!tx.isActive())
        return Status::failure(QStringLiteral("cannot begin a transaction"));
    Status s = createTables(db);
    if (s && !covers(db))
        s = recount(db);
    return s ? tx.commit() : s;
}

std::vector<LogHours::Count> LogHours::countRows(const Database &db, qint64 above, Status *status) const
{
    QString classes;
    for (const QString &e : m_classExpressions)
        classes += QStringLiteral(", ") + e;
    const int keys = 2 + static_cast<int>(m_classExpressions.size());
    QString groups = QStringLiteral("1");
    for (int i = 2; i <= keys; ++i)
        groups += QStringLiteral(", %1").arg(i);
    Statement st = db.prepare(QStringLiteral("SELECT LOG_DATE, %1%2, count(*) FROM %3 WHERE rowid > ? GROUP BY %4")
                                  .arg(hourExpression(), classes, q(m_log), groups));
    st.bind(1, above);
    std::vector<Count> counts;
    while (st.next()) {
        Count c;
        c.key.push_back(valueAt(st, 0, false));
        c.key.push_back(valueAt(st, 1, false));
        for (int i = 2; i < keys; ++i)
            c.key.push_back(valueAt(st, i, isIntegerColumn(m_classColumns[static_cast<std::size_t>(i - 2)])));
        c.n = st.integer(keys);
        counts.push_back(std::move(c));
    }
    if (!st.error().isEmpty() || !st.isValid())
        *status = Status::failure(st.error());
    return counts;
}

Status LogHours::recount(const Database &db) const
{
    Status s = db.exec(QStringLiteral("DELETE FROM %1").arg(q(tableName())));
    if (!s)
        return s;
    const std::vector<Count> counts = countRows(db, std::numeric_limits<qint64>::min(), &s);
    if (s)
        s = merge(db, counts);
    return s ? markCovered(db) : s;
}

Status LogHours::recountCreating(const Database &db) const
{
    // The tables exist whenever the hours cover anything; only a recount may have to make them.
    const Status s = createTables(db);
    return s ? recount(db) : s;
}

Status LogHours::merge(const Database &db, const std::vector<Count> &counts) const
{
    QString match = QStringLiteral("LOG_DATE IS ? AND LOG_HOUR IS ?");
    QString columns = QStringLiteral("LOG_DATE, LOG_HOUR");
    QString marks = QStringLiteral("?, ?");
    for (const QString &c : m_classColumns) {
        match += QStringLiteral(" AND %1 IS ?").arg(q(c));
        columns += QStringLiteral(", ") + q(c);
        marks += QStringLiteral(", ?");
    }
    Statement update = db.prepare(QStringLiteral("UPDATE %1 SET N = N + ? WHERE %2").arg(q(tableName()), match));
    Statement insert
        = db.prepare(QStringLiteral("INSERT INTO %1 (%2, N) VALUES (%3, ?)").arg(q(tableName()), columns, marks));
    if (!update.isValid() || !insert.isValid())
        return Status::failure(update.isValid() ? insert.error() : update.error());
    for (const Count &c : counts) {
        update.reset();
        update.bind(1, c.n);
        update.bindAll(c.key, 2);
        if (!update.run())
            return Status::failure(update.error());
        if (sqlite3_changes(db.handle()) > 0)
            continue;
        insert.reset();
        insert.bindAll(c.key, 1);
        insert.bind(static_cast<int>(c.key.size()) + 1, c.n);
        if (!insert.run())
            return Status::failure(insert.error());
    }
    return {};
}

Status LogHours::markCovered(const Database &db) const
{
    const std::optional<qint64> highest = highestRowid(db);
    if (!highest)
        return Status::failure(QStringLiteral("cannot read %1").arg(m_log));
    Statement st = db.prepare(
        QStringLiteral("INSERT OR REPLACE INTO %1 (LOG_TABLE, COUNTED_ROWID) VALUES (?, ?)").arg(q(StateTable)));
    st.bind(1, m_log);
    st.bind(2, *highest);
    return st.run() ? Status {} : Status::failure(st.error());
}

Status LogHours::addRowsAbove(const Database &db, qint64 before) const
{
    if (coveredRowid(db) != before)
        return recountCreating(db);
    Status s;
    const std::vector<Count> counts = countRows(db, before, &s);
    if (s)
        s = merge(db, counts);
    return s ? markCovered(db) : s;
}

void LogHours::Tally::add(const QByteArray &date, const QByteArray &hour, qint64 level, qint64 type, qint64 n)
{
    m_counts[std::make_tuple(date, hour, level, type)] += n;
}

Status LogHours::addTally(const Database &db, const Tally &tally, qint64 before) const
{
    if (coveredRowid(db) != before)
        return recountCreating(db);
    Status s;
    std::vector<Count> counts;
    counts.reserve(tally.m_counts.size());
    for (const auto &[key, n] : tally.m_counts) {
        const auto &[date, hour, level, type] = key;
        counts.push_back(Count { { SqlValue(QString::fromUtf8(date)), SqlValue(QString::fromUtf8(hour)),
                                     SqlValue(level), SqlValue(type) },
            n });
    }
    s = merge(db, counts);
    return s ? markCovered(db) : s;
}

} // namespace kestrel::store
