#pragma once

#include "jet/JetTable.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace kestrel::jet {

/// A table as the reader process sent it, checked and held in memory: its definition and its
/// rows' cells back to back in the stream's form (see JetStream.h). Shared by the JetTables
/// opened on it; never changed after the decoder finished it.
struct JetTableData
{
    struct Column
    {
        QString name;
        JetType type = JetType::Other;
    };

    using Cell = JetCell;

    /// Splits the cells of one row (`size` bytes at `data`) by the columns' types into `out`;
    /// false when they are not exactly one well-formed cell per column.
    static bool decodeRow(const std::vector<Column> &columns, const char *data, qsizetype size, std::vector<Cell> *out);

    QString name;
    std::int64_t definedRows = 0; ///< the count the table definition gives
    std::vector<Column> columns;
    QByteArray cells;
    std::vector<qsizetype> rowStarts; ///< where each row's cells begin in `cells`
};

} // namespace kestrel::jet
