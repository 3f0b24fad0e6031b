#include "jet/JetStream.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kestrel::jet {

static_assert(std::endian::native == std::endian::little, "the stream and Jet files are little-endian");

namespace {

constexpr char Magic[4] = { 'K', 'J', 'E', 'T' };
constexpr std::size_t RecordHeader = 5;

/// Reads fixed-size fields from a payload; every read is checked against its end.
class Cursor
{
public:
    Cursor(const char *data, qsizetype size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool take(void *out, qsizetype n)
    {
        if (n < 0 || m_size - m_pos < n)
            return false;
        std::memcpy(out, m_data + m_pos, static_cast<std::size_t>(n));
        m_pos += n;
        return true;
    }
    template<typename T> bool get(T *out) { return take(out, sizeof(T)); }
    /// `n` bytes left where they are: their position.
    bool skip(qsizetype n, qsizetype *start)
    {
        if (n < 0 || m_size - m_pos < n)
            return false;
        *start = m_pos;
        m_pos += n;
        return true;
    }
    bool name(QString *out)
    {
        std::uint16_t n = 0;
        qsizetype start = 0;
        if (!get(&n) || n > stream::MaxNameBytes || !skip(n, &start))
            return false;
        *out = QString::fromUtf8(m_data + start, n);
        return true;
    }
    bool atEnd() const { return m_pos == m_size; }

private:
    const char *m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
};

bool isInteger(JetType t)
{
    return t == JetType::Boolean || t == JetType::Byte || t == JetType::Short || t == JetType::Long;
}

bool isText(JetType t)
{
    return t == JetType::Text || t == JetType::Memo;
}

} // namespace

bool JetTableData::decodeRow(
    const std::vector<Column> &columns, const char *data, qsizetype size, std::vector<Cell> *out)
{
    Cursor c(data, size);
    out->assign(columns.size(), Cell {});
    for (std::size_t i = 0; i < columns.size(); ++i) {
        Cell &cell = (*out)[i];
        std::uint8_t kind = 0;
        if (!c.get(&kind) || kind > stream::ValueCell)
            return false;
        cell.null = kind == stream::NullCell;
        if (cell.null)
            continue;
        const JetType t = columns[i].type;
        if (isInteger(t)) {
            if (!c.get(&cell.integer))
                return false;
        } else if (t == JetType::Double || t == JetType::Date) {
            if (!c.get(&cell.number))
                return false;
        } else if (isText(t)) {
            std::uint32_t n = 0;
            if (!c.get(&n) || n > stream::MaxTextBytes || !c.skip(static_cast<qsizetype>(n), &cell.textStart))
                return false;
            cell.textSize = static_cast<qsizetype>(n);
        }
    }
    return c.atEnd();
}

// ---- writer (the reader process) ----

JetStreamWriter::JetStreamWriter()
{
    beginRecord(stream::Hello);
    m_buffer.append(Magic, sizeof Magic);
    put16(stream::Version);
    endRecord();
}

void JetStreamWriter::put16(std::uint16_t v)
{
    m_buffer.append(reinterpret_cast<const char *>(&v), sizeof v);
}

void JetStreamWriter::put32(std::uint32_t v)
{
    m_buffer.append(reinterpret_cast<const char *>(&v), sizeof v);
}

void JetStreamWriter::putName(const std::string &name)
{
    const std::size_t n = std::min<std::size_t>(name.size(), stream::MaxNameBytes);
    put16(static_cast<std::uint16_t>(n));
    m_buffer.append(name.data(), n);
}

void JetStreamWriter::beginRecord(std::uint8_t tag)
{
    m_recordStart = m_buffer.size();
    put8(tag);
    put32(0);
}

void JetStreamWriter::endRecord()
{
    const auto size = static_cast<std::uint32_t>(m_buffer.size() - m_recordStart - RecordHeader);
    std::memcpy(m_buffer.data() + m_recordStart + 1, &size, sizeof size);
}

void JetStreamWriter::beginTable(const std::string &name, std::uint32_t definedRows,
    const std::vector<std::string> &columnNames, const std::vector<JetType> &columnTypes)
{
    beginRecord(stream::Table);
    put32(definedRows);
    putName(name);
    put16(static_cast<std::uint16_t>(columnTypes.size()));
    for (std::size_t i = 0; i < columnTypes.size(); ++i) {
        put8(static_cast<std::uint8_t>(columnTypes[i]));
        putName(i < columnNames.size() ? columnNames[i] : std::string());
    }
    endRecord();
}

void JetStreamWriter::beginRow()
{
    beginRecord(stream::Row);
}

void JetStreamWriter::nullCell()
{
    put8(stream::NullCell);
}

void JetStreamWriter::integerCell(std::int32_t value)
{
    put8(stream::ValueCell);
    m_buffer.append(reinterpret_cast<const char *>(&value), sizeof value);
}

void JetStreamWriter::numberCell(double value)
{
    put8(stream::ValueCell);
    m_buffer.append(reinterpret_cast<const char *>(&value), sizeof value);
}

void JetStreamWriter::textCell(const char *bytes, std::size_t size)
{
    const std::size_t n = std::min<std::size_t>(size, stream::MaxTextBytes);
    put8(stream::ValueCell);
    put32(static_cast<std::uint32_t>(n));
    m_buffer.append(bytes, n);
}

void JetStreamWriter::otherCell()
{
    put8(stream::ValueCell);
}

void JetStreamWriter::endRow()
{
    endRecord();
}

void JetStreamWriter::endTable()
{
    beginRecord(stream::TableEnd);
    endRecord();
}

void JetStreamWriter::end()
{
    beginRecord(stream::End);
    endRecord();
}

// ---- decoder (the program) ----

std::int64_t JetStreamDecoder::maxStreamBytes(std::int64_t fileSize)
{
    // Texts grow at most threefold from Jet's UTF-16 or compressed form to UTF-8, and each cell
    // carries a byte of its own; sixteen times the file leaves room for tables of many small
    // columns, and a file cannot make the program hold more.
    return 16 * std::max<std::int64_t>(fileSize, 0) + (std::int64_t(64) << 20);
}

JetStreamDecoder::JetStreamDecoder(std::int64_t fileSize)
{
    const std::int64_t pages = std::max<std::int64_t>(fileSize, 0) / stream::PageSize;
    m_maxRows = pages * stream::MaxRowsPerPage;
    m_maxTables = pages;
    m_maxBytes = maxStreamBytes(fileSize);
}

bool JetStreamDecoder::fail()
{
    m_failed = true;
    m_open.reset();
    m_tables.clear();
    m_pending.clear();
    return false;
}

bool JetStreamDecoder::feed(const char *data, std::size_t size)
{
    if (m_failed)
        return false;
    if (size == 0)
        return true;
    if (m_ended || static_cast<std::int64_t>(size) > m_maxBytes - m_bytes)
        return fail();
    m_bytes += static_cast<std::int64_t>(size);
    m_pending.append(data, static_cast<qsizetype>(size));
    qsizetype pos = 0;
    while (m_pending.size() - pos >= static_cast<qsizetype>(RecordHeader)) {
        const char *header = m_pending.constData() + pos;
        const auto tag = static_cast<std::uint8_t>(header[0]);
        std::uint32_t length = 0;
        std::memcpy(&length, header + 1, sizeof length);
        if (length > stream::MaxRecord)
            return fail();
        if (m_pending.size() - pos - static_cast<qsizetype>(RecordHeader) < static_cast<qsizetype>(length))
            break;
        if (!record(tag, header + RecordHeader, length))
            return fail();
        pos += static_cast<qsizetype>(RecordHeader) + static_cast<qsizetype>(length);
        if (m_ended && pos != m_pending.size())
            return fail();
    }
    m_pending.remove(0, pos);
    return true;
}

bool JetStreamDecoder::finish()
{
    if (m_failed || !m_ended || !m_pending.isEmpty())
        return fail();
    return true;
}

bool JetStreamDecoder::record(std::uint8_t tag, const char *payload, std::uint32_t size)
{
    if (!m_helloSeen) {
        std::uint16_t version = 0;
        if (tag != stream::Hello || size != sizeof Magic + sizeof version
            || std::memcmp(payload, Magic, sizeof Magic) != 0)
            return false;
        std::memcpy(&version, payload + sizeof Magic, sizeof version);
        m_helloSeen = version == stream::Version;
        return m_helloSeen;
    }
    switch (tag) {
    case stream::Table:
        return !m_open && tableRecord(payload, size);
    case stream::Row: {
        if (!m_open || static_cast<std::int64_t>(m_open->rowStarts.size()) >= m_maxRows)
            return false;
        if (!JetTableData::decodeRow(m_open->columns, payload, static_cast<qsizetype>(size), &m_cells))
            return false;
        m_open->rowStarts.push_back(m_open->cells.size());
        m_open->cells.append(payload, static_cast<qsizetype>(size));
        return true;
    }
    case stream::TableEnd:
        if (!m_open || size != 0)
            return false;
        m_open->cells.squeeze();
        m_open->rowStarts.shrink_to_fit();
        m_tables.push_back(std::move(m_open));
        m_open.reset();
        return true;
    case stream::End:
        if (m_open || size != 0)
            return false;
        m_ended = true;
        return true;
    default:
        return false;
    }
}

bool JetStreamDecoder::tableRecord(const char *payload, std::uint32_t size)
{
    if (static_cast<std::int64_t>(m_tables.size()) >= m_maxTables)
        return false;
    auto t = std::make_shared<JetTableData>();
    Cursor c(payload, static_cast<qsizetype>(size));
    std::uint32_t defined = 0;
    std::uint16_t columns = 0;
    if (!c.get(&defined) || !c.name(&t->name) || !c.get(&columns))
        return false;
    // A count the file cannot hold is a damaged definition, not a size to prepare for.
    if (static_cast<std::int64_t>(defined) > m_maxRows || columns == 0 || columns > stream::MaxColumns)
        return false;
    t->definedRows = defined;
    t->columns.resize(columns);
    for (JetTableData::Column &col : t->columns) {
        std::uint8_t type = 0;
        if (!c.get(&type) || type > static_cast<std::uint8_t>(JetType::Other) || !c.name(&col.name))
            return false;
        col.type = static_cast<JetType>(type);
    }
    if (!c.atEnd())
        return false;
    for (const auto &other : m_tables) {
        if (other->name == t->name)
            return false;
    }
    m_open = std::move(t);
    return true;
}

} // namespace kestrel::jet
