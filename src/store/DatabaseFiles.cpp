/*
 * Manages the program's database files in one program directory: the DVR database and its working
 * copy, the program log, the file catalogue, and one log file per DVR named by its MAC6. The
 * prepare methods make sure a file exists with its tables. They bring older DVR files up to the
 * current columns, and they move aside a file that opens without its main table or that
 * Database::open reports as damaged. The open methods return a fresh connection for each
 * operation; the log and catalogue files go through openKept, which also holds one extra
 * connection per path until that file is set aside, replaced or recreated. Every file created here
 * gets the one salt stored in the salt file, which is written once across processes through a hard
 * link. A configuration change runs in order: beginConfiguration copies the live DVR file to the
 * working copy and records a digest, and commitConfiguration copies its tables back only if the
 * live file still has that digest.
 */
#include "store/DatabaseFiles.h"

#include "core/Clock.h"
#include "store/KeyDerivation.h"
#include "store/LogHours.h"
#include "store/Records.h"
#include "store/Schema.h"
#include "store/Table.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestrel::store {

namespace {

// Maps a table name to its definition; every name not matched above gets the event-log definition,
// so callers pass only names listed in the schema.
TableSchema schemaFor(const QString &table)
{
    if (table == schema::DvrTable)
        return schema::dvrTable();
    if (table == schema::UserTable)
        return schema::userTable();
    if (table == schema::OptionTable)
        return schema::optionTable();
    if (table == schema::ProgramLog)
        return schema::programLog();
    if (table == schema::MacTable)
        return schema::macTable();
    if (table == schema::SystemLog)
        return schema::systemLog();
    return schema::eventLog();
}

// SQLite's side files next to a database: the WAL, its shared-memory index and the rollback
// journal. They are moved or deleted together with their file, so a new file at the same path
// never meets an old one's.
const QStringList JournalSuffixes = { QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal") };

/// The indexes of a table, and the hour counts of a log.
void completeTable(const Database &db, const TableSchema &table)
{
    // Runs for tables just created and for tables already found; hour counts are kept only for
    // tables that LogHours::of recognises.
    ensureIndexes(db, table);
    if (const std::optional<LogHours> hours = LogHours::of(table))
        hours->ensure(db);
}

} // namespace

DatabaseFiles::DatabaseFiles(core::ProgramDirectory dir, const core::Settings &settings, const core::Clock &clock)
    : m_dir(std::move(dir))
    , m_settings(settings)
    , m_clock(clock)
{
}

DatabaseFiles::~DatabaseFiles() = default;

// The caller gets its own connection. The first successful open of a path also opens a keeper
// connection, stored under the mutex until releaseKeeper, so the file stays open after the
// caller's connection closes. The keeper is opened without a status and is stored even if closed,
// so it is not tried again until it is released.
Database DatabaseFiles::openKept(
    const QString &path, const QString &password, Durability durability, Status *status) const
{
    Database db = Database::open(path, password, status, durability);
    if (db.isOpen()) {
        std::lock_guard lock(m_keepersMutex);
        if (m_keepers.find(path) == m_keepers.end())
            m_keepers.emplace(path, Database::open(path, password, nullptr, durability));
    }
    return db;
}

// Erasing destroys the keeper's Database, which closes its connection. Callers do this before a
// file at the path is moved, replaced or recreated.
void DatabaseFiles::releaseKeeper(const QString &path) const
{
    std::lock_guard lock(m_keepersMutex);
    m_keepers.erase(path);
}

namespace {

QByteArray readSalt(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Reads the hex digits of a SaltSize-byte salt plus up to two line-end bytes, then trims and
    // decodes them. Any other length, including a missing or empty file, gives an empty result.
    const QByteArray salt = QByteArray::fromHex(f.read(2 * KeyDerivation::SaltSize + 2).trimmed());
    return salt.size() == KeyDerivation::SaltSize ? salt : QByteArray();
}

} // namespace

// The salt is read once and then cached under its own mutex. A failure to write the temporary file
// returns empty without caching, so a later call tries again; Database::create then picks a random
// salt for that one file.
QByteArray DatabaseFiles::sharedSalt() const
{
    std::lock_guard lock(m_saltMutex);
    if (!m_salt.isEmpty())
        return m_salt;
    const QString path = m_dir.file(QLatin1String(SaltFile));
    m_salt = readSalt(path);
    if (!m_salt.isEmpty())
        return m_salt;
    // Written whole under another name and linked into place, which fails when another process
    // was first: then its salt is the one.
    QTemporaryFile temp(path + QStringLiteral(".XXXXXX"));
    const QByteArray salt = KeyDerivation::newSalt();
    if (!temp.open() || temp.write(salt.toHex() + '\n') < 0 || !temp.flush())
        return {};
    // link never overwrites an existing name, so when processes race, all of them end with the
    // salt of whichever linked first. The temporary name is removed when `temp` is destroyed, and
    // the linked name remains.
    if (::link(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(path).constData()) == 0)
        m_salt = salt;
    else
        m_salt = readSalt(path);
    return m_salt;
}

QString DatabaseFiles::dvrPath() const
{
    return m_dir.file(QLatin1String(DvrFile));
}
QString DatabaseFiles::dvrWorkingCopyPath() const
{
    return m_dir.file(m_workingCopyName);
}
QString DatabaseFiles::programLogPath() const
{
    return m_dir.file(QLatin1String(ProgramLogFile));
}
QString DatabaseFiles::fileCataloguePath() const
{
    return m_dir.file(QLatin1String(FileCatalogueFile));
}

// An invalid MAC6 gives an empty path, which the methods below turn into an "invalid MAC6" failure
// or an empty import path.
QString DatabaseFiles::dvrLogPath(const QString &mac6) const
{
    if (!schema::isMac6(mac6))
        return {};
    return m_dir.file(mac6.toUpper() + QStringLiteral(".MDB"));
}

// The DVR file and its working copy open with full durability and no keeper.
Database DatabaseFiles::openDvr(Status *status) const
{
    return Database::open(dvrPath(), m_settings.programPassword, status);
}

Database DatabaseFiles::openDvrWorkingCopy(Status *status) const
{
    return Database::open(dvrWorkingCopyPath(), m_settings.programPassword, status);
}

Database DatabaseFiles::openProgramLog(Status *status) const
{
    return openKept(programLogPath(), m_settings.programPassword, Durability::Normal, status);
}

Database DatabaseFiles::openFileCatalogue(Status *status) const
{
    return openKept(fileCataloguePath(), m_settings.programPassword, Durability::Full, status);
}

Database DatabaseFiles::openDvrLog(const QString &mac6, Status *status) const
{
    const QString path = dvrLogPath(mac6);
    if (path.isEmpty()) {
        if (status)
            *status = Status::failure(QStringLiteral("invalid MAC6"));
        return {};
    }
    return openKept(path, m_settings.logPassword, Durability::Normal, status);
}

// Releases the keeper first, then renames the file to "<path>.damaged-<stamp>", adding "-2", "-3"
// and so on while the name is taken. It returns empty only when the main file cannot be renamed.
// Each side file then follows under the new name plus its suffix, and a failed side-file rename is
// ignored.
QString DatabaseFiles::setAside(const QString &path) const
{
    releaseKeeper(path);
    const QString stamp = m_clock.now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = QStringLiteral("%1.damaged-%2").arg(path, stamp);
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = QStringLiteral("%1.damaged-%2-%3").arg(path, stamp).arg(n);
    if (!QFile::rename(path, target))
        return {};
    for (const QString &suffix : JournalSuffixes) {
        if (QFileInfo::exists(path + suffix))
            QFile::rename(path + suffix, target + suffix);
    }
    return target;
}

// A file counts as ours when it opens and its main table has columns. Tables of `tables` that are
// already in it are completed, and missing ones are not created on that path. The creating branch
// below creates and completes every table of `tables`.
Status DatabaseFiles::prepareWithMainTable(const QString &path, const QString &password, Journal journal,
    Durability durability, const QString &mainTable, const std::initializer_list<QString> &tables) const
{
    if (QFileInfo::exists(path)) {
        Status opened;
        Database db = Database::open(path, password, &opened, durability);
        Status read;
        const bool hasMain = db.isOpen() && !db.columns(mainTable, &read).empty();
        if (hasMain) {
            for (const QString &table : tables) {
                if (db.tableExists(table))
                    completeTable(db, schemaFor(table));
            }
            return {};
        }
        // Only a file that is surely not ours is set aside; one that is locked or cannot be read
        // at the moment stays as it is.
        if (!db.isOpen() && !opened.isDamaged())
            return opened;
        // A file that is open but whose schema could not be read stays as it is too. Only an open
        // file without the main table, or a file reported damaged, reaches setAside.
        if (!read)
            return read;
        db.close();
        if (setAside(path).isEmpty())
            return Status::failure(QStringLiteral("%1 is damaged and cannot be moved aside").arg(path));
    } else {
        releaseKeeper(path); // it went away under us; never mix its journal with a new file
    }
    // Creation fails when the file exists, so a failure with the file present is taken as another
    // creator having won the race; the status of the open below then decides the outcome.
    Status s = Database::create(path, password, journal, sharedSalt());
    if (!s && !QFileInfo::exists(path))
        return s;
    // Another thread may have created it in the meantime; carry on with its file.
    Database db = Database::open(path, password, &s, durability);
    if (!db.isOpen())
        return s;
    for (const QString &table : tables) {
        if (!db.tableExists(table))
            createTable(db, schemaFor(table));
        completeTable(db, schemaFor(table));
    }
    return {};
}

// Follows the same rules as prepareWithMainTable with the DVR table as the main table. An existing
// file also gets DVR_ORDER, DVR_RATE, the user table's hash column and the option table when they
// are missing. New files use a rollback journal and start with the DVR, user and option tables
// plus one default options row.
Status DatabaseFiles::prepareDvrDatabase() const
{
    const QString path = dvrPath();
    if (QFileInfo::exists(path)) {
        Status opened;
        Database db = openDvr(&opened);
        if (!db.isOpen() && !opened.isDamaged())
            return opened; // locked or unreadable for now: never set aside for that
        Status read;
        std::vector<QString> columns;
        if (db.isOpen()) {
            for (const Database::ColumnInfo &c : db.columns(schema::DvrTable, &read))
                columns.push_back(c.name);
        }
        if (!read)
            return read;
        // Empty means either an open file without a DVR table or a damaged file that did not open;
        // both are set aside below.
        if (!columns.empty()) {
            bool numbering = false;
            const auto missing = [&columns](const QString &name) {
                return std::find(columns.begin(), columns.end(), name) == columns.end();
            };
            if (missing(QStringLiteral("DVR_ORDER"))) {
                db.addColumn(schema::DvrTable, QStringLiteral("DVR_ORDER"), ColumnType::Long, 4);
                numbering = true;
            }
            // Files written before copies could be limited get the column with "no limit".
            if (missing(QStringLiteral("DVR_RATE")))
                db.addColumn(schema::DvrTable, QStringLiteral("DVR_RATE"), ColumnType::Long, 4);
            // Files written before passwords were hashed get the hash column, empty: their plain
            // passwords keep working and are hashed at the account's next login.
            const std::vector<QString> userColumns = db.columnNames(schema::UserTable);
            if (!userColumns.empty()
                && std::find(userColumns.begin(), userColumns.end(), QStringLiteral("USER_PWD_HASH"))
                    == userColumns.end())
                db.addColumn(schema::UserTable, QStringLiteral("USER_PWD_HASH"), ColumnType::Text, 128);
            const bool hadOptions = db.tableExists(schema::OptionTable);
            if (!hadOptions)
                createTable(db, schema::optionTable());
            db.close();
            // The connection is closed first because each of these helpers opens its own
            // connection to the same file.
            if (numbering)
                numberDvrOrder();
            if (!hadOptions)
                resetOptions();
            return {};
        }
        db.close();
        if (setAside(path).isEmpty())
            return Status::failure(QStringLiteral("%1 is damaged and cannot be moved aside").arg(path));
    }
    // Unlike in prepareWithMainTable, a failed create ends here even when another creator made the
    // file meanwhile.
    if (Status s = Database::create(path, m_settings.programPassword, Journal::Rollback, sharedSalt()); !s)
        return s;
    Status s;
    Database db = openDvr(&s);
    if (!db.isOpen())
        return s;
    for (const TableSchema &t : { schema::dvrTable(), schema::userTable(), schema::optionTable() }) {
        if (!db.tableExists(t.name))
            createTable(db, t);
    }
    db.close();
    return resetOptions();
}

Status DatabaseFiles::prepareProgramLog() const
{
    return prepareWithMainTable(programLogPath(), m_settings.programPassword, Journal::Wal, Durability::Normal,
        schema::ProgramLog, { schema::ProgramLog });
}

// The system log is the main table; the event log shares the file. The file uses a WAL journal
// with normal durability.
Status DatabaseFiles::prepareDvrLog(const QString &mac6) const
{
    const QString path = dvrLogPath(mac6);
    if (path.isEmpty())
        return Status::failure(QStringLiteral("invalid MAC6"));
    return prepareWithMainTable(path, m_settings.logPassword, Journal::Wal, Durability::Normal, schema::SystemLog,
        { schema::SystemLog, schema::EventLog });
}

QString DatabaseFiles::dvrLogImportPath(const QString &mac6) const
{
    const QString path = dvrLogPath(mac6);
    return path.isEmpty() ? QString() : path + QStringLiteral(".import");
}

// Deletes the side files and then the file at `path`, so prepareWithMainTable always takes its
// creating branch. Side-file removal is not checked; a main file that cannot be removed stops the
// call.
Status DatabaseFiles::createDvrLogAt(const QString &path) const
{
    for (const QString &suffix : JournalSuffixes)
        QFile::remove(path + suffix);
    if (QFileInfo::exists(path) && !QFile::remove(path))
        return Status::failure(QStringLiteral("cannot remove %1").arg(path));
    return prepareWithMainTable(path, m_settings.logPassword, Journal::Wal, Durability::Normal, schema::SystemLog,
        { schema::SystemLog, schema::EventLog });
}

// The keeper is released and the old side files removed before the rename, so the moved-in file is
// never read with the old WAL. rename replaces any file at `path` in one step, and errno's text
// goes into the failure.
Status DatabaseFiles::replaceDvrLog(const QString &mac6, const QString &from) const
{
    const QString path = dvrLogPath(mac6);
    if (path.isEmpty())
        return Status::failure(QStringLiteral("invalid MAC6"));
    // The old file's journals must not be applied to the new one.
    releaseKeeper(path);
    for (const QString &suffix : JournalSuffixes)
        QFile::remove(path + suffix);
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(path).constData()) != 0)
        return Status::failure(
            QStringLiteral("cannot move %1 to %2: %3").arg(from, path, QString::fromLocal8Bit(std::strerror(errno))));
    return {};
}

