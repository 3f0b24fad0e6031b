#include "jet/JetTable.h"

#include "jet/JetTableData.h"

#include <cstring>

namespace kestrel::jet {

namespace {

JetType typeOf(int mdbType)
{
    switch (mdbType) {
    case MDB_BOOL:
        return JetType::Boolean;
    case MDB_BYTE:
        return JetType::Byte;
    case MDB_INT:
        return JetType::Short;
    case MDB_LONGINT:
        return JetType::Long;
    case MDB_DOUBLE:
        return JetType::Double;
    case MDB_DATETIME:
        return JetType::Date;
    case MDB_TEXT:
        return JetType::Text;
    case MDB_MEMO:
        return JetType::Memo;
    default:
        return JetType::Other;
    }
}

bool isBound(JetType t)
{
    return t == JetType::Text || t == JetType::Memo || t == JetType::Boolean;
}

/// The fixed-size value of a column of the current row, `size` bytes little-endian; false for
/// NULL (libmdb locates no bytes for it) or a value of another size.
bool rawValue(const JetTableData &d, int column, void *out, int size)
{
    const MdbColumn *c = d.columns[static_cast<size_t>(column)].col;
    if (c->cur_value_len != size || c->cur_value_start < 0
        || c->cur_value_start + size > static_cast<int>(sizeof d.mdb->pg_buf))
        return false;
    std::memcpy(out, d.mdb->pg_buf + c->cur_value_start, static_cast<size_t>(size));
    return true;
}

} // namespace

JetTableData::JetTableData(MdbHandle *mdb, MdbTableDef *def)
    : mdb(mdb)
    , def(def)
{
}

JetTableData::~JetTableData()
{
    mdb_free_tabledef(def);
}

bool JetTableData::prepare()
{
    if (!mdb_read_columns(def) || !def->columns)
        return false;
    columns.resize(def->columns->len);
    for (unsigned i = 0; i < def->columns->len; ++i) {
        Column &c = columns[i];
        c.col = static_cast<MdbColumn *>(g_ptr_array_index(def->columns, i));
        c.type = typeOf(c.col->col_type);
        if (isBound(c.type)) {
            c.bound.assign(mdb->bind_size + 1, '\0');
            if (mdb_bind_column(def, static_cast<int>(i) + 1, c.bound.data(), &c.boundLength) < 0)
                return false;
        }
    }
    return mdb_rewind_table(def) == 0;
}

JetTable::JetTable() = default;
JetTable::~JetTable() = default;
JetTable::JetTable(JetTable &&other) noexcept = default;
JetTable &JetTable::operator=(JetTable &&other) noexcept = default;
JetTable::JetTable(std::unique_ptr<JetTableData> data)
    : m_data(std::move(data))
{
}

int JetTable::columnCount() const
{
    return m_data ? static_cast<int>(m_data->columns.size()) : 0;
}

JetType JetTable::columnType(int column) const
{
    if (column < 0 || column >= columnCount())
        return JetType::Other;
    return m_data->columns[static_cast<size_t>(column)].type;
}

QString JetTable::columnName(int column) const
{
    if (column < 0 || column >= columnCount())
        return {};
    return QString::fromUtf8(m_data->columns[static_cast<size_t>(column)].col->name);
}

std::int64_t JetTable::rowCount() const
{
    return m_data ? m_data->def->num_rows : 0;
}

bool JetTable::startsWith(std::initializer_list<JetType> types) const
{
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
    if (!m_data || mdb_fetch_row(m_data->def) == 0)
        return false;
    ++m_fetched;
    return true;
}

bool JetTable::isNull(int column) const
{
    if (column < 0 || column >= columnCount())
        return true;
    const JetTableData::Column &c = m_data->columns[static_cast<size_t>(column)];
    if (isBound(c.type))
        return c.boundLength == 0;
    return c.col->cur_value_len == 0;
}

std::int32_t JetTable::integer(int column) const
{
    switch (columnType(column)) {
    case JetType::Boolean:
        return m_data->columns[static_cast<size_t>(column)].bound[0] == '1' ? 1 : 0;
    case JetType::Byte: {
        std::uint8_t v = 0;
        return rawValue(*m_data, column, &v, 1) ? v : 0;
    }
    case JetType::Short: {
        std::int16_t v = 0;
        return rawValue(*m_data, column, &v, 2) ? v : 0;
    }
    case JetType::Long: {
        std::int32_t v = 0;
        return rawValue(*m_data, column, &v, 4) ? v : 0;
    }
    default:
        return 0;
    }
}

double JetTable::number(int column) const
{
    const JetType t = columnType(column);
    double v = 0;
    if ((t == JetType::Double || t == JetType::Date) && rawValue(*m_data, column, &v, 8))
        return v;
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
    if (t != JetType::Text && t != JetType::Memo)
        return {};
    const JetTableData::Column &c = m_data->columns[static_cast<size_t>(column)];
    return QString::fromUtf8(c.bound.data(), c.boundLength);
}

} // namespace kestrel::jet
