/*
 * Keeps one DVR's backed-up recordings both as rows of a per-MAC6 SQLite table and as a compact
 * in-memory list of Entry records ordered by recording day and start, with a sorted (name hash,
 * position) index for finding the first entry of a name. load fills the list once from the table;
 * beginCopy appends a copy in progress, recordProgress and recordCopyEnd rewrite the file's row
 * and, at the end, its entry; markDeleted and applySizeLimit shrink both. Directories, extensions
 * and nonstandard file names are interned into shared vectors, so an entry holds only ids and the
 * standard file name is rebuilt from the MAC6. Each public method here takes m_mutex, some only
 * while opening the table; the Locked helpers and openTable expect it held.
 */
#include "backup/FileCatalogue.h"

#include "backup/CatalogueTable.h"
#include "core/Clock.h"
#include "store/DatabaseFiles.h"
#include "store/DateText.h"
#include "store/Records.h"
#include "store/Table.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <limits>

namespace kestrel::backup {

using store::SqlValue;

namespace {

// Julian day number of the Unix epoch day; subtracting it makes day 0 the epoch, so civil seconds
// stay small signed numbers.
constexpr std::int64_t UnixEpochJulianDay = 2440588;

// Reads `count` ASCII digits from `pos`; the first non-digit gives -1, which the caller's range
// checks or QDate's validity check then reject. The caller must make sure pos + count lies inside
// t.
int digitsAt(QByteArrayView t, qsizetype pos, int count)
{
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const char c = t.at(pos + i);
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

/// "YYYY-MM-DD HH:MM:SS" (or a date alone) → civil seconds; 0 for anything else.
std::int64_t civilFromText(QByteArrayView t)
{
    // Needs at least the ten date characters with dashes in place; shorter or otherwise shaped
    // text, including an empty column, gives 0.
    if (t.size() < 10 || t.at(4) != '-' || t.at(7) != '-')
        return 0;
    const QDate d(digitsAt(t, 0, 4), digitsAt(t, 5, 2), digitsAt(t, 8, 2));
    if (!d.isValid())
        return 0;
    std::int64_t secs = 0;
    // The time part is read only when all 19 characters are present; a bare date counts as
    // midnight. A time of 01:02:03 gives secs 3723.
    if (t.size() >= 19) {
        const int h = digitsAt(t, 11, 2), m = digitsAt(t, 14, 2), s = digitsAt(t, 17, 2);
        if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
            return 0;
        secs = h * 3600 + m * 60 + s;
    }
    // Same scale as civilSeconds, so begin times parsed from the table and those converted from
    // QDateTime compare directly.
    return (d.toJulianDay() - UnixEpochJulianDay) * 86400 + secs;
}

struct SplitPath
{
    QString dir;  ///< with trailing '/'
    QString name; ///< without extension
    QString ext;  ///< with its dot, or empty
};

// Splits at the last '/' and then at the file part's last '.': "/a/b/X_ch01.mp4" gives "/a/b/",
// "X_ch01" and ".mp4". A dot at index 0, as in ".hidden", is not taken as an extension, and a path
// without a slash gets an empty dir.
SplitPath splitPath(const QString &path)
{
    SplitPath s;
    const qsizetype slash = path.lastIndexOf(u'/');
    s.dir = path.left(slash + 1);
    QString file = path.mid(slash + 1);
    const qsizetype dot = file.lastIndexOf(u'.');
    if (dot > 0) {
        s.ext = file.mid(dot);
        file.truncate(dot);
    }
    s.name = file;
    return s;
}

// Entries keep percent in a signed byte; clamping turns 150 into 100 and -5 into 0.
std::int8_t clampPercent(int p) { return static_cast<std::int8_t>(std::clamp(p, 0, 100)); }

} // namespace

std::int64_t civilSeconds(const QDateTime &local)
{
    // An invalid time maps to 0, the same value civilFromText gives unreadable text.
    if (!local.isValid())
        return 0;
    // Milliseconds are dropped by the integer division, and no time zone conversion is applied.
    return (local.date().toJulianDay() - UnixEpochJulianDay) * 86400 + local.time().msecsSinceStartOfDay() / 1000;
}

QDateTime fromCivilSeconds(std::int64_t seconds)
{
    // Floors toward minus infinity so that rest always lies in 0..86399: -1 gives days -1 and rest
    // 86399, the last second of the day before the epoch.
    const std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    const std::int64_t rest = seconds - days * 86400;
    return QDateTime(QDate::fromJulianDay(days + UnixEpochJulianDay),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>(rest * 1000)));
}

FileCatalogue::FileCatalogue(const store::DatabaseFiles &files, const core::Clock &clock, QString mac6, Limits limits)
    : m_files(files)
    , m_clock(clock)
    , m_mac6(mac6.toUpper())
    , m_limits(limits)
{
}

void FileCatalogue::setMac6(const QString &mac6)
{
    std::lock_guard lock(m_mutex);
    m_mac6 = mac6.toUpper();
    // Entries and index go so that the next load reads the new table; m_tableReady false makes
    // openTable check that table again. Interned dirs, extensions and file names are kept.
    m_entries.clear();
    m_byName.clear();
    m_tableReady = false;
}

std::uint64_t FileCatalogue::hashName(QStringView name)
{
    // Mixes each UTF-16 unit in by xor and then multiply, with 64-bit wraparound; different names
    // can collide, so findFirstLocked still compares the names themselves.
    std::uint64_t h = 1469598103934665603ull;
    for (QChar c : name) {
        h ^= c.unicode();
        h *= 1099511628211ull;
    }
    return h;
}

std::uint32_t FileCatalogue::internDir(const QString &dir)
{
    // Ids are indexes into m_dirs, which only grows, so an id never changes; a known dir gets its
    // old id back.
    const auto it = m_dirIds.constFind(dir);
    if (it != m_dirIds.cend())
        return *it;
    const auto id = static_cast<std::uint32_t>(m_dirs.size());
    m_dirs.push_back(dir);
    m_dirIds.insert(dir, id);
    return id;
}

std::uint32_t FileCatalogue::internExt(const QString &ext)
{
    const auto it = m_extIds.constFind(ext);
    if (it != m_extIds.cend())
        return *it;
    const auto id = static_cast<std::uint32_t>(m_exts.size());
    m_exts.push_back(ext);
    m_extIds.insert(ext, id);
    return id;
}

QString FileCatalogue::fileNameOf(const Entry &e) const
{
    // fileNameId -1 means FILE_NAME was MAC6 + '_' + the kept name, so it is rebuilt rather than
    // stored.
    if (e.fileNameId >= 0)
        return m_fileNames[static_cast<std::size_t>(e.fileNameId)];
    return m_mac6 + u'_' + nameOf(e).toString();
}

QString FileCatalogue::localPathOf(const Entry &e) const
{
    // With nothing interned there is no dirId to index, so the path is empty.
    if (m_dirs.empty())
        return {};
    return m_dirs[e.dirId] + fileNameOf(e) + m_exts[e.extId];
}

BackupFileEntry FileCatalogue::toEntry(const Entry &e, int position) const
{
    BackupFileEntry b;
    b.name = nameOf(e).toString();
    b.index = position;
    b.begin = fromCivilSeconds(e.begin);
    b.end = fromCivilSeconds(e.end);
    b.state = e.state;
    b.size = e.size;
    b.headerSize = e.headerSize;
    b.copied = e.copied;
    // localSize adds the header bytes to the DVR bytes copied.
    b.localSize = e.copied + e.headerSize;
    b.percent = e.percent;
    b.localPath = localPathOf(e);
    return b;
}

FileCatalogue::Entry FileCatalogue::fromEntry(const BackupFileEntry &b)
{
    Entry e;
    // Only the last 15 UTF-16 units fit in Entry::name; a longer name is kept by its tail, and
    // lookups cut their keys the same way.
    const QStringView name = QStringView(b.name).right(15);
    e.nameLength = static_cast<std::uint8_t>(name.size());
    std::copy(name.utf16(), name.utf16() + name.size(), e.name.begin());
    e.state = static_cast<std::int8_t>(b.state);
    e.percent = clampPercent(b.percent);
    e.begin = civilSeconds(b.begin);
    e.end = civilSeconds(b.end);
    e.size = b.size;
    e.copied = b.copied;
    // Negative header sizes become 0 and ones beyond 32 bits become UINT32_MAX.
    e.headerSize = static_cast<std::uint32_t>(std::clamp<std::int64_t>(b.headerSize, 0, UINT32_MAX));
    const SplitPath p = splitPath(b.localPath);
    e.dirId = internDir(p.dir);
    e.extId = internExt(p.ext);
    // A local file name other than the standard MAC6_name is stored in m_fileNames so that
    // localPathOf rebuilds it exactly.
    if (p.name != m_mac6 + u'_' + name.toString()) {
        e.fileNameId = static_cast<std::int32_t>(m_fileNames.size());
        m_fileNames.push_back(p.name);
    }
    return e;
}

// Needed after any removal or reordering, because the index holds positions; sorting the pairs
// also orders equal hashes by position.
void FileCatalogue::rebuildIndex()
{
    m_byName.clear();
    m_byName.reserve(m_entries.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        m_byName.emplace_back(hashName(nameOf(m_entries[i])), static_cast<std::int32_t>(i));
    std::sort(m_byName.begin(), m_byName.end());
}

int FileCatalogue::findFirstLocked(QStringView name) const
{
    const QStringView key = name.right(15);
    const std::uint64_t h = hashName(key);
    // Equal hashes are ordered by position: the first entry that really has the name is the first.
    for (auto it = std::lower_bound(m_byName.begin(), m_byName.end(), std::make_pair(h, std::int32_t(-1)));
         it != m_byName.end() && it->first == h; ++it) {
        if (nameOf(m_entries[static_cast<std::size_t>(it->second)]) == key)
            return it->second;
    }
    return -1;
}

store::Database FileCatalogue::openTable() const
{
    // Without a valid MAC6 there is no table to open, and the unopened Database makes every caller
    // fail or return empty.
    if (!store::schema::isMac6(m_mac6))
        return {};
    store::Database db = m_files.openFileCatalogue();
    // Once the table has been made ready, later calls skip the existence check and
    // cataloguetable::ensure.
    if (m_tableReady || !db.isOpen())
        return db;
    // A missing table is created through DatabaseFiles with this connection closed, and the
    // catalogue is then opened again.
    if (!db.tableExists(store::schema::fileTableName(m_mac6))) {
        db.close();
        if (!m_files.prepareFileCatalogue(m_mac6))
            return {};
        db = m_files.openFileCatalogue();
    }
    m_tableReady = db.isOpen() && cataloguetable::ensure(db, m_mac6);
    return db;
}

int FileCatalogue::load()
{
    std::lock_guard lock(m_mutex);
    // The list loads at most once: while it holds entries they are kept as they are, and only
    // setMac6 empties it.
    if (!m_entries.empty())
        return static_cast<int>(m_entries.size());
    store::Database db = openTable();
    if (!db.isOpen() || !m_tableReady)
        return 0;
    const QString table = store::Database::quotedIdentifier(store::schema::fileTableName(m_mac6));
    // Read in storage order and sort here: walking half a million rows through the date index
    // costs a random, deciphered page read per row. The rows are read through the engine's own
    // API, without a text object per column: this loop runs half a million times.
    const QByteArray sql =
        QStringLiteral("SELECT FILE_DIR, FILE_NAME, FILE_EXT, FILE_BTIME, FILE_ETIME, FILE_SIZE, FILE_ESIZE, "
                       "FILE_CSIZE, FILE_STATE, FILE_DATE FROM %1")
            .arg(table)
            .toUtf8();
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db.handle(), sql.constData(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) {
        // Finalizing after a failed prepare releases whatever st holds; sqlite3_finalize accepts a
        // null statement.
        sqlite3_finalize(st);
        return 0;
    }
    // Room for every row at once; max(rowid) is one index step, where count(*) would read the table.
    std::int64_t expected = 0;
    {
        store::Statement top = db.prepare(QStringLiteral("SELECT max(rowid) FROM %1").arg(table));
        if (top.next())
            expected = std::clamp<std::int64_t>(top.integer(0), 0, 4 * std::int64_t(m_limits.maxEntries));
    }
    std::vector<Entry> loaded;
    std::vector<std::int64_t> days;
    loaded.reserve(static_cast<std::size_t>(expected));
    days.reserve(static_cast<std::size_t>(expected));
    const QByteArray prefix = m_mac6.toUtf8() + '_';
    // The few directories and extensions in use, by their bytes: no text object per row.
    std::vector<std::pair<QByteArray, std::uint32_t>> dirs, exts;
    // A linear search over the few byte strings seen so far; a new one is interned once as text
    // and its id remembered by its bytes.
    const auto idOf = [this](std::vector<std::pair<QByteArray, std::uint32_t>> &seen, QByteArrayView bytes, bool dir) {
        for (const auto &[b, id] : seen) {
            if (b == bytes)
                return id;
        }
        const QString text = QString::fromUtf8(bytes);
        const std::uint32_t id = dir ? internDir(text) : internExt(text);
        seen.emplace_back(bytes.toByteArray(), id);
        return id;
    };
    const auto column = [st](int c) {
        // A view into SQLite's own buffer, valid only until the next step; idOf copies the bytes
        // it keeps.
        return QByteArrayView(reinterpret_cast<const char *>(sqlite3_column_text(st, c)), sqlite3_column_bytes(st, c));
    };
    while (sqlite3_step(st) == SQLITE_ROW) {
        Entry e;
        e.dirId = idOf(dirs, column(0), true);
        e.extId = idOf(exts, column(2), false);
        const QByteArrayView fileName = column(1);
        bool ascii = true;
        for (char c : fileName)
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (ascii) {
            // For ASCII each byte is one UTF-16 unit, so the last 15 bytes are widened one by one.
            const QByteArrayView name = fileName.last(std::min<qsizetype>(15, fileName.size()));
            e.nameLength = static_cast<std::uint8_t>(name.size());
            for (qsizetype i = 0; i < name.size(); ++i)
                e.name[static_cast<std::size_t>(i)] = static_cast<char16_t>(name[i]);
            // Standard only when FILE_NAME is exactly the prefix followed by the kept name. With a
            // 7-byte prefix, a 12-byte FILE_NAME that starts with it keeps a 5-byte name and 7 + 5
            // = 12 matches; a 25-byte one keeps 15 bytes, and 7 + 15 is not 25, so its full text
            // is stored.
            if (fileName.size() != prefix.size() + name.size() || !fileName.startsWith(prefix)) {
                e.fileNameId = static_cast<std::int32_t>(m_fileNames.size());
                m_fileNames.push_back(QString::fromLatin1(fileName));
            }
        } else {
            // Non-ASCII names are always stored whole, because byte lengths cannot be compared
            // with UTF-16 lengths.
            const QString full = QString::fromUtf8(fileName);
            const QStringView name = QStringView(full).right(15);
            e.nameLength = static_cast<std::uint8_t>(name.size());
            std::copy(name.utf16(), name.utf16() + name.size(), e.name.begin());
            e.fileNameId = static_cast<std::int32_t>(m_fileNames.size());
            m_fileNames.push_back(full);
        }
        e.begin = civilFromText(column(3));
        e.end = civilFromText(column(4));
        const std::int64_t size = sqlite3_column_int64(st, 5);
        const std::int64_t esize = sqlite3_column_int64(st, 6);
        e.headerSize = static_cast<std::uint32_t>(std::clamp<std::int64_t>(esize, 0, UINT32_MAX));
        // FILE_SIZE includes the header, while an entry's size counts DVR bytes only, floored at
        // 0.
        e.size = std::max<std::int64_t>(0, size - esize); // DVR bytes
        e.copied = sqlite3_column_int64(st, 7);
        // A completed row holds the whole local size in FILE_CSIZE; the entry counts DVR bytes.
        if (e.copied == size && size > 0)
            e.copied = size - esize;
        e.state = static_cast<std::int8_t>(sqlite3_column_int64(st, 8));
        loaded.push_back(e);
        days.push_back(civilFromText(column(9)));
    }
    sqlite3_finalize(st);
    // ORDER BY FILE_DATE, FILE_BTIME; rows that tie stay in storage order.
    std::vector<std::int32_t> order(loaded.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<std::int32_t>(i);
    // Sorting indexes keeps loaded and days aligned, and stable_sort leaves ties in storage order.
    std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        const auto ua = static_cast<std::size_t>(a), ub = static_cast<std::size_t>(b);
        return days[ua] != days[ub] ? days[ua] < days[ub] : loaded[ua].begin < loaded[ub].begin;
    });
    // Frees the day keys, which the entries do not keep.
    days = {};
    m_entries.reserve(loaded.size());
    // The list was empty on entry, so it now holds exactly the loaded rows in sorted order.
    for (std::int32_t i : order)
        m_entries.push_back(loaded[static_cast<std::size_t>(i)]);
    rebuildIndex();
    return static_cast<int>(m_entries.size());
}

int FileCatalogue::size() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_entries.size());
}

