#pragma once

#include "store/Statement.h"
#include "store/Status.h"

#include <functional>

#include <QString>

#include <vector>

struct sqlite3;

namespace kestrel::store {

/// Column types of the program's tables, with the type codes the table definitions use.
enum class ColumnType {
    Text = 130, ///< Unicode text of at most `width` characters
    Long = 3, ///< 32-bit signed integer
    Short = 2, ///< 16-bit signed integer
    Byte = 17, ///< 8-bit unsigned integer
    Date = 7, ///< date and time, stored as "YYYY-MM-DD HH:MM:SS"
    Bytes = 128, ///< `width` bytes
};

/// How a new database file journals its writes. Rollback keeps the whole database in its one file
/// between operations (the DVR database is copied as a plain file); WAL lets many threads append
/// to the logs and the catalogue without blocking readers.
enum class Journal { Rollback, Wal };

/// How hard a connection waits for the disk on commit. Full survives a power cut; Normal may lose
/// the last commits of a WAL database (never corrupts it) and is used for logs only.
enum class Durability { Full, Normal };

/// One connection to one SQLCipher database file, owned by the thread that opened it and closed
/// when destroyed. Every operation of the program opens its own connection and closes it before
/// it returns; connections are never shared between threads.
///
/// Text comparison: the collation KNOCASE compares without regard to case for all of Unicode
/// ("Süd" = "SÜD"); queries that compare texts use it.
class Database
{
public:
    Database() = default;
    ~Database();
    Database(Database &&other) noexcept;
    Database &operator=(Database &&other) noexcept;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    /// Creates a new, empty database file protected by `password`. Fails when the file exists.
    /// `salt` (KeyDerivation::SaltSize bytes) is the key derivation's salt written into the file;
    /// files of one password that share a salt share one derived key. Empty: a random salt.
    static Status create(
        const QString &path, const QString &password, Journal journal = Journal::Rollback, const QByteArray &salt = {});
    /// Opens an existing database file with its password. A missing file, a wrong password or a
    /// file that is not a database gives a closed object and a failure in `status`.
    static Database open(const QString &path, const QString &password, Status *status = nullptr,
        Durability durability = Durability::Full);

    bool isOpen() const { return m_db != nullptr; }
    void close();
    const QString &path() const { return m_path; }

    /// True when the table exists and has at least one column.
    bool tableExists(const QString &table) const;
    /// The names of the table's columns, in order; empty when it does not exist.
    std::vector<QString> columnNames(const QString &table, Status *status = nullptr) const;
    /// The type code and width of each column, in order (for schema checks).
    struct ColumnInfo
    {
        QString name;
        ColumnType type;
        int width;
    };
    /// `readStatus`, when given, says whether the schema could be read at all (a table that does
    /// not exist is read successfully, as no columns).
    std::vector<ColumnInfo> columns(const QString &table, Status *readStatus = nullptr) const;

    /// Creates a table with its first column (a table cannot exist without one).
    Status createTable(const QString &table, const QString &firstColumn, ColumnType type, int width) const;
    /// Adds one column at the end of the table.
    Status addColumn(const QString &table, const QString &column, ColumnType type, int width) const;

    /// Prepares a statement. `sql` is program text; values go in through Statement::bind.
    Statement prepare(const QString &sql) const;
    /// Runs program text that takes no values (schema changes, pragmas).
    Status exec(const QString &sql) const;

    Status begin() const;
    Status commit() const;
    Status rollback() const;

    /// `name` when it is a plain identifier (letters, digits, '_', not starting with a digit),
    /// quoted for SQL; empty otherwise. Table names are never taken from outside unchecked.
    static QString quotedIdentifier(const QString &name);
    /// The declared SQL type of a column type.
    static QString sqlType(ColumnType type, int width);

    /// Writes a copy of the whole database file to `target` (through a temporary file flushed and
    /// renamed into place), as it stands in one read transaction: a writer in another process
    /// can never leave half its change in the copy. For rollback-journal databases only, whose
    /// file holds every committed page.
    /// `sha256`, when given, receives the digest of the bytes copied.
    Status copyFileTo(const QString &target, QByteArray *sha256 = nullptr) const;
    /// The SHA-256 of the whole database file as it stands; empty when it cannot be read. Call it
    /// inside a transaction that holds the file still (rollback-journal databases only).
    QByteArray fileDigest() const;
    /// Makes every table of the database file at `path` (same password) the content of this
    /// database's table of the same name, keeping row ids; tables only here stay. One write
    /// transaction (taken at once, so no other writer comes between `checkFirst` and the change):
    /// other connections see the old content or the new, and the file (and every lock on it)
    /// stays the same file. `checkFirst`, when given, runs inside it first; a failure from it
    /// ends the transaction with nothing changed.
    Status replaceTablesFrom(
        const QString &path, const QString &password, const std::function<Status()> &checkFirst = {}) const;

    sqlite3 *handle() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
    QString m_path;
};

/// Begins a transaction and rolls it back unless commit() was called. Keeps a batch of writes
/// all-or-nothing when the program is killed in the middle.
class Transaction
{
public:
    explicit Transaction(const Database &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    bool isActive() const { return m_active; }
    Status commit();

private:
    const Database &m_db;
    bool m_active = false;
};

} // namespace kestrel::store
