/*
 * Keeps the lettered list of backup disks by merging the BACKUP_DISK rows of the live or
 * working-copy DVR database with the mounted volumes. refresh reloads the rows and gives unseen
 * volumes a free letter, saving each one. It then derives every disk's presence, drive type and
 * space from the mount list. addFolder and remove write the table and update the list; lookups
 * read only the list as of the last refresh.
 */
#include "backup/DiskTable.h"

#include "store/DatabaseFiles.h"
#include "store/Table.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

namespace kestrel::backup {

namespace {

// Stored in DISK_KIND; refresh treats any value other than KindFolder as a volume.
enum Kind : int { KindVolume = 1, KindFolder = 2 };

const std::vector<store::ColumnDef> &diskColumns()
{
    static const std::vector<store::ColumnDef> cols = {
        {"DISK_LETTER", store::ColumnType::Text, 1},
        {"DISK_PATH", store::ColumnType::Text, 255},
        {"DISK_KIND", store::ColumnType::Long, 4},
        {"DISK_VOLUME", store::ColumnType::Text, 255},
    };
    return cols;
}

store::TableSchema diskSchema() { return {QLatin1String(DiskTable::TableName), &diskColumns()}; }

bool ensureTable(const store::Database &db)
{
    return db.tableExists(QLatin1String(DiskTable::TableName)) || store::createTable(db, diskSchema()).ok();
}

// Roots end in '/', so the prefix test cannot match a sibling such as /mnt/usb2 for /mnt/usb/; the
// second test lets a root written without its slash match itself.
bool under(const QString &path, const QString &root) { return path.startsWith(root) || path + u'/' == root; }

} // namespace

QString diskRootForm(const QString &path)
{
    QString clean = QDir::cleanPath(path);
    if (!clean.endsWith(u'/'))
        clean += u'/';
    return clean;
}

std::vector<DiskTable::MountedVolume> DiskTable::systemVolumes()
{
    std::vector<MountedVolume> out;
    for (const QStorageInfo &v : QStorageInfo::mountedVolumes()) {
        if (!v.isValid() || !v.isReady() || isPseudoFileSystem(v.fileSystemType()))
            continue;
        const QString root = v.rootPath();
        // System trees and bind-mounted single files are no place for backups.
        static const QString skipped[] = {QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/dev"),
                                          QStringLiteral("/run"), QStringLiteral("/boot"), QStringLiteral("/snap")};
        // A mount point that is not a directory is skipped, as is any root equal to or below a
        // listed system tree: /run/media is skipped, /runner is not.
        bool skip = !QFileInfo(root).isDir();
        for (const QString &s : skipped)
            skip = skip || root == s || root.startsWith(s + u'/');
        if (!skip)
            out.push_back({diskRootForm(root), v.fileSystemType(), v.device()});
    }
    return out;
}

DiskTable::DiskTable(const store::DatabaseFiles &files, VolumeSource volumes, QString sysfsRoot, SpaceReader space,
                     Target target)
    : m_files(files)
    , m_volumes(std::move(volumes))
    , m_sysfsRoot(std::move(sysfsRoot))
    , m_space(std::move(space))
    , m_target(target)
{
}

store::Database DiskTable::open() const
{
    return m_target == Target::WorkingCopy ? m_files.openDvrWorkingCopy() : m_files.openDvr();
}

QString DiskTable::volumeRootOf(const QString &path, const std::vector<MountedVolume> &volumes) const
{
    // The longest matching mount root wins: for /mnt/usb/Backup/ with / and /mnt/usb/ mounted the
    // answer is /mnt/usb/; empty when nothing matches.
    QString best;
    for (const MountedVolume &v : volumes) {
        if (under(path, v.root) && v.root.size() > best.size())
            best = v.root;
    }
    return best;
}

std::optional<QChar> DiskTable::freeLetter() const
{
    // Letters of absent disks stay taken because their entries remain in m_disks; a letter is free
    // again only after remove.
    for (char16_t l = u'C'; l <= u'Z'; ++l) {
        const bool used = std::any_of(m_disks.begin(), m_disks.end(), [l](const BackupDisk &d) { return d.letter == l; });
        if (!used)
            return QChar(l);
    }
    return std::nullopt;
}

bool DiskTable::saveNew(const BackupDisk &disk) const
{
    store::Database db = open();
    if (!db.isOpen() || !ensureTable(db))
        return false;
    store::RowAppender appender(db, diskSchema());
    return appender
        .appendValues({store::SqlValue(QString(disk.letter)), store::SqlValue(disk.root),
                       store::SqlValue(std::int64_t(disk.folder ? KindFolder : KindVolume)),
                       store::SqlValue(disk.volumeRoot)})
        .ok();
}

void DiskTable::refresh()
{
    m_mounted = m_volumes ? m_volumes() : std::vector<MountedVolume>{};
    m_disks.clear();
    {
        store::Database db = open();
        if (db.isOpen() && ensureTable(db)) {
            store::Statement st = db.prepare(QStringLiteral(
                "SELECT DISK_LETTER, DISK_PATH, DISK_KIND, DISK_VOLUME FROM BACKUP_DISK ORDER BY DISK_LETTER"));
            while (st.next()) {
                BackupDisk d;
                const QString letter = st.text(0).toUpper();
                // Rows whose letter is not a single C..Z character are ignored, and a repeated
                // letter keeps its first row.
                if (letter.size() != 1 || letter[0] < u'C' || letter[0] > u'Z')
                    continue;
                d.letter = letter[0];
                d.root = diskRootForm(st.text(1));
                d.folder = st.integer(2) == KindFolder;
                d.volumeRoot = st.text(3);
                if (std::none_of(m_disks.begin(), m_disks.end(), [&d](const BackupDisk &o) { return o.letter == d.letter; }))
                    m_disks.push_back(d);
            }
        }
    }
    // Volumes seen for the first time take the next letter.
    for (const MountedVolume &v : m_mounted) {
        // Only volume entries count as known: a folder whose root is a mount point does not keep
        // that volume from getting its own letter.
        const bool known = std::any_of(m_disks.begin(), m_disks.end(),
                                       [&v](const BackupDisk &d) { return !d.folder && d.root == v.root; });
        if (known)
            continue;
        const std::optional<QChar> letter = freeLetter();
        if (!letter)
            break;
        BackupDisk d;
        d.letter = *letter;
        d.root = v.root;
        d.volumeRoot = v.root;
        // A new volume is listed only once its row is saved, so its letter persists across
        // restarts.
        if (saveNew(d))
            m_disks.push_back(d);
    }
    for (BackupDisk &d : m_disks) {
        const QString volume = volumeRootOf(d.root, m_mounted);
        const MountedVolume *mv = nullptr;
        for (const MountedVolume &v : m_mounted) {
            if (v.root == volume)
                mv = &v;
        }
        // A folder is present only while it sits on the mount recorded for it and is a directory;
        // a volume only while its root is itself a mount point.
        d.present = d.folder ? (mv && volume == d.volumeRoot && QFileInfo(d.root).isDir())
                             : (mv && volume == d.root);
        // A disk with no mount above it is typed Fixed, and an absent disk's space is left invalid
        // rather than read.
        d.type = mv ? driveTypeOf(mv->fileSystemType, mv->device, m_sysfsRoot) : DriveType::Fixed;
        d.space = d.present ? m_space(d.root) : DiskSpace();
    }
    // Rows arrive ordered by letter but new volumes are appended after them, so the list is sorted
    // again.
    std::sort(m_disks.begin(), m_disks.end(), [](const BackupDisk &a, const BackupDisk &b) { return a.letter < b.letter; });
}

const BackupDisk *DiskTable::find(QChar letter) const
{
    const QChar l = letter.toUpper();
    for (const BackupDisk &d : m_disks) {
        if (d.letter == l)
            return &d;
    }
    return nullptr;
}

const BackupDisk *DiskTable::diskOfPath(const QString &path) const
{
    const BackupDisk *best = nullptr;
    for (const BackupDisk &d : m_disks) {
        // The longest root wins, so a folder disk /mnt/usb/x/ is chosen over its volume /mnt/usb/
        // for paths inside it.
        if (under(path, d.root) && (!best || d.root.size() > best->root.size()))
            best = &d;
    }
    return best;
}

DiskSpace DiskTable::readSpace(QChar letter)
{
    for (BackupDisk &d : m_disks) {
        if (d.letter == letter.toUpper()) {
            // An absent disk gets an invalid DiskSpace cached; an unknown letter returns one
            // without caching.
            d.space = d.present ? m_space(d.root) : DiskSpace();
            return d.space;
        }
    }
    return {};
}

std::optional<QChar> DiskTable::addFolder(const QString &path, QString *error)
{
    const QFileInfo info(path);
    if (!info.isDir() || !info.isAbsolute()) {
        if (error)
            *error = QStringLiteral("%1 is not an existing directory given by its full path").arg(path);
        return std::nullopt;
    }
    // The canonical form resolves symlinks and "..", so two spellings of one directory share one
    // letter; 255 is the DISK_PATH column width.
    const QString root = diskRootForm(info.canonicalFilePath());
    if (root.size() > 255) {
        if (error)
            *error = QStringLiteral("%1 is longer than 255 characters").arg(root);
        return std::nullopt;
    }
    for (const BackupDisk &d : m_disks) {
        if (d.root == root)
            return d.letter;
    }
    const std::optional<QChar> letter = freeLetter();
    if (!letter) {
        if (error)
            *error = QStringLiteral("every letter from C to Z is in use");
        return std::nullopt;
    }
    BackupDisk d;
    d.letter = *letter;
    d.root = root;
    d.folder = true;
    // Before any refresh m_mounted is empty, so the volume source is asked directly.
    d.volumeRoot = volumeRootOf(root, m_mounted.empty() && m_volumes ? m_volumes() : m_mounted);
    if (!saveNew(d)) {
        if (error)
            *error = QStringLiteral("the disk table of the DVR database cannot be written");
        return std::nullopt;
    }
    refresh();
    return d.letter;
}

bool DiskTable::remove(QChar letter)
{
    store::Database db = open();
    if (!db.isOpen() || !ensureTable(db))
        return false;
    const bool ok = store::deleteRows(db, QLatin1String(TableName),
                                      {QStringLiteral("DISK_LETTER = ? COLLATE KNOCASE"),
                                       {store::SqlValue(QString(letter.toUpper()))},
                                       {}})
                        .ok();
    db.close();
    // The list changes only when the delete succeeded, keeping it in step with the table; a volume
    // that is still mounted gets a fresh letter at the next refresh.
    if (ok) {
        std::erase_if(m_disks, [&](const BackupDisk &d) { return d.letter == letter.toUpper(); });
    }
    return ok;
}

} // namespace kestrel::backup