std::optional<BackupFileEntry> FileCatalogue::entry(int i) const
{
    std::lock_guard lock(m_mutex);
    if (i < 0 || i >= static_cast<int>(m_entries.size()))
        return std::nullopt;
    return toEntry(m_entries[static_cast<std::size_t>(i)], i);
}

void FileCatalogue::forEach(const std::function<void(int, const BackupFileEntry &)> &f) const
{
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        f(static_cast<int>(i), toEntry(m_entries[i], static_cast<int>(i)));
}

int FileCatalogue::findFirst(const QString &name) const
{
    std::lock_guard lock(m_mutex);
    return findFirstLocked(name);
}

int FileCatalogue::beginCopy(const BackupFileEntry &dvrEntry, std::int64_t headerSize)
{
    std::lock_guard lock(m_mutex);
    const QStringView name = QStringView(dvrEntry.name).right(15);
    const auto before = m_entries.size();
    // Every entry with the same kept name and local path goes, so a restarted copy leaves a single
    // entry.
    std::erase_if(m_entries, [&](const Entry &e) {
        return nameOf(e) == name && localPathOf(e) == dvrEntry.localPath;
    });
    if (m_entries.size() != before)
        rebuildIndex();
    BackupFileEntry copy = dvrEntry;
    copy.state = BackupFileEntry::Copying;
    copy.headerSize = headerSize;
    m_entries.push_back(fromEntry(copy));
    const auto position = static_cast<std::int32_t>(m_entries.size() - 1);
    const std::pair<std::uint64_t, std::int32_t> item(hashName(name), position);
    // The new entry has the highest position, so upper_bound keeps equal hashes in position order
    // without a full rebuild.
    m_byName.insert(std::upper_bound(m_byName.begin(), m_byName.end(), item), item);
    return position;
}

