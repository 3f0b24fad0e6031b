#include "backup/CopyStart.h"

#include "backup/BackupSpace.h"
#include "backup/FileCatalogue.h"
#include "backup/LocalBackupFile.h"
#include "directory/SettingWords.h"
#include "lang/StringTable.h"
#include "logs/ProgramLog.h"

#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace kestrel::backup {

namespace {
constexpr int TextNoSpace = 20130, TextFileError = 20161;
}

CopyStart::CopyStart(BackupSpace &space, FileCatalogue &catalogue, const logs::ProgramLog &log,
    const lang::StringTable &texts, PlayerImage playerImage)
    : m_space(space)
    , m_catalogue(catalogue)
    , m_log(log)
    , m_texts(texts)
    , m_playerImage(std::move(playerImage))
{
}

void CopyStart::logFileError(const Request &request, const QString &remark) const
{
    m_log.WriteProgramLog(request.dvr.logEntry(logs::logtype::copyFileError(), m_texts.text(TextFileError), remark));
}

CopyStart::Result CopyStart::prepare(BackupFileEntry &entry, const Request &request)
{
    Result r;
    const bool selfPlaying = directory::words::selfPlaying(request.backupWord);
    std::optional<QString> path;

    // Resuming: the entry carries the local file of an earlier, stopped copy (one that is gone, or
    // does not lie in a backup directory, is started again).
    if (!entry.localPath.isEmpty()
        && (!QFileInfo::exists(entry.localPath) || localfile::rootOfCopy(entry.localPath).isEmpty())) {
        entry.localPath.clear();
        entry.copied = entry.localSize = 0;
        entry.headerSize = 0;
        entry.state = BackupFileEntry::OnDvr;
    }
    if (!entry.localPath.isEmpty()) {
        r.headerSize = 0;
        if (entry.localPath.indexOf(QStringLiteral(".exe"), 1) > 0) {
            const std::optional<std::uint32_t> head = localfile::headSizeOf(entry.localPath);
            if (!head) {
                // The head cannot be read back: start again rather than append to a damaged file.
                entry.localPath.clear();
                entry.copied = entry.localSize = 0;
                entry.headerSize = 0;
            } else {
                r.headerSize = *head;
            }
        }
        // A file shorter than the bytes recorded for it has lost some of them: start again rather
        // than resume behind a gap.
        if (!entry.localPath.isEmpty() && QFileInfo(entry.localPath).size() < entry.copied + r.headerSize) {
            entry.localPath.clear();
            entry.copied = entry.localSize = 0;
            entry.headerSize = 0;
            r.headerSize = 0;
        }
    }
    // A local file that cannot be created or sized: the system's code, as the copy reports it.
    const auto openFailed = [&](const localfile::Opened &o) {
        r.outcome = Result::FileError;
        r.systemError = o.error;
        QString remark = (o.extendFailed ? QStringLiteral("CreateFileMapping Error Code = %1")
                                         : QStringLiteral("CreateFile Error Code = %1"))
                             .arg(o.error);
        if (!o.reason.isEmpty())
            remark += QStringLiteral(" - ") + o.reason;
        logFileError(request, remark);
    };
    QString root;
    if (!entry.localPath.isEmpty()) {
        path = entry.localPath;
        root = localfile::rootOfCopy(entry.localPath);
        r.needed = entry.size + r.headerSize;
        entry.headerSize = r.headerSize;
        entry.localSize = entry.copied + r.headerSize;
    } else {
        QByteArray image;
        if (selfPlaying) {
            QString why;
            image = m_playerImage ? m_playerImage(&why) : QByteArray();
            if (image.isEmpty()) {
                r.outcome = Result::NoPlayer;
                r.reason = why.isEmpty() ? QStringLiteral("no player image for a self-playing copy") : why;
                logFileError(request, QStringLiteral("%1 - %2").arg(entry.name, r.reason));
                return r;
            }
        }
        r.needed = entry.size + image.size();
        BackupSpace::Request placement { request.dvr, request.letters, request.backupWord, r.needed,
            request.runningPath };
        const std::optional<QString> disk = m_space.ChooseBackupDisk(placement, m_catalogue);
        if (!disk) {
            r.outcome = Result::NoDisk;
            m_log.WriteProgramLog(
                request.dvr.logEntry(logs::logtype::noBackupSpace(), m_texts.text(TextNoSpace), request.letters));
            return r;
        }
        QString why;
        path = localfile::copyPath(*disk, request.dvr.mac6, entry.name, selfPlaying, &why);
        if (!path) {
            r.outcome = Result::Refused;
            r.reason = why;
            logFileError(request, why);
            return r;
        }
        // A new copy: whatever an earlier file of this name held goes.
        root = *disk;
        const localfile::Opened o = localfile::open(root, *path, r.needed, 0);
        if (o.fd < 0) {
            openFailed(o);
            return r;
        }
        entry.copied = 0;
        entry.localSize = 0;
        entry.headerSize = 0;
        if (!image.isEmpty()) {
            if (!localfile::writeHead(o.fd, image)) {
                ::close(o.fd);
                r.outcome = Result::FileError;
                r.systemError = errno;
                logFileError(request, QStringLiteral("CreateFile Error Code = %1").arg(r.systemError));
                return r;
            }
            r.headerSize = image.size();
            entry.headerSize = r.headerSize;
            entry.localSize = r.headerSize;
        }
        r.fd = o.fd;
    }

    if (r.fd < 0) {
        // A resumed copy keeps its bytes up to the resume offset only.
        const localfile::Opened o = localfile::open(root, *path, r.needed, entry.localSize);
        if (o.fd < 0) {
            openFailed(o);
            return r;
        }
        r.fd = o.fd;
    }
    r.path = *path;
    entry.localPath = r.path;
    r.catalogueIndex = m_catalogue.beginCopy(entry, r.headerSize);
    r.outcome = Result::Ready;
    return r;
}

} // namespace kestrel::backup
