#pragma once

#include "dvr/DvrEvent.h"
#include "backup/RateLimit.h"
#include "core/WorkPools.h"
#include "engine/EngineServices.h"
#include "engine/EngineTypes.h"
#include "engine/MarkScope.h"
#include "engine/OrderMove.h"
#include "store/Records.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <map>
#include <memory>

namespace kestrel::backup {
class DiskMonitor;
class DiskTable;
class DvrSession;
class FileCatalogue;
class MountWatcher;
} // namespace kestrel::backup
namespace kestrel::dvr {
class AddressResolver;
}
namespace kestrel::files {
class PlayerImageProvider;
}
namespace kestrel::logs {
class LogBackupQueue;
}

namespace kestrel::engine {

/// The engine proper: one backup session per DVR record (keyed by its INDEX), the backup disks
/// with their mount watching, the log backup queue, and what the callers see of them.
///
/// Lives on the engine thread and is used only there: the façade (`Engine`) reaches it with queued
/// calls, and it answers with the value signals below, which the façade receives queued on its own
/// thread. Publishing: a DVR's snapshot after each change of its session; its file list whole after
/// each refresh and otherwise as changed entries; running copies at most every `publishInterval`.
class DirectoryFileWatch;

class BackupEngine final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackupEngine)

public:
    explicit BackupEngine(EngineServices services, QObject *parent = nullptr);
    ~BackupEngine() override;

    /// Builds the sessions from DVR_TABLE and starts their automatic logins.
    void start();
    /// Ends every session: running copies stop and are recorded as resumable. Emits `stopped`.
    void stop();
    /// Re-reads DVR_TABLE: sessions for new DVRs, none for removed ones, a new connection for DVRs
    /// whose connection settings changed; every other DVR goes on as it was.
    void reloadDirectory();

    // Commands; each ends with `commandFinished` for its ticket.
    void login(quint64 ticket, int key);
    void logout(quint64 ticket, int key);
    void refreshFileList(quint64 ticket, int key);
    void startBackup(quint64 ticket, int key);
    void stopBackup(quint64 ticket, int key);
    void setMarks(quint64 ticket, int key, const MarkScope &scope, bool checked);
    void backupLog(quint64 ticket, int key, dvr::LogKind kind);
    /// Deletes backed-up copies of a DVR (by key, or a removed DVR by MAC6 when key < 0): the rules
    /// of the file list's "Delete File" (a copy running to that path ends first).
    void deleteCopies(quint64 ticket, int key, const QString &mac6, const QStringList &localPaths);
    void moveDvr(quint64 ticket, int key, OrderMove move);
    void moveGroup(quint64 ticket, const QString &group, OrderMove move);
    void closeMessage(quint64 ticket, int key);
    void refreshDisks(quint64 ticket);
    /// The DVR's catalogue (of a session by key, or of a removed DVR by MAC6 when key < 0), loaded
    /// off the engine thread when needed; answered with `catalogueDaysListed`.
    void listCatalogueDays(quint64 ticket, int key, const QString &mac6);
    void listCatalogueFiles(quint64 ticket, int key, const QString &mac6, QDate day);
    /// MAC6s of MAC_TABLE that no DVR of the directory carries.
    void listRemovedDvrs(quint64 ticket);

    /// Number of sessions (for tests and the headless start line).
    int dvrCount() const { return static_cast<int>(m_units.size()); }

Q_SIGNALS:
    void started(int dvrs);
    void stopped();
    void dvrChanged(const kestrel::engine::DvrSnapshot &dvr);
    void dvrRemoved(int key);
    void fileListChanged(int key, const QVector<kestrel::backup::BackupFileEntry> &files);
    void filesChanged(int key, const QVector<kestrel::engine::FileChange> &changes);
    void catalogueChanged(int key, QDate day);
    void transfersChanged(const QVector<kestrel::engine::TransferSnapshot> &transfers);
    void disksChanged(const QVector<kestrel::engine::DiskSnapshot> &disks);
    void operatorMessage(int key, const QString &text);
    void systemError(const kestrel::engine::SystemError &error);
    void commandFinished(const kestrel::engine::CommandResult &result);
    void catalogueDaysListed(quint64 ticket, int key, const QVector<kestrel::engine::CatalogueDay> &days);
    void catalogueFilesListed(quint64 ticket, int key, QDate day,
                              const QVector<kestrel::backup::BackupFileEntry> &files);
    void removedDvrsListed(quint64 ticket, const QStringList &mac6s);

private:
    struct Unit;
    struct RemovedCatalogue;

    void addUnit(const store::DvrRow &row);
    /// Ends a DVR's session. `replaced`: a new session of the same DVR follows at once (its
    /// connection settings changed), so callers see an empty file list, not a DVR gone.
    void removeUnit(int key, bool replaced = false);
    Unit *unit(int key) const;
    /// The unit of a logged-in DVR, or a failed command result.
    Unit *loggedIn(quint64 ticket, int key);
    void finish(quint64 ticket, bool ok, const QString &error = {}, int count = 0);

    DvrSnapshot snapshotOf(const Unit &u) const;
    void publishDvr(Unit &u);
    void publishFileList(Unit &u);
    void publishFileChanges(Unit &u);
    void publishTransfers();
    void publishDisks();
    void onPublishTick();
    void onDiskTick();
    void writeOrder(const std::vector<int> &keys);
    /// Runs `then` on the engine thread once the catalogue is loaded (at once when it is).
    void withCatalogue(int key, const QString &mac6, std::function<void(backup::FileCatalogue *)> then);

    EngineServices m_services;
    std::shared_ptr<const dvr::AddressResolver> m_resolver; ///< shared with resolutions still running
    std::unique_ptr<QThreadPool> m_resolvers; ///< runs the resolutions; waits for them when it goes
    std::unique_ptr<core::WorkPools> m_pools; ///< catalogue loads, store jobs, age deletions of all DVRs
    /// The limit all copies keep to together (the settings file's; 0: none).
    std::shared_ptr<backup::RateLimit> m_sharedLimit = std::make_shared<backup::RateLimit>();
    std::unique_ptr<files::PlayerImageProvider> m_player;
    std::unique_ptr<backup::DiskTable> m_disks;
    std::unique_ptr<backup::MountWatcher> m_mounts;
    std::unique_ptr<backup::DiskMonitor> m_diskMonitor;
    std::unique_ptr<logs::LogBackupQueue> m_logQueue;
    std::unique_ptr<DirectoryFileWatch> m_directoryWatch;
    std::map<int, std::unique_ptr<Unit>> m_units;
    std::map<QString, std::unique_ptr<RemovedCatalogue>> m_removed;
    QVector<DiskSnapshot> m_publishedDisks;
    bool m_transfersPublished = false; ///< the last publication had running copies
    std::size_t m_nextDisk = 0;        ///< the disk whose space the next disk tick reads
    QTimer m_publishTimer;
    QTimer m_diskTimer;
    bool m_running = false;
};

} // namespace kestrel::engine
