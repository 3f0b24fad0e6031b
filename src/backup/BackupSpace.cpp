/*
 * Picks the disk for a new local copy and guards which files may be deleted. ChooseBackupDisk
 * tries the assigned letters in order and returns the first present disk whose freshly read free
 * space exceeds the bytes needed. When none has room, it falls back to FreeDiskSpace, which walks
 * the catalogue in index order and deletes this DVR's copies on those disks, rereading that disk's
 * space after each deletion. Every deletion is marked in the catalogue and written to the program
 * log.
 */
#include "backup/BackupSpace.h"

#include "backup/DiskTable.h"
#include "backup/FileCatalogue.h"
#include "backup/LocalBackupFile.h"
#include "directory/SettingWords.h"
#include "lang/StringTable.h"
#include "logs/ProgramLog.h"

#include <QDir>
#include <QFileInfo>

namespace kestrel::backup {

namespace {
constexpr int TextAutomaticDelete = 20233, TextFileError = 20161;
}

BackupSpace::BackupSpace(DiskTable &disks, const logs::ProgramLog &log, const lang::StringTable &texts)
    : m_disks(disks)
    , m_log(log)
    , m_texts(texts)
{
}

bool BackupSpace::isCopyOf(const QString &path, const QString &root, const QString &mac6)
{
    // Nothing is inserted between root and "Backup/", so the root must end in a slash: root
    // "/media/d1/" gives "/media/d1/Backup/<mac6>/".
    const QString dir = root + QStringLiteral("Backup/") + mac6 + u'/';
    // Purely textual: the file must sit directly in that directory, with no further '/', and be
    // named <mac6>_.
    return path.startsWith(dir) && path.indexOf(u'/', dir.size()) < 0 && path.mid(dir.size()).startsWith(mac6 + u'_')
        && !path.contains(QStringLiteral("/../"));
}

bool BackupSpace::isDeletableCopy(const QString &path, const QStringList &roots, const QString &mac6)
{
    // A relative path or an empty mac6 is refused before any prefix test could match too much.
    if (path.isEmpty() || mac6.isEmpty() || !path.startsWith(u'/'))
        return false;
    // "." and ".." are refused as written, before canonicalisation could resolve them away.
    for (QStringView part : QStringView(path).split(u'/')) {
        if (part == u"." || part == u"..")
            return false;
    }
    const QFileInfo file(path);
    if (file.isSymLink() || !file.fileName().startsWith(mac6 + u'_'))
        return false;
    // Only the parent directory is canonicalised; an empty result, such as a missing directory,
    // refuses.
    const QString dir = QFileInfo(file.path()).canonicalFilePath();
    if (dir.isEmpty())
        return false;
    for (const QString &root : roots) {
        const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
        // A root that does not resolve is skipped rather than failing the whole check.
        if (canonicalRoot.isEmpty())
            continue;
        if (dir == QDir(canonicalRoot).filePath(QStringLiteral("Backup/") + mac6))
            return true;
    }
    return false;
}

std::optional<QString> BackupSpace::ChooseBackupDisk(const Request &request, FileCatalogue &catalogue)
{
    for (QChar letter : request.letters) {
        const BackupDisk *disk = m_disks.find(letter);
        if (!disk || !disk->present)
            continue; // assigned but absent: skipped
        const DiskSpace space = m_disks.readSpace(letter);
        // A negative need is clamped to zero, so any disk with at least one free byte qualifies;
        // the space must strictly exceed the need.
        if (space.valid && space.availableBytes > static_cast<std::uint64_t>(std::max<std::int64_t>(0, request.needed)))
            return disk->root;
    }
    // No assigned letters leaves nothing to free.
    if (request.letters.isEmpty())
        return std::nullopt;
    return FreeDiskSpace(request, catalogue);
}

std::optional<QString> BackupSpace::FreeDiskSpace(const Request &request, FileCatalogue &catalogue)
{
    if (directory::words::fileDelete(request.backupWord) == directory::words::DeleteManual || request.letters.isEmpty())
        return std::nullopt;
    const int count = catalogue.size();
    for (int i = 0; i < count; ++i) {
        const std::optional<BackupFileEntry> e = catalogue.entry(i);
        // Rows without a local file, copies in progress and the running copy's file are never
        // touched.
        if (!e || e->localPath.isEmpty() || e->state == BackupFileEntry::Copying || e->localPath == request.runningPath)
            continue;
        const BackupDisk *disk = m_disks.diskOfPath(e->localPath);
        if (!disk || !request.letters.contains(disk->letter) || !disk->present
            || !isCopyOf(e->localPath, disk->root, request.dvr.mac6))
            continue;
        const localfile::Removed removed = localfile::remove(disk->root, e->localPath);
        // A file already gone frees nothing, so the row is marked deleted once and no space is
        // reread.
        if (removed.outcome == localfile::Removed::Outcome::Missing) {
            if (e->state != BackupFileEntry::Deleted)
                catalogue.markDeleted(i, e->localPath);
            continue;
        }
        if (!removed.removed()) {
            // Stays on the disk and keeps its state; a link planted there is worth a word.
            if (removed.outcome == localfile::Removed::Outcome::Refused) {
                m_log.WriteProgramLog(
                    request.dvr.logEntry(logs::logtype::copyFileError(), m_texts.text(TextFileError), removed.reason));
            }
            continue;
        }
        catalogue.markDeleted(i, e->localPath);
        m_log.WriteProgramLog(
            request.dvr.logEntry(logs::logtype::copyDeleted(), m_texts.text(TextAutomaticDelete), e->localPath));
        // Returns as soon as the disk just freed has room; other disks keep their copies.
        const DiskSpace space = m_disks.readSpace(disk->letter);
        if (space.valid && space.availableBytes > static_cast<std::uint64_t>(std::max<std::int64_t>(0, request.needed)))
            return disk->root;
    }
    return std::nullopt;
}

} // namespace kestrel::backup
