/*
 * Wraps an SQLite connection to an encrypted database file. create and open derive the key from a
 * password and the salt held in the file's first bytes, set the busy timeout and a
 * case-insensitive collation, and prove the key by reading the schema before handing the
 * connection back. The same handle serves schema helpers, statements and transactions; Transaction
 * begins an immediate transaction when it is built and rolls it back unless commit succeeds.
 * copyFileTo and fileDigest read the raw, still encrypted file through the connection's own file
 * handle, and replaceTablesFrom attaches another encrypted file and copies its tables into this
 * one within one write transaction.
 */
#include "store/Database.h"

#include "store/BusyTimeout.h"
#include "store/KeyDerivation.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <climits>

#include <sqlite3.h>

namespace kestrel::store {

namespace {

// Read by configure at each open, so a change applies only to connections opened afterwards; in
// milliseconds, 30 s to begin with.
std::atomic<int> busyTimeoutMs { 30000 };

// Collation callback: the engine passes UTF-8 bytes with their lengths, not null-terminated
// strings, so each side is decoded with its length before Qt's case-insensitive compare.
int compareNoCase(void *, int len1, const void *s1, int len2, const void *s2)
{
    const QString a = QString::fromUtf8(static_cast<const char *>(s1), len1);
    const QString b = QString::fromUtf8(static_cast<const char *>(s2), len2);
    return QString::compare(a, b, Qt::CaseInsensitive);
}

QString engineError(sqlite3 *db)
{
    // A null handle means the engine could not even allocate the connection, so there is no
    // connection to ask for a message.
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

Status applyKey(sqlite3 *db, const QString &password, const QByteArray &salt)
{
    // The value from rawKeyPragmaValue is already quoted SQL text, so it is spliced into the
    // statement as it is.
    const QByteArray pragma = "PRAGMA key = " + KeyDerivation::rawKeyPragmaValue(password, salt) + ";";
    if (sqlite3_exec(db, pragma.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return Status::failure(engineError(db));
    return {};
}

void configure(sqlite3 *db)
{
    sqlite3_busy_timeout(db, busyTimeoutMs.load());

    // Collations belong to a connection, so every connection gets its own KNOCASE registration
    // before any statement that compares with it.
    sqlite3_create_collation(db, "KNOCASE", SQLITE_UTF8, nullptr, compareNoCase);
}

/// Reads `bytes.size()` bytes at `offset` of the main database file through the connection's
/// own file handle; false when the file is shorter or cannot be read.
bool readFileBytes(sqlite3 *db, qint64 offset, QByteArray &bytes)
{
    sqlite3_file *file = nullptr;
    // Uses the engine's own open descriptor of the main file rather than opening the file again,
    // for the reason given at open.
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return false;
    // A short read does not return SQLITE_OK, so a file smaller than the bytes asked for gives
    // false.
    return file->pMethods->xRead(file, bytes.data(), int(bytes.size()), offset) == SQLITE_OK;
}

} // namespace

Database::~Database()
{
    // A moved-from object holds a null handle, so its destructor does nothing.
    close();
}

Database::Database(Database &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
    , m_path(std::move(other.m_path))
{
}

Database &Database::operator=(Database &&other) noexcept
{
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
        m_path = std::move(other.m_path);
    }
    return *this;
}

void Database::close()
{
    if (m_db) {
        // sqlite3_close_v2 defers the real close while statements are still unfinalised, so
        // closing here does not fail because of live statements.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

Status Database::create(const QString &path, const QString &password, Journal journal, const QByteArray &salt)
{
    // Refuses to overwrite, so create never touches an existing database.
    if (QFileInfo::exists(path))
        return Status::failure(QStringLiteral("%1 already exists").arg(path));
    sqlite3 *db = nullptr;
    const QByteArray native = QFile::encodeName(path);
    // With NOMUTEX the connection does no locking of its own, so each Database must be used by one
    // thread at a time.
    if (sqlite3_open_v2(
            native.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        const Status failed = Status::failure(QStringLiteral("cannot create %1: %2").arg(path, engineError(db)));
        sqlite3_close_v2(db);
        return failed;
    }
    configure(db);
    // A salt of the wrong size, an empty one included, is replaced by one from newSalt.
    Status status = applyKey(db, password, salt.size() == KeyDerivation::SaltSize ? salt : KeyDerivation::newSalt());
    // The file is written, with the salt in its first bytes, by the first change to it.
    const char *init
        = journal == Journal::Wal ? "PRAGMA journal_mode = WAL; PRAGMA user_version = 1;" : "PRAGMA user_version = 1;";
    // Setting user_version is the first change, which makes the engine write the file; WAL mode,
    // when asked for, is set before it so the new file starts in that mode.
    if (status && sqlite3_exec(db, init, nullptr, nullptr, nullptr) != SQLITE_OK)
        status = Status::failure(QStringLiteral("cannot create %1: %2").arg(path, engineError(db)));
    sqlite3_close_v2(db);
    // Any failure removes the half-made file, so a later create is not refused by the exists
    // check.
    if (!status)
        QFile::remove(path);
    return status;
}

std::chrono::milliseconds busyTimeout()
{
    return std::chrono::milliseconds(busyTimeoutMs.load());
}

void setBusyTimeout(std::chrono::milliseconds timeout)
{
    // Clamped to 0..INT_MAX because the engine takes an int: a day, 86,400,000 ms, fits, while a
    // negative value becomes 0, which turns the busy wait off.
    busyTimeoutMs = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX));
}

Database Database::open(const QString &path, const QString &password, Status *status, Durability durability)
{
    // Every failure returns a closed Database and, when a status is asked for, sets it; damaged
    // marks a file too short to hold a salt, one that is not a database under this key, and a
    // corrupt one.
    auto fail = [&](const QString &message, bool damaged = false) {
        if (status)
            *status = damaged ? Status::damaged(message) : Status::failure(message);
        return Database();
    };
    if (!QFileInfo::exists(path))
        return fail(QStringLiteral("%1 does not exist").arg(path));

    sqlite3 *db = nullptr;
    const QByteArray native = QFile::encodeName(path);
    if (sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        const QString message = engineError(db);
        sqlite3_close_v2(db);
        return fail(QStringLiteral("cannot open %1: %2").arg(path, message));
    }
    // The salt is read through the engine's own descriptor of the file: closing any other
    // descriptor of it would drop every lock this process holds on it (record locks belong to the
    // process, not the descriptor), and another process would then take the database for unused
    // and delete its write-ahead log from under the connections that still use it.
    QByteArray salt(KeyDerivation::SaltSize, '\0');
    // The salt is the file's first SaltSize bytes, so a file shorter than that is reported as
    // damaged.
    if (!readFileBytes(db, 0, salt)) {
        sqlite3_close_v2(db);
        return fail(QStringLiteral("%1 is not a database (too short)").arg(path), true);
    }
    configure(db);
    if (Status keyed = applyKey(db, password, salt); !keyed) {
        sqlite3_close_v2(db);
        return fail(QStringLiteral("cannot open %1: %2").arg(path, keyed.message()));
    }
    // The key is only checked when the first page is read: read the schema now, so a wrong
    // password never leaves a half-open connection behind.
    const int rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // A wrong key also gives SQLITE_NOTADB, because the first page then decrypts to bytes that
        // are not a database, so the message names both causes.
        const QString message = rc == SQLITE_NOTADB
            ? QStringLiteral("%1: wrong password, or the file is not a database").arg(path)
            : QStringLiteral("cannot open %1: %2").arg(path, engineError(db));
        sqlite3_close_v2(db);
        return fail(message, rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT);
    }
    // FULL syncs to disk at every commit; NORMAL syncs less often, which is faster but can lose
    // the last commits on a power loss.
    sqlite3_exec(db, durability == Durability::Full ? "PRAGMA synchronous = FULL;" : "PRAGMA synchronous = NORMAL;",
        nullptr, nullptr, nullptr);
    // Up to 32 MB of decrypted pages per connection (taken only as pages are read): a log read in
    // time order visits table pages out of order, and decrypting one twice costs more than keeping it.
    // A write-ahead log grown by one large transaction is cut back once it has been checkpointed.
    sqlite3_exec(db, "PRAGMA cache_size = -32768; PRAGMA temp_store = MEMORY; PRAGMA journal_size_limit = 8388608;",
        nullptr, nullptr, nullptr);
    // The handle moves into a Database only after every check has passed; each earlier return
    // closed it itself.
    Database result;
    result.m_db = db;
    result.m_path = path;
    // Success clears any status left over from an earlier call.
    if (status)
        *status = {};
    return result;
}

namespace {

/// Hands the whole main database file, in blocks, to `use` (false from it stops the read).
template<typename Use> Status readWholeFile(sqlite3 *db, const QString &path, Use use)
{
    sqlite3_file *file = nullptr;
    sqlite3_int64 size = 0;
    // The size also comes from the engine's handle, so the file is never opened a second time.
    if (!db || sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
        || !file->pMethods || file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        return Status::failure(QStringLiteral("cannot read %1").arg(path));
    QByteArray buffer;
    for (sqlite3_int64 offset = 0; offset < size;) {
        // Blocks of at most 64 KiB: a 150,000-byte file, for example, is read as 65,536, 65,536
        // and 18,928 bytes.
        buffer.resize(int(std::min<sqlite3_int64>(size - offset, 65536)));
        if (file->pMethods->xRead(file, buffer.data(), int(buffer.size()), offset) != SQLITE_OK)
            return Status::failure(QStringLiteral("cannot read %1").arg(path));
        // A failing callback ends the read, and its status is returned unchanged.
        if (Status s = use(buffer); !s)
            return s;
        offset += buffer.size();
    }
    return {};
}

} // namespace

Status Database::copyFileTo(const QString &target, QByteArray *sha256) const
{
    if (!m_db)
        return Status::failure(QStringLiteral("no database"));
    // A read transaction holds the shared lock while the pages are copied: no writer can change
    // the file meanwhile, and a journal left by a crashed writer has been rolled back first.
    Transaction read(*this);
    // The transaction is never committed: its destructor rolls it back when this function returns,
    // which releases the lock; a failed schema read returns before the target is touched.
    if (Status s = exec(QStringLiteral("SELECT count(*) FROM sqlite_master")); !s)
        return s;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // copy leaves any existing target as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return Status::failure(QStringLiteral("cannot write %1: %2").arg(target, out.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const Status copied = readWholeFile(m_db, m_path, [&](const QByteArray &block) {
        hash.addData(block);
        return out.write(block) == block.size()
            ? Status()
            : Status::failure(QStringLiteral("cannot write %1: %2").arg(target, out.errorString()));
    });
    if (!copied)
        return copied;
    if (!out.commit())
        return Status::failure(QStringLiteral("cannot write %1: %2").arg(target, out.errorString()));
    // The digest covers the file's encrypted bytes exactly as they were written to the copy.
    if (sha256)
        *sha256 = hash.result();
    return {};
}

QByteArray Database::fileDigest() const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const Status read = readWholeFile(m_db, m_path, [&](const QByteArray &block) {
        hash.addData(block);
        return Status();
    });
    // An empty array stands for a failed read, including on a Database that is not open.
    return read ? hash.result() : QByteArray();
}

Status Database::replaceTablesFrom(
    const QString &path, const QString &password, const std::function<Status()> &checkFirst) const
{
    // The salt through the engine's own handle, as at every open: never a descriptor of our own.
    QByteArray salt(KeyDerivation::SaltSize, '\0');
    // A separate read-only connection only fetches the salt, and it is closed again before the
    // attach.
    sqlite3 *peek = nullptr;
    const bool read
        = sqlite3_open_v2(QFile::encodeName(path).constData(), &peek, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && readFileBytes(peek, 0, salt);
    // Runs on both paths; sqlite3_close_v2 does nothing with a null handle.
    sqlite3_close_v2(peek);
    if (!read)
        return Status::failure(QStringLiteral("cannot read %1").arg(path));
    const QByteArray key = KeyDerivation::rawKeyPragmaValue(password, salt);
    Statement attach = prepare(QStringLiteral("ATTACH DATABASE ? AS source KEY ?"));
    attach.bind(1, path);
    // The pragma value is quoted for SQL text; bound, it goes in without its outer quotes.
    attach.bind(2, QString::fromLatin1(key.mid(1, key.size() - 2)));
    // ATTACH yields no rows, so success is judged by an empty error text rather than by next().
    if (attach.next(), !attach.error().isEmpty())
        return Status::failure(QStringLiteral("cannot open %1: %2").arg(path, attach.error()));
    const auto replace = [this]() -> Status {
        // Skips the engine's internal sqlite_ tables; the backslash escapes the underscore, which
        // LIKE would otherwise match as any character.
        Statement tables = prepare(QStringLiteral("SELECT name, sql FROM source.sqlite_master WHERE type = 'table' AND "
                                                  "name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"));
        std::vector<std::pair<QString, QString>> found;
        // Listed in full first, so this statement has finished before the CREATE and ALTER
        // statements below change the schema.
        while (tables.next())
            found.emplace_back(tables.text(0), tables.text(1));
        if (!tables.error().isEmpty())
            return Status::failure(tables.error());
        for (const auto &[name, sql] : found) {
            const QString quoted = quotedIdentifier(name);
            // A name that is not a plain identifier could not be quoted into SQL, so it stops the
            // whole replacement.
            if (quoted.isEmpty())
                return Status::failure(QStringLiteral("unexpected table name in the copy"));
            // Main's own columns: an unqualified table name would find the attached copy's table.
            const auto mainColumns = [&] {
                std::vector<QString> names;
                Statement info = prepare(QStringLiteral("PRAGMA main.table_info(%1)").arg(quoted));
                while (info.next())
                    names.push_back(info.text(1));
                return names;
            };
            std::vector<QString> here = mainColumns();
            // Main's columns are read again after the create, so the check below sees the new
            // table.
            if (here.empty()) {
                if (Status s = exec(sql); !s) // CREATE TABLE text of our own schema; it creates in main
                    return s;
                here = mainColumns();
            }
            // rowid is copied as well, so rows keep their ids in main.
            QStringList columns { QStringLiteral("rowid") };
            Statement info = prepare(QStringLiteral("PRAGMA source.table_info(%1)").arg(quoted));
            while (info.next()) {
                const QString column = info.text(1);
                const QString c = quotedIdentifier(column);
                if (c.isEmpty())
                    return Status::failure(QStringLiteral("unexpected column name in the copy"));
                // Columns that only the copy has are added to main with the copy's declared type;
                // main's extra columns stay and get their default in the inserted rows.
                if (std::find(here.begin(), here.end(), column) == here.end()) {
                    if (Status s
                        = exec(QStringLiteral("ALTER TABLE main.%1 ADD COLUMN %2 %3").arg(quoted, c, info.text(2)));
                        !s)
                        return s;
                }
                columns << c;
            }
            const QString list = columns.join(u',');
            // Main's rows are all deleted before the insert; a failure later rolls the deletion
            // back along with the rest of the transaction.
            if (Status s = exec(QStringLiteral("DELETE FROM main.%1").arg(quoted)); !s)
                return s;
            if (Status s = exec(QStringLiteral("INSERT INTO main.%1 (%2) SELECT %2 FROM source.%1").arg(quoted, list));
                !s)
                return s;
        }
        return {};
    };
    // Attached outside the transaction (SQLite attaches no database inside one).
    Status done = exec(QStringLiteral("BEGIN IMMEDIATE"));
    // checkFirst runs with the write lock already held, so nothing can change main between its
    // check and the replacement, and its failure skips the replacement.
    if (done) {
        if (checkFirst)
            done = checkFirst();
        if (done)
            done = replace();
        if (done)
            done = commit();
        if (!done)
            rollback(); // also after a commit that could not take the write lock in time
    }
    // Runs on every path once the transaction is over, so later statements on this connection no
    // longer see source.
    exec(QStringLiteral("DETACH DATABASE source"));
    return done;
}

QString Database::quotedIdentifier(const QString &name)
{
    // At most 128 characters: a letter or underscore, then letters, digits or underscores.
    // Example: cam_1 becomes "cam_1" in double quotes, while 1cam gives an empty string, which
    // each caller here treats as a refusal.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,127}$"));
    if (!plain.match(name).hasMatch())
        return {};
    return u'"' + name + u'"';
}

QString Database::sqlType(ColumnType type, int width)
{
    // Example: Text with width 32 gives TEXT(32); only Text and Bytes write their width into the
    // type.
    switch (type) {
    case ColumnType::Text:
        return QStringLiteral("TEXT(%1)").arg(width);
    case ColumnType::Long:
        return QStringLiteral("INTEGER");
    case ColumnType::Short:
        return QStringLiteral("SMALLINT");
    case ColumnType::Byte:
        return QStringLiteral("TINYINT");
    case ColumnType::Date:
        return QStringLiteral("DATETIME");
    case ColumnType::Bytes:
        return QStringLiteral("BLOB(%1)").arg(width);
    }
    return {};
}

bool Database::tableExists(const QString &table) const
{
    // A table cannot have no columns, so an empty list means either no such table or a name that
    // could not be quoted.
    return !columnNames(table).empty();
}

std::vector<Database::ColumnInfo> Database::columns(const QString &table, Status *readStatus) const
{
    std::vector<ColumnInfo> result;
    const QString quoted = quotedIdentifier(table);
    if (readStatus)
        *readStatus = m_db ? Status() : Status::failure(QStringLiteral("database not open"));
    if (!m_db || quoted.isEmpty())
        return result;
    Statement st = prepare(QStringLiteral("PRAGMA table_info(%1)").arg(quoted));
    static const QRegularExpression sized(QStringLiteral("^(\\w+)\\((\\d+)\\)$"));
    while (st.next()) {
        // The declared type is parsed back into a ColumnType: "text(32)" becomes Text with width
        // 32, and "INTEGER" becomes Long with width 4.
        const QString declared = st.text(2).toUpper();
        ColumnInfo info { st.text(1), ColumnType::Text, 0 };
        const auto m = sized.match(declared);
        const QString base = m.hasMatch() ? m.captured(1) : declared;
        const int width = m.hasMatch() ? m.captured(2).toInt() : 0;
        if (base == QLatin1String("TEXT"))
            info = { info.name, ColumnType::Text, width };
        else if (base == QLatin1String("INTEGER"))
            info = { info.name, ColumnType::Long, 4 };
        else if (base == QLatin1String("SMALLINT"))
            info = { info.name, ColumnType::Short, 2 };
        else if (base == QLatin1String("TINYINT"))
            info = { info.name, ColumnType::Byte, 1 };
        else if (base == QLatin1String("DATETIME"))
            info = { info.name, ColumnType::Date, 4 };
        else if (base == QLatin1String("BLOB"))
            info = { info.name, ColumnType::Bytes, width };
        // Any other declared type stays Text with width 0.
        result.push_back(info);
    }
    // An error during the read replaces the success status, while the columns read before it are
    // still returned.
    if (readStatus && !st.error().isEmpty())
        *readStatus = Status::failure(st.error());
    return result;
}

std::vector<QString> Database::columnNames(const QString &table, Status *status) const
{
    std::vector<QString> names;
    for (const ColumnInfo &c : columns(table))
        names.push_back(c.name);
    // Empty covers both a missing table and an unreadable one; both are reported as no table.
    if (status)
        *status = names.empty() ? Status::failure(QStringLiteral("no table %1").arg(table)) : Status();
    return names;
}

Status Database::createTable(const QString &table, const QString &firstColumn, ColumnType type, int width) const
{
    const QString t = quotedIdentifier(table);
    const QString c = quotedIdentifier(firstColumn);
    if (t.isEmpty() || c.isEmpty())
        return Status::failure(QStringLiteral("invalid table or column name"));
    return exec(QStringLiteral("CREATE TABLE %1 (%2 %3)").arg(t, c, sqlType(type, width)));
}

Status Database::addColumn(const QString &table, const QString &column, ColumnType type, int width) const
{
    const QString t = quotedIdentifier(table);
    const QString c = quotedIdentifier(column);
    if (t.isEmpty() || c.isEmpty())
        return Status::failure(QStringLiteral("invalid table or column name"));
    return exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(t, c, sqlType(type, width)));
}

Statement Database::prepare(const QString &sql) const
{
    return Statement(m_db, sql);
}

Status Database::exec(const QString &sql) const
{
    if (!m_db)
        return Status::failure(QStringLiteral("database not open"));
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_exec(m_db, utf8.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return Status::failure(engineError(m_db));
    return {};
}

Status Database::begin() const
{
    // IMMEDIATE takes the write lock at once, waiting up to the busy timeout, so a transaction
    // that began never fails later for want of the write lock.
    return exec(QStringLiteral("BEGIN IMMEDIATE"));
}

Status Database::commit() const
{
    return exec(QStringLiteral("COMMIT"));
}

Status Database::rollback() const
{
    return exec(QStringLiteral("ROLLBACK"));
}

// Active only if BEGIN succeeded; callers check isActive before writing.
Transaction::Transaction(const Database &db)
    : m_db(db)
    , m_active(db.begin().ok())
{
}

Transaction::~Transaction()
{
    // An uncommitted transaction is rolled back when it goes out of scope, which is how an early
    // return, such as those in appendCounted, drops its rows.
    if (m_active)
        m_db.rollback();
}

Status Transaction::commit()
{
    if (!m_active)
        return Status::failure(QStringLiteral("no transaction"));
    // Cleared before the commit, so the destructor never issues a second rollback.
    m_active = false;
    Status s = m_db.commit();
    // A failed COMMIT, such as one that could not take the lock in time, can leave the transaction
    // open, and the rollback ends it.
    if (!s)
        m_db.rollback();
    return s;
}

} // namespace kestrel::store
