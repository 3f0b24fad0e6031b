#pragma once

#include "core/ProgramDirectory.h"
#include "core/Settings.h"
#include "store/Database.h"
#include "store/Status.h"

#include <QString>

#include <map>
#include <mutex>

namespace kestrel::core {
class Clock;
}

namespace kestrel::store {

/// The program's database files in the program directory: their names, passwords and journal
/// modes, how each is created when missing, how a damaged one is set aside and replaced, the
/// upgrade of an old DVR database, and the working copy of the configuration dialog.
///
/// Every method opens its own connections and closes them before it returns, so it can be called
/// from any thread; two threads may prepare the same file at once.
///
/// The log databases and the catalogue are written often, one connection per operation, in WAL
/// mode. When the last connection to a WAL database closes, the engine checkpoints and removes the
/// WAL, which costs a disk flush per operation. So for each of those files this object holds one
/// idle connection of its own (a "keeper", never used for queries) from the first open until it is
/// destroyed or the file is set aside. Files are replaced only through this class.
class DatabaseFiles
{
public:
    DatabaseFiles(const DatabaseFiles &) = delete;
    DatabaseFiles &operator=(const DatabaseFiles &) = delete;
    ~DatabaseFiles();

    static constexpr const char *DvrFile = "KESTRELDVR.MDB";
    static constexpr const char *DvrWorkingCopyFile = "KESTRELDVRBK.MDB";
    static constexpr const char *ProgramLogFile = "KESTRELLOG.MDB";
    static constexpr const char *FileCatalogueFile = "KESTRELFILE.MDB";
    /// The key-derivation salt of the databases this program directory creates (hexadecimal text).
    static constexpr const char *SaltFile = "DATABASE.SALT";

    DatabaseFiles(core::ProgramDirectory dir, const core::Settings &settings, const core::Clock &clock);

    const core::ProgramDirectory &directory() const { return m_dir; }

    QString dvrPath() const;
    QString dvrWorkingCopyPath() const;
    QString programLogPath() const;
    QString fileCataloguePath() const;
    /// <MAC6>.MDB; empty when `mac6` is not six hexadecimal digits.
    QString dvrLogPath(const QString &mac6) const;

    /// Opens each file with its password and durability. `status` says why it failed.
    Database openDvr(Status *status = nullptr) const;
    Database openDvrWorkingCopy(Status *status = nullptr) const;
    Database openProgramLog(Status *status = nullptr) const;
    Database openFileCatalogue(Status *status = nullptr) const;
    Database openDvrLog(const QString &mac6, Status *status = nullptr) const;

    /// The DVR database at start-up: open and upgrade it (DVR_ORDER, DVR_RATE, USER_PWD_HASH,
    /// OPTION_TABLE), or set a
    /// damaged one aside and create it anew with its three tables and the default options.
    Status prepareDvrDatabase() const;
    /// The program log database at start-up.
    Status prepareProgramLog() const;
    /// The file catalogue database; with a MAC6 also that DVR's FILE_ table and MAC_TABLE row.
    /// An existing file is never set aside.
    Status prepareFileCatalogue(const QString &mac6 = {}) const;
    /// A DVR's log database, before its logs are written.
    Status prepareDvrLog(const QString &mac6) const;

    /// Makes sure MAC_TABLE of the file catalogue has a row for the MAC6 (creating the catalogue
    /// and MAC_TABLE when missing), without the DVR's FILE_ table.
    Status ensureMacRow(const QString &mac6) const;

    /// "<MAC6>.MDB.import": where a log import writes the DVR's new log database before it
    /// replaces the old one; empty for an invalid MAC6.
    QString dvrLogImportPath(const QString &mac6) const;
    /// A new, empty log database at `path` (SYSTEM_LOG and EVENT_LOG with their indexes), in place
    /// of anything left there by an earlier run.
    Status createDvrLogAt(const QString &path) const;
    /// Moves the complete log database at `from` over <MAC6>.MDB in one rename, so that a reader
    /// sees the old file or the new one, never a mix. Nothing may write to the DVR's log database
    /// meanwhile (its log jobs are ended first); every connection to `from` must be closed.
    Status replaceDvrLog(const QString &mac6, const QString &from) const;

    /// Numbers DVR_ORDER 0, 1, 2, ... in INDEX order (after the upgrade added it).
    Status numberDvrOrder() const;
    /// Replaces the options with the single default row.
    Status resetOptions() const;

    /// Configuration dialog opening: the working copy becomes a fresh copy of the DVR database.
    /// `stamp`, when given, receives what commitConfiguration needs to notice a change made to the
    /// DVR database in the meantime.
    Status beginConfiguration(QByteArray *stamp = nullptr) const;
    /// Configuration dialog closing with OK: the DVR database takes the working copy's tables, in
    /// one transaction on the DVR database itself. Its readers and writers in any process see the
    /// old directory or the new one, never lose the file they have open, and a crash leaves either.
    /// With `stamp` (from beginConfiguration), refused when the DVR database changed since then:
    /// the change made meanwhile is kept and the working copy's is not made.
    Status commitConfiguration(const QByteArray *stamp = nullptr) const;
    /// A working copy of this object's own instead of the configuration dialog's (a command that
    /// changes the directory beside a running program or another command). Name only, in the
    /// program directory.
    void useWorkingCopy(const QString &name) { m_workingCopyName = name; }

    /// The salt every database file created here gets, so that all files of one password share
    /// one derived key: one derivation per password and process, however many DVR log databases
    /// there are. Chosen once per program directory (SaltFile, made with the first database) and
    /// kept there; empty when it can be neither read nor written (each new file then gets a random
    /// salt, which costs a derivation per file but works the same).
    QByteArray sharedSalt() const;

    /// Moves a damaged file (and its journal files) out of the way under a time-stamped name;
    /// returns the new path, or empty when it could not be moved.
    QString setAside(const QString &path) const;

private:
    Status prepareWithMainTable(const QString &path, const QString &password, Journal journal, Durability durability,
        const QString &mainTable, const std::initializer_list<QString> &tables) const;
    Database openKept(const QString &path, const QString &password, Durability durability, Status *status) const;
    void releaseKeeper(const QString &path) const;

    core::ProgramDirectory m_dir;
    QString m_workingCopyName = QLatin1String(DvrWorkingCopyFile);
    core::Settings m_settings;
    const core::Clock &m_clock;
    mutable std::mutex m_saltMutex;
    mutable QByteArray m_salt;
    mutable std::mutex m_keepersMutex;
    mutable std::map<QString, Database> m_keepers;
};

} // namespace kestrel::store