bool FileCatalogue::writeCopyRowLocked(const BackupFileEntry &dvrEntry, bool stoppedEarly, std::int64_t dvrBytesCopied,
                                      const QString &sha256Hex) const
{
    const SplitPath p = splitPath(dvrEntry.localPath);
    // The row's FILE_SIZE is the local total, DVR bytes plus header.
    const std::int64_t localTotal = dvrEntry.size + dvrEntry.headerSize;
    store::Database db = openTable();
    if (!db.isOpen() || !m_tableReady)
        return false;
    const store::TableSchema table = cataloguetable::schema(m_mac6);
    store::Transaction tx(db);
    // All rows of this dir and name are removed before the new one is appended in the same
    // transaction, so the file keeps one row whether a checkpoint or the end wrote last.
    store::deleteRows(db, table.name,
                      {QStringLiteral("FILE_DIR = ? AND FILE_NAME = ?"), {SqlValue(p.dir), SqlValue(p.name)}, {}});
    store::FileRow row;
    row.dir = p.dir;
    row.name = p.name;
    row.ext = p.ext;
    row.bdate = m_clock.now();
    row.date = dvrEntry.begin.date();
    row.btime = dvrEntry.begin;
    row.etime = dvrEntry.end;
    row.size = localTotal;
    row.osize = dvrEntry.size;
    row.esize = dvrEntry.headerSize;
    // A stopped row's FILE_CSIZE holds the DVR bytes given and a completed one the local total;
    // load tells the two apart by that.
    row.csize = stoppedEarly ? dvrBytesCopied : localTotal;
    row.state = stoppedEarly ? BackupFileEntry::Stopped : BackupFileEntry::Copied;
    std::vector<SqlValue> values = row.values();
    // The hash follows the row's own columns, and a stopped copy stores an empty one.
    values.emplace_back(stoppedEarly ? QString() : sha256Hex);
    store::RowAppender appender(db, table);
    // The commit is tried only after the append succeeded.
    return appender.appendValues(values).ok() && tx.commit().ok();
}

