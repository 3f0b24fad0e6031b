#include "jet/JetDatabase.h"

#include "jet/JetHandle.h"
#include "jet/JetTableData.h"

#include <QFile>
#include <QFileInfo>

namespace kestrel::jet {

namespace {

constexpr qint64 MaxFileSize = qint64(1) << 31;

JetDatabase fail(JetError *error, JetError why)
{
    if (error)
        *error = why;
    return {};
}

} // namespace

JetDatabase::JetDatabase() = default;
JetDatabase::~JetDatabase() = default;
JetDatabase::JetDatabase(JetDatabase &&other) noexcept = default;
JetDatabase &JetDatabase::operator=(JetDatabase &&other) noexcept = default;

JetDatabase JetDatabase::open(const QString &path, const QString &password, JetError *error)
{
    if (error)
        *error = JetError::None;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return fail(error, JetError::Unreadable);
    // The header page first: a file of another kind (a film chosen by mistake) is not read whole.
    const QByteArray page0 = file.read(JetHeader::PageSize);
    const std::optional<JetHeader> header = JetHeader::parse(page0);
    if (!header)
        return fail(error, file.error() != QFileDevice::NoError ? JetError::Unreadable : JetError::NotJet);
    // A Jet file is whole pages, at most 2 GiB; a file that is not was cut short or padded.
    const qint64 size = file.size();
    if (size % JetHeader::PageSize != 0 || size < 2 * JetHeader::PageSize || size > MaxFileSize)
        return fail(error, JetError::Damaged);
    if (!header->accepts(password))
        return fail(error, JetError::WrongPassword);
    if (header->encoded)
        return fail(error, JetError::Encoded);
    JetDatabase db;
    file.seek(0);
    db.m_bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || db.m_bytes.size() != size)
        return fail(error, JetError::Unreadable);
    file.close();
    // What libmdb reads must be what was checked (the file may change between the two reads).
    if (db.m_bytes.left(JetHeader::PageSize) != page0)
        return fail(error, JetError::Unreadable);
    db.m_header = *header;

    auto handle = std::make_unique<JetHandle>();
    handle->mdb = mdb_open_buffer(db.m_bytes.data(), static_cast<size_t>(db.m_bytes.size()), MDB_NOFLAGS);
    if (!handle->mdb)
        return fail(error, JetError::Damaged);
    mdb_set_boolean_fmt_numbers(handle->mdb);
    // A file cut short loses its catalogue: libmdb then finds no object at all.
    GPtrArray *catalog = mdb_read_catalog(handle->mdb, MDB_TABLE);
    if (!catalog || catalog->len == 0)
        return fail(error, JetError::Damaged);
    db.m_handle = std::move(handle);
    return db;
}

JetTable JetDatabase::table(const QString &name, JetError *error) const
{
    if (error)
        *error = JetError::NoTable;
    if (!m_handle)
        return {};
    QByteArray utf8 = name.toUtf8();
    MdbTableDef *def = mdb_read_table_by_name(m_handle->mdb, utf8.data(), MDB_TABLE);
    if (!def)
        return {};
    auto data = std::make_unique<JetTableData>(m_handle->mdb, def);
    if (!data->prepare())
        return {};
    if (error)
        *error = JetError::None;
    return JetTable(std::move(data));
}

} // namespace kestrel::jet
