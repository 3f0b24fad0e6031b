#pragma once

// Checks a log's hour counts against the log: the hours the writers kept must be the hours
// counted anew from the log's rows.
#include "store/Database.h"
#include "store/LogHours.h"
#include "store/Schema.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrel::logs::test {

inline std::vector<std::vector<store::SqlValue>> hourRows(const store::Database &db, const store::LogHours &hours)
{
    QString columns = QStringLiteral("LOG_DATE, LOG_HOUR");
    for (const QString &c : hours.classColumns())
        columns += QStringLiteral(", ") + c;
    store::Statement st = db.prepare(QStringLiteral("SELECT %1, sum(N) FROM %2 GROUP BY %1 ORDER BY %1")
                                         .arg(columns, hours.tableName()));
    std::vector<std::vector<store::SqlValue>> rows;
    const int n = 3 + static_cast<int>(hours.classColumns().size());
    while (st.next()) {
        std::vector<store::SqlValue> row;
        for (int i = 0; i < n; ++i) {
            const bool integer = i >= 2
                && (i == n - 1
                    || store::LogHours::isIntegerColumn(hours.classColumns()[static_cast<std::size_t>(i - 2)]));
            row.push_back(store::LogHours::valueAt(st, i, integer));
        }
        rows.push_back(std::move(row));
    }
    EXPECT_TRUE(st.error().isEmpty()) << st.error().toStdString();
    return rows;
}

/// The hours cover the log and equal the hours counted again from its rows.
inline void expectHoursCountTheLog(const store::Database &db, const store::TableSchema &table)
{
    const std::optional<store::LogHours> hours = store::LogHours::of(table);
    ASSERT_TRUE(hours.has_value());
    EXPECT_TRUE(hours->covers(db)) << table.name.toStdString();
    const auto kept = hourRows(db, *hours);
    store::Statement forget = db.prepare(QStringLiteral("DELETE FROM LOG_HOURS_STATE WHERE LOG_TABLE = ?"));
    forget.bind(1, table.name);
    ASSERT_TRUE(forget.run());
    ASSERT_FALSE(hours->covers(db));
    ASSERT_TRUE(hours->ensure(db).ok());
    EXPECT_TRUE(hours->covers(db));
    EXPECT_TRUE(kept == hourRows(db, *hours)) << table.name.toStdString() << ": " << kept.size() << " kept hours";
}

} // namespace kestrel::logs::test