bool FileCatalogue::recordProgress(const BackupFileEntry &dvrEntry, std::int64_t dvrBytesOnDisk)
{
    std::lock_guard lock(m_mutex);
    // Writes a stopped row but leaves the in-memory entry alone, so it stays Copying.
    return writeCopyRowLocked(dvrEntry, true, dvrBytesOnDisk, {});
}

bool FileCatalogue::recordCopyEnd(BackupFileEntry &dvrEntry, int position, bool stoppedEarly,
                                  std::int64_t dvrBytesCopied, const QString &sha256Hex)
{
    std::lock_guard lock(m_mutex);
    const bool written = writeCopyRowLocked(dvrEntry, stoppedEarly, dvrBytesCopied, sha256Hex);

    // A stopped entry stays selected for resumption; a completed one loses both its checked and
    // selected marks.
    if (stoppedEarly) {
        dvrEntry.selected = true;
    } else {
        dvrEntry.checked = false;
        dvrEntry.selected = false;
    }

    // The in-memory entry is updated whatever `written` says; an out-of-range position skips this
    // step.
    if (position >= 0 && position < static_cast<int>(m_entries.size())) {
        BackupFileEntry updated = dvrEntry;
        updated.copied = dvrBytesCopied;
        updated.localSize = dvrBytesCopied + dvrEntry.headerSize;
        updated.state = stoppedEarly ? BackupFileEntry::Stopped : BackupFileEntry::Copied;
        updated.percent = 0;
        // A completed copy counts the whole DVR size, whatever dvrBytesCopied says.
        if (!stoppedEarly)
            updated.copied = dvrEntry.size;
        Entry &e = m_entries[static_cast<std::size_t>(position)];
        const bool sameName = nameOf(e) == QStringView(dvrEntry.name).right(15);
        e = fromEntry(updated);
        // With the same kept name, the hash and position are unchanged and the index stays valid.
        if (!sameName)
            rebuildIndex();
    }
    return written;
}