// Prepares the catalogue without a per-DVR table. It adds the upper-cased MAC6 row only when no
// row matches without regard to case; the count and the append share one transaction, and only the
// commit's status is returned.
Status DatabaseFiles::ensureMacRow(const QString &mac6) const
{
    if (!schema::isMac6(mac6))
        return Status::failure(QStringLiteral("invalid MAC6"));
    if (Status s = prepareFileCatalogue(); !s)
        return s;
    Status s;
    Database db = openFileCatalogue(&s);
    if (!db.isOpen())
        return s;
    Transaction tx(db);
    const QString key = mac6.toUpper();
    if (countRows(db, schema::MacTable, { QStringLiteral("MAC = ? COLLATE KNOCASE"), { SqlValue(key) }, {} }) == 0)
        appendRow(db, schema::macTable(), MacRow { key });
    return tx.commit();
}

// With an empty mac6, only the MAC table is ensured. With a valid one, that DVR's file table
// (named from the upper-cased MAC6) and its MAC row are ensured as well. A failed create is
// accepted when the file exists afterwards.
Status DatabaseFiles::prepareFileCatalogue(const QString &mac6) const
{
    const QString path = fileCataloguePath();
    if (!mac6.isEmpty() && !schema::isMac6(mac6))
        return Status::failure(QStringLiteral("invalid MAC6"));
    if (!QFileInfo::exists(path)) {
        Status s = Database::create(path, m_settings.programPassword, Journal::Wal, sharedSalt());
        if (!s && !QFileInfo::exists(path))
            return s;
    }
    Status s;
    Database db = openFileCatalogue(&s);
    if (!db.isOpen())
        return s;
    // Sessions of several DVRs prepare their tables at once: check and create under one write lock.
    Transaction tx(db);
    if (!db.tableExists(schema::MacTable))
        createTable(db, schema::macTable());
    if (!mac6.isEmpty()) {
        const QString key = mac6.toUpper();
        const TableSchema files = schema::fileTable(key);
        if (!db.tableExists(files.name))
            createTable(db, files);
        const Selection one { QStringLiteral("MAC = ? COLLATE KNOCASE"), { SqlValue(key) }, {} };
        if (countRows(db, schema::MacTable, one) == 0)
            appendRow(db, schema::macTable(), MacRow { key });
    }
    return tx.commit();
}

