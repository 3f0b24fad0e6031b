#include "jet/JetReaderChild.h"

#include "jet/JetStream.h"

#include <mdbtools.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace kestrel::jet {

namespace {

constexpr std::size_t FlushSize = 1 << 16;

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

/// Texts and booleans come through libmdb's bound buffers (texts converted to UTF-8); fixed-size
/// values are taken from the bytes libmdb located in its page buffer, so a date keeps its double.
bool isBound(JetType t)
{
    return t == JetType::Text || t == JetType::Memo || t == JetType::Boolean;
}

struct Column
{
    MdbColumn *col = nullptr;
    JetType type = JetType::Other;
    std::vector<char> bound;
    int boundLength = 0;
};

/// The fixed-size value of a column of the current row, `size` bytes little-endian; false for
/// NULL (libmdb located no bytes for it) or a value of another size.
bool rawValue(const MdbHandle *mdb, const MdbColumn *c, void *out, int size)
{
    if (c->cur_value_len != size || c->cur_value_start < 0
        || c->cur_value_start + size > static_cast<int>(sizeof mdb->pg_buf))
        return false;
    std::memcpy(out, mdb->pg_buf + c->cur_value_start, static_cast<std::size_t>(size));
    return true;
}

/// The stream's writer and the output it is flushed to.
class Output
{
public:
    explicit Output(int fd)
        : m_fd(fd)
    {
    }
    JetStreamWriter writer;
    bool flush(bool always = false)
    {
        std::string &b = writer.buffer();
        if (!always && b.size() < FlushSize)
            return true;
        std::size_t done = 0;
        while (done < b.size()) {
            const ssize_t n = ::write(m_fd, b.data() + done, b.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        b.clear();
        return true;
    }

private:
    int m_fd;
};

void writeCell(Output &out, const MdbHandle *mdb, const Column &c)
{
    JetStreamWriter &w = out.writer;
    switch (c.type) {
    case JetType::Boolean:
        if (c.boundLength == 0)
            w.nullCell();
        else
            w.integerCell(c.bound[0] == '1' ? 1 : 0);
        return;
    case JetType::Text:
    case JetType::Memo:
        // libmdb gives a zero-length text as NULL; the bound length never passes its bind size.
        if (c.boundLength <= 0)
            w.nullCell();
        else
            w.textCell(
                c.bound.data(), std::min<std::size_t>(static_cast<std::size_t>(c.boundLength), c.bound.size() - 1));
        return;
    default:
        break;
    }
    if (c.col->cur_value_len == 0) {
        w.nullCell();
        return;
    }
    switch (c.type) {
    case JetType::Byte: {
        std::uint8_t v = 0;
        w.integerCell(rawValue(mdb, c.col, &v, 1) ? v : 0);
        return;
    }
    case JetType::Short: {
        std::int16_t v = 0;
        w.integerCell(rawValue(mdb, c.col, &v, 2) ? v : 0);
        return;
    }
    case JetType::Long: {
        std::int32_t v = 0;
        w.integerCell(rawValue(mdb, c.col, &v, 4) ? v : 0);
        return;
    }
    case JetType::Double:
    case JetType::Date: {
        double v = 0;
        w.numberCell(rawValue(mdb, c.col, &v, 8) ? v : 0);
        return;
    }
    default:
        w.otherCell();
        return;
    }
}

/// Streams one table; a table whose definition or columns cannot be read is left out (the program
/// then finds no such table). False only when the output fails.
bool streamTable(MdbHandle *mdb, MdbCatalogEntry *entry, Output &out)
{
    MdbTableDef *def = mdb_read_table(entry);
    if (!def)
        return true;
    struct Free
    {
        MdbTableDef *def;
        ~Free() { mdb_free_tabledef(def); }
    } guard { def };
    if (!mdb_read_columns(def) || !def->columns || def->columns->len == 0 || def->columns->len > stream::MaxColumns)
        return true;
    std::vector<Column> columns(def->columns->len);
    std::vector<std::string> names;
    std::vector<JetType> types;
    for (unsigned i = 0; i < def->columns->len; ++i) {
        Column &c = columns[i];
        c.col = static_cast<MdbColumn *>(g_ptr_array_index(def->columns, i));
        c.type = typeOf(c.col->col_type);
        if (isBound(c.type)) {
            c.bound.assign(mdb->bind_size + 1, '\0');
            if (mdb_bind_column(def, static_cast<int>(i) + 1, c.bound.data(), &c.boundLength) < 0)
                return true;
        }
        names.emplace_back(c.col->name, strnlen(c.col->name, sizeof c.col->name));
        types.push_back(c.type);
    }
    if (mdb_rewind_table(def) != 0)
        return true;
    out.writer.beginTable(std::string(def->name, strnlen(def->name, sizeof def->name)), def->num_rows, names, types);
    while (mdb_fetch_row(def)) {
        out.writer.beginRow();
        for (const Column &c : columns)
            writeCell(out, mdb, c);
        out.writer.endRow();
        if (!out.flush())
            return false;
    }
    out.writer.endTable();
    return out.flush();
}

} // namespace

int runJetReader(int inFd, int outFd)
{
    struct stat st
    {
    };
    if (::fstat(inFd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 2 * stream::PageSize)
        return ReaderUsage;
    const auto size = static_cast<std::size_t>(st.st_size);
    // A private writable mapping: libmdb may write into its buffer, never into the file.
    void *bytes = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, inFd, 0);
    if (bytes == MAP_FAILED)
        return ReaderDamaged;
    MdbHandle *mdb = mdb_open_buffer(bytes, size, MDB_NOFLAGS);
    if (!mdb) {
        ::munmap(bytes, size);
        return ReaderDamaged;
    }
    mdb_set_boolean_fmt_numbers(mdb);
    mdb_set_bind_size(mdb, stream::MaxTextBytes);
    int code = 0;
    // A file cut short loses its catalogue: libmdb then finds no object at all.
    GPtrArray *catalog = mdb_read_catalog(mdb, MDB_TABLE);
    if (!catalog || catalog->len == 0) {
        code = ReaderDamaged;
    } else {
        Output out(outFd);
        for (unsigned i = 0; i < catalog->len && code == 0; ++i) {
            auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(catalog, i));
            if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry) && !streamTable(mdb, entry, out))
                code = ReaderOutputFailed;
        }
        if (code == 0) {
            out.writer.end();
            if (!out.flush(true))
                code = ReaderOutputFailed;
        }
    }
    mdb_close(mdb);
    ::munmap(bytes, size);
    return code;
}

} // namespace kestrel::jet
