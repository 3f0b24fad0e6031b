/*
 * Gives typed, row-by-row access to one decoded table that is shared through JetTableData. next()
 * walks rowStarts in order and splits the current row's bytes into m_row with decodeRow. It also
 * records where the row begins, so text() can slice its UTF-8 from the shared cells. Each value
 * getter checks the column's type and NULL before it reads a cell, and a default-constructed table
 * reports no columns, no rows and no values.
 */
#include "jet/JetTable.h"

#include "jet/JetTableData.h"

namespace kestrel::jet {

JetTable::JetTable() = default;
JetTable::~JetTable() = default;
JetTable::JetTable(JetTable &&other) noexcept = default;
JetTable &JetTable::operator=(JetTable &&other) noexcept = default;
JetTable::JetTable(std::shared_ptr<const JetTableData> data)
    : m_data(std::move(data))
{
}

int JetTable::columnCount() const
{
    return m_data ? static_cast<int>(m_data->columns.size()) : 0;
}

JetType JetTable::columnType(int column) const
{
    // A column out of range reads as Other, so every typed getter below returns its empty value
    // for it.
    if (column < 0 || column >= columnCount())
        return JetType::Other;
    return m_data->columns[static_cast<size_t>(column)].type;
}

QString JetTable::columnName(int column) const
{
    if (column < 0 || column >= columnCount())
        return {};
    return m_data->columns[static_cast<size_t>(column)].name;
}

std::int64_t JetTable::rowCount() const
{
    return m_data ? m_data->definedRows : 0;
}

std::int64_t JetTable::rowsRead() const
{
    return m_data ? static_cast<std::int64_t>(m_data->rowStarts.size()) : 0;
}

bool JetTable::startsWith(std::initializer_list<JetType> types) const
{
    // A table with fewer columns than the wanted types can never match; without this, a missing
    // column would wrongly match a wanted Other.
    if (static_cast<int>(types.size()) > columnCount())
        return false;
    int i = 0;
    for (JetType t : types) {
        if (columnType(i++) != t)
            return false;
    }
    return true;
}

bool JetTable::next()
{
    if (!m_data || m_fetched >= rowsRead()) {
        m_row.clear();
        return false;
    }
    const auto row = static_cast<size_t>(m_fetched);
    const qsizetype start = m_data->rowStarts[row];
    // A row's cells end where the next row's cells begin, and the last row runs to the end of the
    // buffer: starts {0, 40} over 90 bytes give rows of 40 and 50 bytes.
    const qsizetype end = row + 1 < m_data->rowStarts.size() ? m_data->rowStarts[row + 1] : m_data->cells.size();
    // The decoder accepted these cells; a row that still does not split is not read.
    if (!JetTableData::decodeRow(m_data->columns, m_data->cells.constData() + start, end - start, &m_row)) {
        // m_fetched does not advance here, so readAll() stays false and a later next() tries the
        // same row again.
        m_row.clear();
        return false;
    }
    m_rowStart = start;
    ++m_fetched;
    return true;
}

const JetCell *JetTable::cell(int column) const
{
    if (column < 0 || static_cast<size_t>(column) >= m_row.size())
        return nullptr;
    return &m_row[static_cast<size_t>(column)];
}

bool JetTable::isNull(int column) const
{
    const JetCell *c = cell(column);
    return !c || c->null;
}

std::int32_t JetTable::integer(int column) const
{
    switch (columnType(column)) {
    case JetType::Boolean:
    case JetType::Byte:
    case JetType::Short:
    case JetType::Long:
        return isNull(column) ? 0 : cell(column)->integer;
    default:
        return 0;
    }
}

double JetTable::number(int column) const
{
    const JetType t = columnType(column);
    if ((t == JetType::Double || t == JetType::Date) && !isNull(column))
        return cell(column)->number;
    return 0;
}

JetDate JetTable::date(int column) const
{
    if (columnType(column) != JetType::Date || isNull(column))
        return {};
    return JetDate::fromDays(number(column));
}

QString JetTable::text(int column) const
{
    const JetType t = columnType(column);
    if ((t != JetType::Text && t != JetType::Memo) || isNull(column))
        return {};
    const JetCell *c = cell(column);
    // textStart counts from the row's start, so the row's offset in the table's cells is added
    // back.
    return QString::fromUtf8(m_data->cells.constData() + m_rowStart + c->textStart, c->textSize);
}

} // namespace kestrel::jet