Status DatabaseFiles::numberDvrOrder() const
{
    Status s;
    Database db = openDvr(&s);
    if (!db.isOpen())
        return s;
    const TableSchema table = schema::dvrTable();
    // All DVR rows are read before the transaction starts, sorted by INDEX; a read failure returns
    // before anything is written.
    const auto rows = selectRows<DvrRow>(db, table, { {}, {}, QStringLiteral("\"INDEX\" ASC") }, &s);
    if (!s)
        return s;
    Transaction tx(db);
    std::int32_t order = 0;
    // Rows are numbered in INDEX order and written back by rowid: rows with INDEX 5, 9 and 12 get
    // orders 0, 1 and 2. A failed write returns while `tx` is still active, so its destructor
    // rolls back every order already written.
    for (const auto &stored : rows) {
        DvrRow row = stored.row;
        row.order = order++;
        if (s = writeRow(db, table, stored.rowid, row); !s)
            return s;
    }
    return tx.commit();
}

// Leaves exactly one default OptionRow. The delete and the append share a transaction, so a
// failure in either keeps the old rows.
Status DatabaseFiles::resetOptions() const
{
    Status s;
    Database db = openDvr(&s);
    if (!db.isOpen())
        return s;
    Transaction tx(db);
    if (s = deleteRows(db, schema::OptionTable, {}); !s)
        return s;
    if (s = appendRow(db, schema::optionTable(), OptionRow {}); !s)
        return s;
    return tx.commit();
}

