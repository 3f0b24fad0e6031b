/*
 * Builds the catalogue table schema for one DVR and brings an existing table up to it. The column
 * list is built once from the shared file-table columns plus the SHA column. Ensure adds that
 * column when it is missing and creates the indexes.
 */
#include "backup/CatalogueTable.h"

#include <vector>

namespace kestrel::backup::cataloguetable {

namespace {

const std::vector<store::ColumnDef> &columns()
{
    // Built once on first use and shared through a pointer by every schema() result.
    static const std::vector<store::ColumnDef> cols = [] {
        const store::TableSchema shared = store::schema::fileTable(QStringLiteral("000000"));
        std::vector<store::ColumnDef> c = *shared.columns;
        c.push_back({ShaColumn, store::ColumnType::Text, ShaWidth});
        return c;
    }();
    return cols;
}

} // namespace

store::TableSchema schema(const QString &mac6)
{
    return {store::schema::fileTableName(mac6), &columns()};
}

bool ensure(const store::Database &db, const QString &mac6)
{
    const QString table = store::schema::fileTableName(mac6);
    const QString quoted = store::Database::quotedIdentifier(table);
    // An invalid name or a missing table returns false with nothing changed.
    if (quoted.isEmpty() || !db.tableExists(table))
        return false;
    bool hasSha = false;
    // The match ignores case, so an existing column in other letters is not added twice.
    for (const QString &c : db.columnNames(table))
        hasSha = hasSha || c.compare(QLatin1String(ShaColumn), Qt::CaseInsensitive) == 0;
    if (!hasSha && !db.addColumn(table, QLatin1String(ShaColumn), store::ColumnType::Text, ShaWidth))
        return false;
    // Load order, the row of one local file, pruning by FILE_BDATE, and the incomplete copies
    // (a partial index: the resumable rows are few among hundreds of thousands).
    const QString ix = QStringLiteral("\"IX_") + table;
    // %1 opens the quoted "IX_<table>" name and each literal closes the quote after its suffix; IF
    // NOT EXISTS makes repeat runs harmless.
    const QString sql[] = {
        QStringLiteral("CREATE INDEX IF NOT EXISTS %1_ORDER\" ON %2 (FILE_DATE, FILE_BTIME)").arg(ix, quoted),
        QStringLiteral("CREATE INDEX IF NOT EXISTS %1_PATH\" ON %2 (FILE_DIR, FILE_NAME)").arg(ix, quoted),
        QStringLiteral("CREATE INDEX IF NOT EXISTS %1_BDATE\" ON %2 (FILE_BDATE)").arg(ix, quoted),
        QStringLiteral("CREATE INDEX IF NOT EXISTS %1_DAY\" ON %2 (FILE_DATE)").arg(ix, quoted),
        QStringLiteral("CREATE INDEX IF NOT EXISTS %1_OPEN\" ON %2 (FILE_BDATE) WHERE FILE_SIZE <> FILE_CSIZE")
            .arg(ix, quoted),
    };
    // Stops at the first failing statement; indexes already created stay.
    for (const QString &s : sql) {
        if (!db.exec(s))
            return false;
    }
    return true;
}

} // namespace kestrel::backup::cataloguetable
