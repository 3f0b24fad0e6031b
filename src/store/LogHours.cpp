/*
 * Keeps per-hour, per-class row counts of a log in <log>_HOURS, and in LOG_HOURS_STATE the highest
 * log rowid those counts include. `of` fixes each log's class columns and the SQL expressions that
 * compute them. countWhere groups log rows by date, hour and class; merge adds those counts day by
 * day through CountAdder; markCovered then records the log's highest rowid. addRowsAbove and
 * addTally run inside the caller's write transaction and recount everything when the state does
 * not match the caller's starting rowid; ensure opens a transaction of its own.
 */
#include "store/LogHours.h"

#include "store/Database.h"
#include "store/Schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <map>

namespace kestrel::store {

namespace {

// One state table per database, with one row per log name, shared by every log that keeps hours.
const QString StateTable = QStringLiteral("LOG_HOURS_STATE");

QString q(const QString &identifier)
{
    return Database::quotedIdentifier(identifier);
}

/// Adds counts to an hours table: to the count of its hour and class, or as a new one.
class CountAdder
{
public:
    // Both statements are prepared once and reused for every count of a merge; the adder keeps a
    // reference to the Database, which must outlive it.
    CountAdder(const Database &db, const QString &table, const std::vector<QString> &classColumns)
        : m_db(db)
        , m_update(db.prepare(updateSql(table, classColumns)))
        , m_insert(db.prepare(insertSql(table, classColumns)))
    {
    }

    bool isValid() const { return m_update.isValid() && m_insert.isValid(); }
    QString error() const { return m_update.isValid() ? m_insert.error() : m_update.error(); }

    // Tries the UPDATE first and inserts only when no row has that key. `key` must hold LOG_DATE,
    // LOG_HOUR and the class values in the column order the statements were built with.
    Status add(const std::vector<SqlValue> &key, qint64 n) const
    {
        m_update.reset();
        m_update.bind(1, n);
        m_update.bindAll(key, 2);
        if (!m_update.run())
            return Status::failure(m_update.error());
        // sqlite3_changes reports the rows changed by the most recent statement on the connection,
        // here the UPDATE just run; zero means the key is new.
        if (sqlite3_changes(m_db.handle()) > 0)
            return {};
        m_insert.reset();
        m_insert.bindAll(key, 1);
        // N goes after the key: with two class columns the key takes placeholders 1 to 4 and N
        // takes placeholder 5.
        m_insert.bind(static_cast<int>(key.size()) + 1, n);
        return m_insert.run() ? Status {} : Status::failure(m_insert.error());
    }

private:
    static QString updateSql(const QString &table, const std::vector<QString> &classColumns)
    {
        // IS rather than = so that a NULL in the key, such as the hour of a row whose time is
        // NULL, matches its stored NULL.
        QString match = QStringLiteral("LOG_DATE IS ? AND LOG_HOUR IS ?");
        for (const QString &c : classColumns)
            match += QStringLiteral(" AND %1 IS ?").arg(q(c));
        return QStringLiteral("UPDATE %1 SET N = N + ? WHERE %2").arg(q(table), match);
    }

    static QString insertSql(const QString &table, const std::vector<QString> &classColumns)
    {
        QString columns = QStringLiteral("LOG_DATE, LOG_HOUR");
        QString marks = QStringLiteral("?, ?");
        for (const QString &c : classColumns) {
            columns += QStringLiteral(", ") + q(c);
            marks += QStringLiteral(", ?");
        }
        return QStringLiteral("INSERT INTO %1 (%2, N) VALUES (%3, ?)").arg(q(table), columns, marks);
    }

