// libFuzzer target: the program's own parsing of an import file, around libmdb. libmdb itself
// runs only in the reader process, where a crash is a damaged file; fuzzing it here would find
// its known faults, not ours. What the program parses itself is:
//  - the header page (first byte even): file type, version, creation date and password;
//  - the reader's stream (first byte odd): anything a crashed or hostile reader may send, fed
//    in pieces (the second byte picks their size: 0 all at once, else n * 64 bytes), as from a
//    file of 64 pages; every table accepted is then read through JetTable.
// What is accepted must stay inside the stream's bounds.
#include "jet/JetHeader.h"
#include "jet/JetStream.h"
#include "jet/JetTable.h"
#include "jet/JetTableData.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

using namespace kestrel::jet;

constexpr std::int64_t FileSize = 64 * 4096;

void header(const std::uint8_t *data, std::size_t size)
{
    QByteArray page(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (page.size() < JetHeader::PageSize)
        page.append(QByteArray(JetHeader::PageSize - page.size(), '\0'));
    const std::optional<JetHeader> h = JetHeader::parse(page);
    if (!h)
        return;
    if (h->version != JetHeader::Jet4Version || h->password.size() > 20)
        __builtin_trap();
    (void)h->accepts(QStringLiteral("QUV7318"));
}

void readerStream(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return;
    const std::size_t piece = data[0] == 0 ? size : std::size_t(data[0]) * 64;
    ++data;
    --size;
    JetStreamDecoder decoder(FileSize);
    for (std::size_t at = 0; at < size; at += piece) {
        if (!decoder.feed(reinterpret_cast<const char *>(data) + at, std::min(piece, size - at)))
            return;
    }
    if (!decoder.finish())
        return;
    const auto tables = decoder.takeTables();
    if (static_cast<std::int64_t>(tables.size()) > FileSize / 4096)
        __builtin_trap();
    for (const auto &table : tables) {
        JetTable t(table);
        if (t.columnCount() < 1 || t.columnCount() > stream::MaxColumns || t.rowCount() > FileSize / 16
            || t.rowsRead() > FileSize / 16)
            __builtin_trap();
        std::int64_t rows = 0;
        while (t.next()) {
            ++rows;
            for (int c = 0; c < t.columnCount(); ++c) {
                (void)t.columnName(c);
                (void)t.isNull(c);
                (void)t.integer(c);
                (void)t.date(c);
                if (t.text(c).size() > stream::MaxTextBytes)
                    __builtin_trap();
            }
        }
        if (rows != t.rowsRead() || t.readAll() != (rows == t.rowCount()))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    if ((data[0] & 1) == 0)
        header(data + 1, size - 1);
    else
        readerStream(data + 1, size - 1);
    return 0;
}