void FileCatalogue::markResumable(std::vector<BackupFileEntry> &dvrList,
                                  const std::function<bool(const QString &localPath)> &reachable) const
{
    if (dvrList.empty())
        return;
    store::Database db;
    {
        std::lock_guard lock(m_mutex);
        // The lock covers only opening the table; the rest works on dvrList and on this
        // connection.
        db = openTable();
        if (!db.isOpen() || !m_tableReady)
            return;
    }
    // The first DVR entry's start is the cut-off for the rows below.
    const std::int64_t oldest = civilSeconds(dvrList.front().begin);
    QHash<QString, int> firstByName;
    firstByName.reserve(static_cast<qsizetype>(dvrList.size()));
    // QHash::insert replaces: walk backwards so that the first occurrence wins.
    for (std::size_t i = dvrList.size(); i-- > 0;)
        firstByName.insert(dvrList[i].name, static_cast<int>(i));

    const store::TableSchema table = cataloguetable::schema(m_mac6);
    // Incomplete copies only: a deleted copy (state 5, no bytes) is final, and its row is what
    // keeps the recording from being fetched again after a restart.
    const auto rows = store::selectRows<store::FileRow>(
        db, table,
        {QStringLiteral("FILE_SIZE <> FILE_CSIZE AND FILE_STATE <> ?"), {SqlValue(std::int64_t(BackupFileEntry::Deleted))},
         QStringLiteral("FILE_BDATE ASC")});
    for (const auto &stored : rows) {
        const store::FileRow &r = stored.row;
        if (civilSeconds(r.btime) < oldest)
            continue; // older than anything on the DVR: neither resumed nor dropped
        const QString local = r.dir + r.name + r.ext;
        // An empty `reachable` counts every path as reachable.
        if (reachable && !reachable(local))
            continue; // its disk is away: neither resumed nor forgotten
        if (!QFileInfo::exists(local)) {
            // The row of a file that has vanished is deleted, so it is not offered for resumption
            // again.
            store::deleteRow(db, table.name, stored.rowid);
            continue;
        }
        // The first DVR file whose name occurs inside FILE_NAME after its start.
        int match = -1;
        // Tries every substring of FILE_NAME that starts after index 0 and is 1 to 15 long, and
        // keeps the smallest DVR index among all hits. With a 7-character prefix before "ch01",
        // the DVR name "ch01" is found at offset 7.
        for (qsizetype from = 1; from < r.name.size(); ++from) {
            for (qsizetype len = 1; len <= 15 && from + len <= r.name.size(); ++len) {
                const auto it = firstByName.constFind(r.name.mid(from, len));
                if (it != firstByName.cend() && (match < 0 || *it < match))
                    match = *it;
            }
        }
        if (match < 0)
            continue;
        BackupFileEntry &e = dvrList[static_cast<std::size_t>(match)];
        e.selected = true;
        e.localPath = local;
        // Offsets come from the row, and localSize is their sum.
        e.headerSize = r.esize;
        e.copied = r.csize;
        e.localSize = r.csize + r.esize;
    }
}

