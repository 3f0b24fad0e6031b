#pragma once

#include "backup/BackupFileEntry.h"

#include <QDate>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <QHash>

#include <vector>

namespace kestrel::core {
class Clock;
}
namespace kestrel::store {
class Database;
class DatabaseFiles;
} // namespace kestrel::store

namespace kestrel::backup {

/// Bounds of one DVR's in-memory catalogue and its table.
struct CatalogueLimits
{
    int maxEntries = 524288; ///< above this many, the oldest are dropped
    int pruneCount = 10000;  ///< how many are dropped at once
};

/// The catalogue of one DVR's backed-up recordings: the rows of FILE_<MAC6> in KESTRELFILE.MDB
/// and the session's in-memory list of the same rows (oldest recording first, copies made since
/// appended).
///
/// Held by the DVR's session on the engine thread and walked by the session's age deletion on its
/// own thread: every method takes the catalogue's lock for its own duration, so an entry's state
/// never changes under a reader. Each database operation opens its own connection.
///
/// The list is kept compact (a few dozen bytes per entry, no text allocations) and indexed by
/// name, because a DVR can carry half a million catalogue entries and every choice of the next
/// file asks "already copied?" for each of its thousands of files.
class FileCatalogue
{
public:
    using Limits = CatalogueLimits;

    FileCatalogue(const store::DatabaseFiles &files, const core::Clock &clock, QString mac6, CatalogueLimits limits = CatalogueLimits());

    const QString &mac6() const { return m_mac6; }
    /// Switches to another MAC6 (the DVR reported a new one): the list is emptied.
    void setMac6(const QString &mac6);

    /// Reads every row, oldest recording first, when the MAC6 is known and the list is empty.
    /// Returns the number of entries then held.
    int load();

    int size() const;
    /// The entry at `i` as the views see it; nothing when out of range.
    std::optional<BackupFileEntry> entry(int i) const;
    /// Calls f(index, entry) for every entry in order, under the lock (keep it short).
    void forEach(const std::function<void(int, const BackupFileEntry &)> &f) const;

    /// Copy start: removes the entries of this file and local path and appends the DVR entry as a
    /// copy in progress; returns its position.
    int beginCopy(const BackupFileEntry &dvrEntry, std::int64_t headerSize);
    /// Copy end: writes the row (replacing earlier rows of the same local file), marks the DVR
    /// entry for resumption or clears its marks, and updates the entry at `position` (from
    /// beginCopy). `sha256Hex` is stored for a completed copy. False when the row could not be
    /// written (the in-memory state is updated regardless).
    bool recordCopyEnd(BackupFileEntry &dvrEntry, int position, bool stoppedEarly, std::int64_t dvrBytesCopied,
                       const QString &sha256Hex = {});
    /// A running copy's checkpoint: writes its row as a stopped copy of `dvrBytesOnDisk` bytes
    /// (which the caller has flushed to the disk), so that a copy cut short by a crash or a power
    /// cut resumes from there. The in-memory entry stays a copy in progress.
    bool recordProgress(const BackupFileEntry &dvrEntry, std::int64_t dvrBytesOnDisk);

    /// Marks DVR entries whose incomplete copy can be resumed (selected, with path and offsets)
    /// and deletes the rows of incomplete copies whose local file has vanished. A copy on a disk
    /// that is away (`reachable` says no) is left as it is until the disk is back.
    void markResumable(std::vector<BackupFileEntry> &dvrList,
                       const std::function<bool(const QString &localPath)> &reachable = {}) const;
    /// Shows on each DVR entry the state of its backed-up copy (copied, stopped part-way, deleted),
    /// as a file list shows it. Only the state: what a copy resumes from is `markResumable`'s.
    void showCopyStates(std::vector<BackupFileEntry> &dvrList) const;
    /// Whether the DVR entry need not be copied: a checked entry is always copied again; a
    /// selected one is copied unless the first catalogue entry of its name is complete or deleted.
    bool alreadyCopied(const BackupFileEntry &dvrEntry) const;
    /// Position of the first entry with this name, or -1.
    int findFirst(const QString &name) const;

    /// Number of rows recorded for the recordings of one day.
    int rowsOfDay(const QDate &day) const;
    /// Marks an entry (its local file removed) deleted, in memory and in its rows. With
    /// `expectedPath`, an entry that moved since it was read (the list changed on another thread)
    /// is found again by its path.
    bool markDeleted(int position, const QString &expectedPath = {});
    /// Keeps the list and the table within the limit.
    void applySizeLimit();

    /// The stored SHA-256 of a local file's completed copy (lower-case hex), or empty.
    QString storedSha256(const QString &localPath) const;

    /// Lock for callers that need several calls to see one state (the age deletion's visits).
    std::mutex &mutex() const { return m_mutex; }

private:
    struct Entry
    {
        std::array<char16_t, 15> name{};
        std::uint8_t nameLength = 0;
        std::int8_t state = 0;
        std::int8_t percent = 0;
        std::uint32_t dirId = 0;
        std::uint32_t extId = 0;
        std::int32_t fileNameId = -1; ///< nonstandard FILE_NAME in m_fileNames, -1 for MAC6 + "_" + name
        std::int64_t begin = 0;       ///< civil seconds (local wall-clock time counted as UTC)
        std::int64_t end = 0;
        std::int64_t size = 0;
        std::int64_t copied = 0;
        std::uint32_t headerSize = 0;
    };

    static std::uint64_t hashName(QStringView name);
    QStringView nameOf(const Entry &e) const { return QStringView(e.name.data(), e.nameLength); }
    std::uint32_t internDir(const QString &dir);
    std::uint32_t internExt(const QString &ext);
    QString fileNameOf(const Entry &e) const;
    QString localPathOf(const Entry &e) const;
    BackupFileEntry toEntry(const Entry &e, int position) const;
    Entry fromEntry(const BackupFileEntry &e);
    void rebuildIndex();
    int findFirstLocked(QStringView name) const;
    bool writeDeletedRows(const Entry &e) const;
    /// Replaces the rows of the entry's local file by one row for a copy that ended (or, for a
    /// checkpoint, stands) as given. Caller holds the lock.
    bool writeCopyRowLocked(const BackupFileEntry &dvrEntry, bool stoppedEarly, std::int64_t dvrBytesCopied,
                            const QString &sha256Hex) const;
    /// Opens the catalogue with this DVR's table made ready (created, upgraded, indexed).
    store::Database openTable() const;

    const store::DatabaseFiles &m_files;
    const core::Clock &m_clock;
    QString m_mac6;
    Limits m_limits;

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    /// (name hash, position), sorted: the first entry of a name by binary search, 12 bytes an entry.
    std::vector<std::pair<std::uint64_t, std::int32_t>> m_byName;
    std::vector<QString> m_dirs;
    std::vector<QString> m_exts;
    std::vector<QString> m_fileNames;
    QHash<QString, std::uint32_t> m_dirIds;
    QHash<QString, std::uint32_t> m_extIds;
    mutable bool m_tableReady = false;
};

/// Local wall-clock time as seconds counted as if it were UTC: cheap to compare and to build.
std::int64_t civilSeconds(const QDateTime &local);
QDateTime fromCivilSeconds(std::int64_t seconds);

} // namespace kestrel::backup