    const Database &m_db;
    mutable Statement m_update;
    mutable Statement m_insert;
};

} // namespace

// Class expressions compute a row's class from the log; class columns are where the hours store
// it. For LEVEL 5000, LEVEL & -4096 gives 4096. For TYPE 300 in a system log, TYPE & -256 gives
// 256, while an event log keeps TYPE as it is.
std::optional<LogHours> LogHours::of(const TableSchema &log)
{
    if (log.name == schema::ProgramLog)
        return LogHours(log.name, { QStringLiteral("LOG_TYPE") }, { QStringLiteral("LOG_TYPE") });
    if (log.name == schema::SystemLog) {
        LogHours h(log.name, { QStringLiteral("LEVEL"), QStringLiteral("TYPE") },
            { QStringLiteral("LEVEL & -4096"), QStringLiteral("TYPE & -256") });
        // Only the system log groups types, so typeClass rounds the same way its class expression
        // does and a Tally agrees with a recount.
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
    // The index covers the whole key, which CountAdder's UPDATE matches on every count.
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
    // Missing tables, no state row or a NULL count all mean nothing is covered, which makes covers
    // false and addRowsAbove recount.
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
    // A covered log is left untouched without beginning a transaction; otherwise the check is
    // repeated inside the transaction before recounting.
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
    return countWhere(db, QStringLiteral("rowid > ?"), SqlValue(above), status);
}

std::vector<LogHours::Count> LogHours::countDay(const Database &db, const SqlValue &date, Status *status) const
{
    return countWhere(db, QStringLiteral("LOG_DATE IS ?"), date, status);
}

std::vector<LogHours::Count> LogHours::countWhere(
    const Database &db, const QString &condition, const SqlValue &value, Status *status) const
{
    QString classes;
    for (const QString &e : m_classExpressions)
        classes += QStringLiteral(", ") + e;
    // The columns are the date, the hour, each class and count(*). For a system log keys is 4,
    // giving GROUP BY 1, 2, 3, 4 with the count in column 4.
    const int keys = 2 + static_cast<int>(m_classExpressions.size());
    QString groups = QStringLiteral("1");
    for (int i = 2; i <= keys; ++i)
        groups += QStringLiteral(", %1").arg(i);
    Statement st = db.prepare(QStringLiteral("SELECT LOG_DATE, %1%2, count(*) FROM %3 WHERE %4 GROUP BY %5")
                                  .arg(hourExpression(), classes, q(m_log), condition, groups));
    st.bind(1, value);
    std::vector<Count> counts;
    while (st.next()) {
        Count c;
        // Date and hour are read as text and each class by its column's type, in the same order as
        // the hours table's key.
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
    // Clears this log's hours before counting the whole log again, so nothing is counted twice.
    Status s = db.exec(QStringLiteral("DELETE FROM %1").arg(q(tableName())));
    if (!s)
        return s;
    // The qint64 minimum as `above` makes the condition rowid > ? select every row.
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

Status LogHours::merge(const Database &db, std::vector<Count> counts) const
{
    // Date is the first key element, so sorting puts each day's counts together and find_if below
    // finds where the day ends.
    std::sort(counts.begin(), counts.end(), [](const Count &a, const Count &b) { return a.key < b.key; });
    // What the hours hold of a day already: its rows, and whether they are counted by the hour.
    Statement day = db.prepare(
        QStringLiteral("SELECT sum(N), max(LOG_HOUR <> '') FROM %1 WHERE LOG_DATE IS ?").arg(q(tableName())));
    Statement forget = db.prepare(QStringLiteral("DELETE FROM %1 WHERE LOG_DATE IS ?").arg(q(tableName())));
    if (!day.isValid() || !forget.isValid())
        return Status::failure(day.isValid() ? forget.error() : day.error());
    const CountAdder adder(db, tableName(), m_classColumns);
    if (!adder.isValid())
        return Status::failure(adder.error());
    const auto add = [&adder](auto from, auto to) {
        for (; from != to; ++from) {
            if (Status s = adder.add(from->key, from->n); !s)
                return s;
        }
        return Status {};
    };
    const QString wholeDay = QStringLiteral("");
    for (auto first = counts.begin(); first != counts.end();) {
        const SqlValue date = first->key[0];
        auto last = std::find_if(first, counts.end(), [&](const Count &c) { return c.key[0] != date; });
        qint64 added = 0;
        for (auto c = first; c != last; ++c)
            added += c->n;
        day.reset();
        day.bind(1, date);
        if (!day.next())
            return Status::failure(day.error());
        // held is the number of the day's rows already counted. byHour is true when any of them
        // has an hour other than "", and false when the day has no rows yet, since max then gives
        // NULL.
        const qint64 held = day.isNull(0) ? 0 : day.integer(0);
        const bool byHour = !day.isNull(1) && day.integer(1) != 0;
        Status s;
        // Four cases. A day counted by hours takes the new counts as they are. A day that still
        // fits DayRows is folded into "". A day held as a whole that now overflows is counted
        // again from the log. A new day too big for a whole count goes by the hour. Example: held
        // 2000 plus 100 new is 2100 > 2048, so the third case applies.
        if (byHour) {
            s = add(first, last);
        } else if (held + added <= DayRows) {
            // A quiet day: its rows are counted under the hour "", per class; a row whose time is
            // NULL cannot be sought by it and keeps a count of its own.
            std::map<std::vector<SqlValue>, qint64> whole;
            for (auto c = first; c != last; ++c) {
                std::vector<SqlValue> key = c->key;
                if (std::holds_alternative<QString>(key[1]))
                    key[1] = wholeDay;
                whole[std::move(key)] += c->n;
            }
            for (const auto &[key, n] : whole) {
                if (s = adder.add(key, n); !s)
                    break;
            }
        } else if (held > 0) {
            // The day outgrows a whole count: count it by the hour, its new rows with it.
            forget.reset();
            forget.bind(1, date);
            if (!forget.run())
                return Status::failure(forget.error());
            // The log already holds the caller's new rows, so counting the day from it includes
            // them and first..last is not added again.
            const std::vector<Count> hours = countDay(db, date, &s);
            if (s)
                s = add(hours.begin(), hours.end());
        } else {
            s = add(first, last);
        }
        if (!s)
            return s;
        first = last;
    }
    return {};
}

Status LogHours::markCovered(const Database &db) const
{
    // Records the rowid reached once the caller's rows are counted, in the same transaction, so
    // the next writer's `before` matches it.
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
    // If the hours did not stop exactly at `before`, or no state exists, counting only the newer
    // rows would leave a gap or count rows twice, so everything is counted anew.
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
    // Repeated adds of the same date, hour and class sum into one entry, so a merge sees each key
    // only once from a tally.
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
        // Keys take the order countWhere gives: date, hour, level class, type class. merge sorts
        // them itself.
        counts.push_back(Count { { SqlValue(QString::fromUtf8(date)), SqlValue(QString::fromUtf8(hour)),
                                     SqlValue(level), SqlValue(type) },
            n });
    }
    // Unlike addRowsAbove, nothing is read back from the log: the tally must hold exactly the rows
    // stored above `before`.
    s = merge(db, std::move(counts));
    return s ? markCovered(db) : s;
}

} // namespace kestrel::store