void FileCatalogue::showCopyStates(std::vector<BackupFileEntry> &dvrList) const
{
    std::lock_guard lock(m_mutex);
    for (BackupFileEntry &e : dvrList) {
        // Only entries still OnDvr are changed; any other state is kept.
        if (e.state != BackupFileEntry::OnDvr)
            continue;
        const int first = findFirstLocked(e.name);
        if (first < 0)
            continue;
        const int state = m_entries[static_cast<std::size_t>(first)].state;
        // Other catalogue states, such as Copying, leave the entry OnDvr.
        if (state == BackupFileEntry::Copied || state == BackupFileEntry::Stopped || state == BackupFileEntry::Deleted)
            e.state = static_cast<BackupFileEntry::State>(state);
    }
}

bool FileCatalogue::alreadyCopied(const BackupFileEntry &dvrEntry) const
{
    std::lock_guard lock(m_mutex);
    const int first = findFirstLocked(dvrEntry.name);
    // A checked entry is copied again even when found, and an unknown name is copied too.
    if (first < 0 || dvrEntry.checked)
        return false;
    const int state = m_entries[static_cast<std::size_t>(first)].state;
    return state == BackupFileEntry::Copied || state == BackupFileEntry::Deleted;
}

int FileCatalogue::rowsOfDay(const QDate &day) const
{
    store::Database db;
    {
        std::lock_guard lock(m_mutex);
        db = openTable();
    }
    // Counts even when the table was not made ready; an unopened database gives 0.
    if (!db.isOpen())
        return 0;
    return static_cast<int>(store::countRows(db, store::schema::fileTableName(m_mac6),
                                             {QStringLiteral("FILE_DATE = ?"),
                                              {SqlValue(store::datetext::fromDate(day))},
                                              {}}));
}

