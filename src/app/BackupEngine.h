#pragma once

#include "core/EngineIntervals.h"

#include <QObject>
#include <QThreadPool>
#include <QStringList>

#include <map>
#include <memory>

namespace kestrel::backup {
class DiskMonitor;
class DiskTable;
class DvrSession;
class MountWatcher;
} // namespace kestrel::backup
namespace kestrel::dvr {
class AddressResolver;
}
namespace kestrel::files {
class FilePlayerImageProvider;
}
namespace kestrel::logs {
class DvrLogBackup;
class LogBackupQueue;
} // namespace kestrel::logs

namespace kestrel::app {

class Application;
class SessionLogTarget;

/// The running engine without a window: one backup session per DVR record, keyed by its INDEX
/// and logged in unless its record says otherwise, the backup disks with their mount watching,
/// and the log backup queue fed after each login. Lives on the main thread's event loop.
class BackupEngine final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackupEngine)

public:
    BackupEngine(Application &app, const core::EngineIntervals &intervals, QObject *parent = nullptr);
    ~BackupEngine() override;

    /// Builds the sessions from DVR_TABLE and starts their automatic logins. Returns the number
    /// of DVRs.
    int start();
    /// Ends every session: running copies stop and are recorded as resumable.
    void stop();

    backup::DvrSession *session(int key) const;
    /// One line per running copy: DVR, file, percentage, speed.
    QStringList progressLines() const;
    std::size_t sessionCount() const { return m_sessions.size(); }

Q_SIGNALS:
    /// A session's message for the operator, as its message window would show it. Without a
    /// window the message closes itself after the message lifetime, which ends a halted backup.
    void operatorMessage(int key, const QString &text);

private:
    struct Unit;

    Application &m_app;
    core::EngineIntervals m_intervals;
    std::shared_ptr<const dvr::AddressResolver> m_resolver; ///< shared with resolutions still running
    std::unique_ptr<QThreadPool> m_resolvers; ///< runs the resolutions; waits for them when it goes
    std::unique_ptr<files::FilePlayerImageProvider> m_player;
    std::unique_ptr<backup::DiskTable> m_disks;
    std::unique_ptr<backup::MountWatcher> m_mounts;
    std::unique_ptr<backup::DiskMonitor> m_diskMonitor;
    std::unique_ptr<logs::LogBackupQueue> m_logQueue;
    std::map<int, std::unique_ptr<Unit>> m_sessions;
};

} // namespace kestrel::app
