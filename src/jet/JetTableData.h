#pragma once

#include "jet/JetHandle.h"
#include "jet/JetTable.h"

#include <vector>

namespace kestrel::jet {

/// The libmdb side of a JetTable: the table definition, its columns and the buffers libmdb
/// writes the text and boolean values of each row into. Fixed-size values are read from the
/// handle's page buffer where libmdb located them.
struct JetTableData
{
    JetTableData(MdbHandle *mdb, MdbTableDef *def);
    ~JetTableData();
    JetTableData(const JetTableData &) = delete;
    JetTableData &operator=(const JetTableData &) = delete;

    /// Reads the column definitions and binds the columns; false when they cannot be read.
    bool prepare();

    struct Column
    {
        MdbColumn *col = nullptr;
        JetType type = JetType::Other;
        std::vector<char> bound; ///< Text, Memo and Boolean columns only
        int boundLength = 0;
    };

    MdbHandle *mdb;
    MdbTableDef *def;
    std::vector<Column> columns;
};

} // namespace kestrel::jet
