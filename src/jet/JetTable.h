#pragma once

#include "jet/JetDate.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace kestrel::jet {

struct JetTableData;

/// Jet column types the readers tell apart; everything else is Other.
enum class JetType { Boolean, Byte, Short, Long, Double, Date, Text, Memo, Other };

/// One cell of a row as the reader sent it: NULL, a number, or where its UTF-8 text lies in the
/// row's cells.
struct JetCell
{
    bool null = true;
    std::int32_t integer = 0;
    double number = 0;
    qsizetype textStart = 0;
    qsizetype textSize = 0;
};

/// One table of a JetDatabase, read row by row in stored order from what the reader process
/// sent (checked, in memory). Values are taken by column position (0-based), as the imports
/// define their sources. Used on one thread; may outlive its database.
class JetTable
{
public:
    JetTable();
    explicit JetTable(std::shared_ptr<const JetTableData> data);
    ~JetTable();
    JetTable(JetTable &&other) noexcept;
    JetTable &operator=(JetTable &&other) noexcept;

    bool isOpen() const { return m_data != nullptr; }

    int columnCount() const;
    JetType columnType(int column) const;
    QString columnName(int column) const;
    /// The number of rows the table definition gives; never more than the file can hold.
    std::int64_t rowCount() const;
    /// The number of rows that were read from the file: the rows next() goes through. Fewer than
    /// rowCount() when data pages are missing.
    std::int64_t rowsRead() const;

    /// True when the table has at least these columns, of these types, first.
    bool startsWith(std::initializer_list<JetType> types) const;

    /// Moves to the next row; false after the last one.
    bool next();
    /// After next() returned false: whether every row the table definition counts was read. A
    /// file cut short after its catalogue loses data pages, and libmdb then just ends early.
    bool readAll() const { return m_fetched == rowCount(); }

    // Values of the current row.
    bool isNull(int column) const;
    /// Boolean, Byte, Short and Long columns as a signed number; 0 for NULL.
    std::int32_t integer(int column) const;
    /// A Double or Date column's raw value; 0 for NULL.
    double number(int column) const;
    /// A Date column; invalid for NULL.
    JetDate date(int column) const;
    /// A Text or Memo column (any language); empty for NULL. libmdb reads a zero-length text as
    /// NULL, so the two are not told apart.
    QString text(int column) const;

private:
    /// The current row's cell of `column`; nullptr before the first row or outside the columns.
    const JetCell *cell(int column) const;

    std::shared_ptr<const JetTableData> m_data;
    std::int64_t m_fetched = 0;
    std::vector<JetCell> m_row; ///< the current row's cells
    qsizetype m_rowStart = 0; ///< where they are in the table's cells (texts lie relative to it)
};

} // namespace kestrel::jet