bool FileCatalogue::writeDeletedRows(const Entry &e) const
{
    store::Database db = openTable();
    if (!db.isOpen() || !m_tableReady)
        return false;
    const QString table = store::Database::quotedIdentifier(store::schema::fileTableName(m_mac6));
    // Updates every row of this local path at once; the in-memory entry has already been set to
    // Deleted.
    store::Statement st = db.prepare(
        QStringLiteral("UPDATE %1 SET FILE_CSIZE = 0, FILE_STATE = 5 WHERE FILE_DIR = ? AND FILE_NAME = ? AND FILE_EXT = ?")
            .arg(table));
    st.bind(1, m_dirs[e.dirId]);
    st.bind(2, fileNameOf(e));
    st.bind(3, m_exts[e.extId]);
    return st.run();
}

bool FileCatalogue::markDeleted(int position, const QString &expectedPath)
{
    std::lock_guard lock(m_mutex);
    const auto at = [&](int i) { return i >= 0 && i < static_cast<int>(m_entries.size()); };
    // When the entry at `position` no longer has expectedPath, the first entry with that path is
    // used instead; if none has it, the call returns false.
    if (!expectedPath.isEmpty() && (!at(position) || localPathOf(m_entries[static_cast<std::size_t>(position)]) != expectedPath)) {
        position = -1;
        for (std::size_t i = 0; i < m_entries.size() && position < 0; ++i) {
            if (localPathOf(m_entries[i]) == expectedPath)
                position = static_cast<int>(i);
        }
    }
    if (!at(position))
        return false;
    Entry &e = m_entries[static_cast<std::size_t>(position)];
    // Memory changes before the write, so a failed write still leaves the entry Deleted.
    e.state = BackupFileEntry::Deleted;
    e.percent = 0;
    return writeDeletedRows(e);
}

