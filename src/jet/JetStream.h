#pragma once

#include "jet/JetTableData.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrel::jet {

/// The stream in which the reader process (kestrel-jet-reader) hands the tables of a Jet file to
/// the program. Little-endian; a sequence of records, each a tag byte, a 32-bit payload length
/// and the payload:
///
///   'J' hello       "KJET", u16 version
///   'T' table       u32 rows the definition counts, name (u16 length + UTF-8),
///                   u16 columns, each: u8 JetType, name (u16 length + UTF-8)
///   'R' row         one cell per column of the open table: u8 0 (NULL) or 1 (a value), then for a
///                   value: Boolean/Byte/Short/Long i32, Double/Date f64, Text/Memo u32 length +
///                   UTF-8, Other nothing
///   'E' table end
///   'Z' end of the stream: nothing may follow
///
/// The reader runs libmdb on a file nobody vouches for, so the program trusts nothing it sends:
/// JetStreamDecoder checks every record against the limits below and against what a file of the
/// given size can hold.
namespace stream {
constexpr std::uint8_t Hello = 'J', Table = 'T', Row = 'R', TableEnd = 'E', End = 'Z';
constexpr std::uint16_t Version = 1;
constexpr std::uint8_t NullCell = 0, ValueCell = 1;
/// Jet allows 255 columns in a table and 64 characters in a name (libmdb keeps 256 bytes).
constexpr int MaxColumns = 255;
constexpr int MaxNameBytes = 256;
/// The longest text value read (libmdb's bind size: longer memos are cut there).
constexpr int MaxTextBytes = 16384;
/// A Jet page holds at most 256 rows: a row pointer keeps the row number in one byte.
constexpr int MaxRowsPerPage = 256;
constexpr int PageSize = 4096;
/// The longest record: a row of MaxColumns texts of MaxTextBytes.
constexpr std::uint32_t MaxRecord = 16 + MaxColumns * (1 + 4 + MaxTextBytes);
} // namespace stream

/// Writes the stream into a buffer; the reader process flushes it to its output.
class JetStreamWriter
{
public:
    JetStreamWriter();
    void beginTable(const std::string &name, std::uint32_t definedRows, const std::vector<std::string> &columnNames,
        const std::vector<JetType> &columnTypes);
    /// A row is begun, its cells appended in column order, then ended.
    void beginRow();
    void nullCell();
    void integerCell(std::int32_t value);
    void numberCell(double value);
    void textCell(const char *bytes, std::size_t size);
    void otherCell();
    void endRow();
    void endTable();
    void end();

    std::string &buffer() { return m_buffer; }

private:
    void beginRecord(std::uint8_t tag);
    void endRecord();
    void put8(std::uint8_t v) { m_buffer.push_back(static_cast<char>(v)); }
    void put16(std::uint16_t v);
    void put32(std::uint32_t v);
    void putName(const std::string &name);

    std::string m_buffer;
    std::size_t m_recordStart = 0;
};

/// Checks and decodes the stream as it arrives (fed in pieces of any size), into tables held in
/// memory. Every count and length is bounded by the stream's limits and by what a Jet file of
/// `fileSize` bytes can hold: a table counts at most 256 rows a page, a file has at most one
/// table a page, and the whole stream may not exceed a fixed multiple of the file's size. The
/// first fault stops the decoder for good.
class JetStreamDecoder
{
public:
    explicit JetStreamDecoder(std::int64_t fileSize);

    /// False once the stream is faulty.
    bool feed(const char *data, std::size_t size);
    /// After the last byte: true when the stream was whole and ended with its end record.
    bool finish();
    bool failed() const { return m_failed; }

    /// The tables read, in the file's catalogue order (after finish()).
    std::vector<std::shared_ptr<const JetTableData>> takeTables() { return std::move(m_tables); }

    /// The most stream bytes accepted for a file of `fileSize` bytes.
    static std::int64_t maxStreamBytes(std::int64_t fileSize);

private:
    bool fail();
    bool record(std::uint8_t tag, const char *payload, std::uint32_t size);
    bool tableRecord(const char *payload, std::uint32_t size);

    std::int64_t m_maxRows = 0;
    std::int64_t m_maxTables = 0;
    std::int64_t m_maxBytes = 0;
    std::int64_t m_bytes = 0;
    QByteArray m_pending; ///< an incomplete record
    bool m_helloSeen = false;
    bool m_ended = false;
    bool m_failed = false;
    std::shared_ptr<JetTableData> m_open; ///< the table whose rows arrive
    std::vector<std::shared_ptr<const JetTableData>> m_tables;
    std::vector<JetTableData::Cell> m_cells; ///< the row being checked
};

} // namespace kestrel::jet
