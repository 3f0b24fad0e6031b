#pragma once

#include "backup/DvrIdentity.h"
#include "core/WorkPools.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>

namespace kestrel::core {
class Clock;
}
namespace kestrel::lang {
class StringTable;
}
namespace kestrel::logs {
class ProgramLog;
}

namespace kestrel::backup {

class FileCatalogue;

/// Deletes a DVR's local copies older than its retention range ("File Delete" = "Automatic"),
/// off the engine thread (on the engine's job pool, or a thread of its own without one), at most
/// one run at a time per session.
///
/// The thread walks the session's catalogue one entry at a time under the catalogue's lock, and
/// never touches the copy that is running at that moment (asked through `RunningPath`, which must
/// be safe to call from this thread). A catalogue row is no licence to delete: a path that is not
/// this DVR's copy on a backup disk (BackupSpace::isDeletableCopy) is left alone and logged. Owned by the session;
/// destroying it stops the walk and waits.
class AgeDeletion final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AgeDeletion)

public:
    struct Settings
    {
        DvrIdentity dvr;
        std::uint32_t backupWord = 0; ///< DVR_BACKUP: range and "File Delete"
        QDateTime dvrTime;            ///< DVR_TIME: the date of the range "User Select"
        /// Roots of the backup disks: only files in <root>Backup/<MAC6>/ are ever deleted.
        QStringList diskRoots;
    };
    using RunningPath = std::function<QString()>;

    AgeDeletion(FileCatalogue &catalogue, const logs::ProgramLog &log, const lang::StringTable &texts,
                const core::Clock &clock, QThreadPool *pool = nullptr, QObject *parent = nullptr);
    ~AgeDeletion() override;

    /// Starts a walk; false (and nothing happens) while one is still running.
    bool start(const Settings &settings, RunningPath runningPath);
    /// Ends a running walk after the entry it is on, and waits for the thread.
    void stop();
    bool isRunning() const { return m_running.load(); }

    /// The first day that is kept, or an invalid date when nothing is deleted by age.
    static QDate cutOff(const Settings &settings, const QDate &today);

Q_SIGNALS:
    /// Emitted from the deletion thread when its walk has ended: how many copies went, and the
    /// recording days they belonged to (views showing those days refresh).
    void finished(int deleted, const QList<QDate> &days);

private:
    void run(Settings settings, RunningPath runningPath);
    void join();

    FileCatalogue &m_catalogue;
    const logs::ProgramLog &m_log;
    const lang::StringTable &m_texts;
    const core::Clock &m_clock;
    QThreadPool *m_pool;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    core::BackgroundTask m_task;
};

} // namespace kestrel::backup
