#include "backup/AgeDeletion.h"

#include "backup/BackupSpace.h"
#include "backup/FileCatalogue.h"
#include "backup/LocalBackupFile.h"
#include "core/Clock.h"
#include "directory/PeriodList.h"
#include "directory/SettingWords.h"
#include "lang/StringTable.h"
#include "logs/ProgramLog.h"

#include <QFileInfo>

#include <cerrno>

namespace kestrel::backup {

namespace {
constexpr int TextDelete = 20144, TextFileError = 20161;

/// The longest of `roots` that `path` lies below (empty when none: the deletion is then refused).
QString rootOf(const QString &path, const QStringList &roots)
{
    QString best;
    for (const QString &root : roots) {
        const QString base = root.endsWith(u'/') ? root : root + u'/';
        if (path.startsWith(base) && base.size() > best.size())
            best = base;
    }
    return best;
}
} // namespace

AgeDeletion::AgeDeletion(FileCatalogue &catalogue, const logs::ProgramLog &log, const lang::StringTable &texts,
    const core::Clock &clock, QThreadPool *pool, QObject *parent)
    : QObject(parent)
    , m_catalogue(catalogue)
    , m_log(log)
    , m_texts(texts)
    , m_clock(clock)
    , m_pool(pool)
{
}

AgeDeletion::~AgeDeletion()
{
    stop();
}

QDate AgeDeletion::cutOff(const Settings &settings, const QDate &today)
{
    if (directory::words::fileDelete(settings.backupWord) != directory::words::DeleteAutomatic)
        return {};
    const int days = directory::periodDays(directory::words::rangeIndex(settings.backupWord));
    if (days == -1)
        return settings.dvrTime.date();
    if (days > 0)
        return today.addDays(-days);
    return {};
}

bool AgeDeletion::start(const Settings &settings, RunningPath runningPath)
{
    if (m_running.load())
        return false;
    join();
    m_stop = false;
    m_running = true;
    m_task.start(m_pool, [this, settings, runningPath = std::move(runningPath)]() mutable {
        run(std::move(settings), std::move(runningPath));
    });
    return true;
}

void AgeDeletion::stop()
{
    m_stop = true;
    join();
}

void AgeDeletion::join()
{
    m_task.wait();
}

void AgeDeletion::run(Settings settings, RunningPath runningPath)
{
    int deleted = 0;
    QList<QDate> days;
    const QDate cut = cutOff(settings, m_clock.now().date());
    // A copy left alone (not this DVR's, or a link planted on the disk) is a "File Error" entry.
    const auto logRefused = [&](const QString &remark) {
        m_log.WriteProgramLog(
            settings.dvr.logEntry(logs::logtype::copyFileError(), m_texts.text(TextFileError), remark));
    };
    if (cut.isValid()) {
        const QDateTime cutTime(cut, QTime(0, 0));
        for (int i = 0; !m_stop.load(); ++i) {
            const std::optional<BackupFileEntry> e = m_catalogue.entry(i);
            if (!e)
                break;
            if (!e->begin.isValid() || e->begin >= cutTime || e->state == BackupFileEntry::Deleted
                || e->state == BackupFileEntry::Copying || e->localPath.isEmpty())
                continue;
            // The running copy is asked for at each visit: a copy may have started meanwhile.
            if (runningPath && runningPath() == e->localPath)
                continue;
            const QFileInfo there(e->localPath);
            if ((there.exists() || there.isSymLink())
                && !BackupSpace::isDeletableCopy(e->localPath, settings.diskRoots, settings.dvr.mac6)) {
                logRefused(
                    QStringLiteral("%1 - not a copy of this DVR on a backup disk; left alone").arg(e->localPath));
                continue;
            }
            // A row of a disk that is no longer a backup disk, whose file is gone: nothing to delete.
            const QString root = rootOf(e->localPath, settings.diskRoots);
            const localfile::Removed removed = root.isEmpty() && !there.exists() && !there.isSymLink()
                ? localfile::Removed { localfile::Removed::Outcome::Missing, ENOENT, {} }
                : localfile::remove(root, e->localPath);
            if (removed.outcome == localfile::Removed::Outcome::Refused) {
                // A link planted on the disk (as the file or a directory on its way) is not followed.
                logRefused(removed.reason);
                continue;
            }
            if (removed.outcome == localfile::Removed::Outcome::Failed)
                continue; // cannot be deleted: stays, keeps its state
            m_catalogue.markDeleted(i, e->localPath);
            ++deleted;
            if (!days.contains(e->begin.date()))
                days.append(e->begin.date());
            m_log.WriteProgramLog(
                settings.dvr.logEntry(logs::logtype::copyDeleted(), m_texts.text(TextDelete), e->localPath));
        }
    }
    m_running = false;
    Q_EMIT finished(deleted, days);
}

} // namespace kestrel::backup