// Replaces the working copy with a copy of the live DVR file, and `stamp` receives the digest of
// the bytes copied. Stale side files of an earlier copy are removed first, so the new copy is
// never opened with an old journal.
Status DatabaseFiles::beginConfiguration(QByteArray *stamp) const
{
    const QString copy = dvrWorkingCopyPath();
    for (const QString &suffix : JournalSuffixes)
        QFile::remove(copy + suffix);
    // Copied through a connection, never through a descriptor of our own: closing one would drop
    // the locks the process's connections hold on the file.
    Status s;
    const Database live = openDvr(&s);
    if (!live.isOpen())
        return s;
    return live.copyFileTo(copy, stamp);
}

// Copies every table of the working copy into the live DVR file within one transaction. Without a
// stamp, the tables are replaced unchecked.
Status DatabaseFiles::commitConfiguration(const QByteArray *stamp) const
{
    Status s;
    const Database live = openDvr(&s);
    if (!live.isOpen())
        return s;
    // Other writers wait (within their busy time-out) until the new directory is committed.
    return live.replaceTablesFrom(dvrWorkingCopyPath(), m_settings.programPassword, [&]() -> Status {
        // The digest is taken inside the replacing transaction. If any write reached the live file
        // after beginConfiguration, the digest differs and the live file is left untouched.
        if (stamp && live.fileDigest() != *stamp)
            return Status::failure(QStringLiteral("%1 was changed by another program meanwhile").arg(dvrPath()));
        return {};
    });
}

} // namespace kestrel::store
