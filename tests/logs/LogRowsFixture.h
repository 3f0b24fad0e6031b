#pragma once

// A program directory whose program log and one DVR's log database are filled with chosen rows,
// through the same inserts the program log and the log store use: what the query and export
// tests share.
#include "logs/LogFilter.h"
#include "store/DatabaseFiles.h"
#include "store/DateText.h"
#include "store/LogHours.h"
#include "store/Records.h"
#include "store/Table.h"
#include "support/FakeClock.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kestrel::logs::test {

class LogRowsFixture : public kestrel::test::Sandbox
{
protected:
    const QString mac = QStringLiteral("0A1B2C");

    void SetUp() override
    {
        ASSERT_TRUE(files.prepareProgramLog().ok());
        ASSERT_TRUE(files.prepareDvrLog(mac).ok());
    }
    /// Whether fill() counts its rows into the log's hours as the program's writers do; without,
    /// the log is one an older program wrote, whose hours no longer cover it.
    bool countHours = true;

    /// Appends rows in the given order, in one transaction.
    template<typename Row>
    void fill(const store::Database &db, const store::TableSchema &table, const std::vector<Row> &rows)
    {
        store::Transaction tx(db);
        const std::optional<store::LogHours> hours = store::LogHours::of(table);
        const std::optional<qint64> before = hours->highestRowid(db);
        ASSERT_TRUE(before.has_value());
        store::RowAppender appender(db, table);
        ASSERT_TRUE(appender.isValid());
        for (const Row &r : rows)
            ASSERT_TRUE(appender.append(r).ok());
        if (countHours) {
            ASSERT_TRUE(hours->addRowsAbove(db, *before).ok());
        }
        ASSERT_TRUE(tx.commit().ok());
        EXPECT_EQ(hours->covers(db), countHours);
    }
    void fillProgram(const std::vector<store::ProgramLogRow> &rows)
    {
        store::Database db = files.openProgramLog();
        fill(db, store::schema::programLog(), rows);
    }
    void fillDvr(dvr::LogKind kind, const std::vector<store::DvrLogRow> &rows)
    {
        store::Database db = files.openDvrLog(mac);
        fill(db, kind == dvr::LogKind::System ? store::schema::systemLog() : store::schema::eventLog(), rows);
    }

    static store::DvrLogRow dvrRow(int level, int type, QDate date, QTime time, int msec, QString data = {})
    {
        store::DvrLogRow r;
        r.level = level;
        r.type = type;
        r.value = static_cast<std::int16_t>(type & 0xF);
        r.date = date;
        r.time = time;
        r.msec = static_cast<std::int16_t>(msec);
        r.data = data.isEmpty() ? QStringLiteral("entry %1/%2").arg(level).arg(type) : std::move(data);
        return r;
    }
    static store::ProgramLogRow programRow(QString type, QDate date, QTime time, std::uint32_t msec, QString desc)
    {
        store::ProgramLogRow r;
        r.type = std::move(type);
        r.date = date;
        r.time = time;
        r.msec = msec;
        r.desc = std::move(desc);
        return r;
    }

    /// The rows in time order, insertion order among equal times (a stable sort of the rows as
    /// inserted): the order every result is expected in.
    template<typename Row, typename MsecOf> static std::vector<Row> inTimeOrder(std::vector<Row> rows, MsecOf msecOf)
    {
        std::stable_sort(rows.begin(), rows.end(), [&](const Row &a, const Row &b) {
            return std::tuple(a.date, a.time, msecOf(a)) < std::tuple(b.date, b.time, msecOf(b));
        });
        return rows;
    }

    kestrel::test::FakeClock clock;
    store::DatabaseFiles files { dir(), settings(), clock };
};

inline bool sameDvrRow(const store::DvrLogRow &a, const store::DvrLogRow &b)
{
    return a.level == b.level && a.type == b.type && a.value == b.value && a.date == b.date && a.time == b.time
        && a.msec == b.msec && a.data == b.data;
}

inline bool sameProgramRow(const store::ProgramLogRow &a, const store::ProgramLogRow &b)
{
    return a.date == b.date && a.time == b.time && a.msec == b.msec && a.type == b.type && a.id == b.id
        && a.name == b.name && a.dvr == b.dvr && a.ip == b.ip && a.mac == b.mac && a.desc == b.desc
        && a.remark == b.remark;
}

} // namespace kestrel::logs::test
