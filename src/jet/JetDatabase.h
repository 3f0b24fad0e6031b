#pragma once

#include "jet/JetError.h"
#include "jet/JetHeader.h"
#include "jet/JetTable.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace kestrel::jet {

struct JetHandle;

/// A Jet 4 database file opened for reading, as the imports read the files other programs wrote.
///
/// open() checks the header page and database password itself, then reads the whole file into
/// memory once (Jet files are at most 2 GiB) and hands the bytes to libmdb; the file is never
/// opened for writing and not read again, so what was checked is what is read. Used on one thread; tables opened from it
/// must not outlive it.
class JetDatabase
{
public:
    JetDatabase();
    ~JetDatabase();
    JetDatabase(JetDatabase &&other) noexcept;
    JetDatabase &operator=(JetDatabase &&other) noexcept;
    JetDatabase(const JetDatabase &) = delete;
    JetDatabase &operator=(const JetDatabase &) = delete;

    /// Opens `path` when it is a readable Jet 4 file whose password `password` opens (a database
    /// without a password opens with any). On failure the object is closed and `error` says why.
    static JetDatabase open(const QString &path, const QString &password, JetError *error = nullptr);

    bool isOpen() const { return m_handle != nullptr; }
    const JetHeader &header() const { return m_header; }

    /// A user table by name (case as stored); a closed table and NoTable when there is none or its
    /// definition cannot be read.
    JetTable table(const QString &name, JetError *error = nullptr) const;

private:
    QByteArray m_bytes; ///< the file; libmdb reads from it for as long as the handle lives
    JetHeader m_header;
    std::unique_ptr<JetHandle> m_handle;
};

} // namespace kestrel::jet
