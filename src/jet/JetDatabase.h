#pragma once

#include "jet/JetError.h"
#include "jet/JetHeader.h"
#include "jet/JetReaderProcess.h"
#include "jet/JetTable.h"

#include <QString>

#include <memory>
#include <vector>

namespace kestrel::jet {

struct JetTableData;

/// A Jet 4 database file, read for the imports from the files other programs wrote.
///
/// A Jet file is input nobody vouches for, and libmdb, the parser of its pages, is a C library
/// that crashes or runs away on some damaged files. open() therefore checks the header page and
/// the database password itself, copies the file once into a sealed memory file, and has the
/// reader process (kestrel-jet-reader, time and memory limited) parse that copy with libmdb and
/// send back every user table with all its rows; what it sends is checked against what a file
/// of that size can hold and kept in memory. A reader that crashes, hits a limit or sends
/// anything malformed makes the file Damaged; the program itself never runs libmdb. The file is
/// never opened for writing and read only once, so what was checked is what is read.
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
    /// Blocks until the reader has ended (any thread may call it).
    static JetDatabase open(const QString &path, const QString &password, JetError *error = nullptr);
    /// The same with the reader's program and limits given (tests; zero values as by default).
    static JetDatabase open(
        const QString &path, const QString &password, const JetReaderLimits &limits, JetError *error = nullptr);

    bool isOpen() const { return m_open; }
    const JetHeader &header() const { return m_header; }

    /// A user table by name (case as stored); a closed table and NoTable when there is none or its
    /// definition could not be read. Each call gives a table positioned before its first row.
    JetTable table(const QString &name, JetError *error = nullptr) const;

private:
    JetHeader m_header;
    std::vector<std::shared_ptr<const JetTableData>> m_tables;
    bool m_open = false;
};

} // namespace kestrel::jet