void FileCatalogue::applySizeLimit()
{
    std::lock_guard lock(m_mutex);
    if (static_cast<std::int64_t>(m_entries.size()) > m_limits.maxEntries) {
        // The list is oldest first, so its first pruneCount entries go: with maxEntries 524288 and
        // pruneCount 10000, holding 524289 entries removes 10000.
        const auto drop = std::min<std::size_t>(m_entries.size(), static_cast<std::size_t>(m_limits.pruneCount));
        m_entries.erase(m_entries.begin(), m_entries.begin() + static_cast<std::ptrdiff_t>(drop));
        rebuildIndex();
    }
    store::Database db = openTable();
    if (!db.isOpen() || !m_tableReady)
        return;
    const QString name = store::schema::fileTableName(m_mac6);
    if (store::countRows(db, name) <= m_limits.maxEntries)
        return;
    // OFFSET pruneCount picks the backup time of the (pruneCount + 1)-th oldest row; deleting
    // through that time removes at least pruneCount + 1 rows, more on ties.
    store::Statement st = db.prepare(QStringLiteral("SELECT FILE_BDATE FROM %1 ORDER BY FILE_BDATE ASC LIMIT 1 OFFSET ?")
                                         .arg(store::Database::quotedIdentifier(name)));
    st.bind(1, std::int64_t(m_limits.pruneCount));
    if (!st.next())
        return;
    const QString cut = st.text(0);
    store::deleteRows(db, name, {QStringLiteral("FILE_BDATE <= ?"), {SqlValue(cut)}, {}});
}

QString FileCatalogue::storedSha256(const QString &localPath) const
{
    store::Database db;
    {
        std::lock_guard lock(m_mutex);
        db = openTable();
        // A table that was not made ready gives an empty hash, and the query below runs outside
        // the lock.
        if (!m_tableReady)
            return {};
    }
    if (!db.isOpen())
        return {};
    const SplitPath p = splitPath(localPath);
    // Only rows with FILE_STATE 3 count, and the first matching row's hash is returned.
    store::Statement st = db.prepare(
        QStringLiteral("SELECT FILE_SHA256 FROM %1 WHERE FILE_DIR = ? AND FILE_NAME = ? AND FILE_EXT = ? AND FILE_STATE = 3")
            .arg(store::Database::quotedIdentifier(store::schema::fileTableName(m_mac6))));
    st.bind(1, p.dir);
    st.bind(2, p.name);
    st.bind(3, p.ext);
    return st.next() ? st.text(0) : QString();
}

} // namespace kestrel::backup
