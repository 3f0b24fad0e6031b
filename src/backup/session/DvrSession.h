#pragma once

#include "backup/AgeDeletion.h"
#include "backup/BackupFileEntry.h"
#include "backup/BackupSpace.h"
#include "backup/BackupTransfer.h"
#include "backup/CopyProgress.h"
#include "backup/CopyStart.h"
#include "backup/FileCatalogue.h"
#include "backup/RateLimit.h"
#include "core/EngineIntervals.h"
#include "core/WorkPools.h"
#include "dvr/DvrClient.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QThreadPool>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrel::core {
class Clock;
}
namespace kestrel::lang {
class StringTable;
}
namespace kestrel::logs {
class ProgramLog;
}
namespace kestrel::store {
class DatabaseFiles;
}

namespace kestrel::backup {

class DiskTable;

/// The working unit for one DVR: logs in and out, reconnects after losses, keeps
/// the DVR's file list and the catalogue, chooses which recordings to copy and runs their copies.
///
/// Lives on the engine thread with its DVR client and timers; the copy worker and the age
/// deletion run on threads of their own and reach the session only through queued signals and
/// the catalogue's lock. A user's logout is never followed by reconnection; a loss is retried
/// at the reconnect interval.
class DvrSession final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DvrSession)

public:
    /// What a session needs from the program; all outlive the session.
    struct Services
    {
        const store::DatabaseFiles &files;
        const lang::StringTable &texts;
        const logs::ProgramLog &log;
        const core::Clock &clock;
        DiskTable &disks;
        core::EngineIntervals intervals;
        /// The address resolution: IPv4 in host order, 0 for an invalid text, all bits for no answer.
        /// Runs on a thread of `resolvers` and may block; whatever it refers to must be owned by
        /// the function object (a resolution may outlive the session).
        std::function<std::uint32_t(const QString &)> resolve;
        /// The playback program for self-playing copies.
        CopyStart::PlayerImage playerImage;
        /// Name of another logged-in DVR with this MAC6, if any (the owner's list of sessions).
        std::function<std::optional<QString>(int key, const QString &mac6)> macConflict;
        /// Threads for `resolve` (Qt's global pool when null). The owner of many sessions gives
        /// enough of them that DVRs whose name server does not answer hold up no other login.
        QThreadPool *resolvers = nullptr;
        /// The owner's shared threads for catalogue loads and for the age deletion (core::WorkPools);
        /// when null the session uses a thread of its own for each.
        QThreadPool *catalogues = nullptr;
        QThreadPool *jobs = nullptr;
        /// The limit every copy of the program keeps to together (null or 0: none).
        std::shared_ptr<RateLimit> sharedLimit = nullptr;
    };

    DvrSession(int key, Services services, QObject *parent = nullptr);
    ~DvrSession() override;

    int key() const { return m_key; }
    const QString &mac6() const { return m_mac6; }
    const QString &name() const { return m_name; }
    const QString &group() const { return m_group; }
    const QString &address() const { return m_address; }
    const QString &lastError() const { return m_lastError; }
    bool isLoggedIn() const { return m_loggedIn; }
    /// Resolving, connecting or waiting for the login reply.
    bool isConnecting() const { return m_connecting; }
    /// The catalogue of the DVR's MAC6 is in memory.
    bool isCatalogueReady() const { return m_catalogueReady; }
    bool isCopying() const { return m_copyRunning; }
    bool isHalted() const { return m_halted; }
    std::int32_t blockSize() const { return m_blockSize; }
    /// The rate (kbit/s) this DVR's copies keep to: the tighter of its own and the program's
    /// limit; 0 when neither is set.
    std::int64_t rateLimit() const;
    const std::vector<BackupFileEntry> &dvrFiles() const { return m_files; }
    std::vector<BackupFileEntry> &dvrFiles() { return m_files; }
    FileCatalogue &catalogue() { return m_catalogue; }
    const CopyProgress &progress() const { return m_progress; }
    int currentIndex() const { return m_current; }
    /// DVR bytes the running copy has reached (-1 when none runs).
    qint64 copiedBytes() const { return m_transfer ? m_transfer->dvrOffset() : -1; }
    dvr::DvrClient &client() { return m_client; }
    /// What the DVR told about itself at the login (null when not logged in).
    const dvr::protocol::DvrLoginInfo *loginInfo() const { return m_client.loginInfo(); }

    /// Connect and log in; `automatic` is the start-up login, skipped for "Auto Login" = "No".
    void login(bool automatic);
    /// Reads the DVR record again (backup rules, disks, block size) without a new connection.
    bool reloadSettings() { return readRecord(); }
    /// Reads the catalogue of the DVR's MAC6 (from its record when it has not logged in) on the
    /// session's own thread; `catalogueLoaded` follows. Nothing when it is loaded or loading.
    void loadCatalogue();
    /// The operator's logout: no reconnection follows.
    void logoutByUser();
    void Logout();
    void RefreshFileList();
    void SelectAutomatic();
    void StartNextCopy();
    /// Ends the running copy now, recorded as stopped with the bytes copied so far. `byOperator`:
    /// the operator's Stop (or Delete File of the running copy), a normal entry of the program
    /// log; any other end short of the file (a logout, a lost connection) is an error entry.
    void StopCopy(bool byOperator = false);
    /// The age deletion of old copies (the session's timer: one hour after the first login, then
    /// daily). Nothing while a walk still runs.
    void startAgeDeletion();
    /// The message window was closed (or closed itself): the halted backup goes on.
    void clearHalt();
    /// The text of a `message` as the operator reads it: for "There is no enough space to backup
    /// file." the text and the size; otherwise the DVR's name in quotes and the text.
    QString messageText(int textId, qint64 value) const;
    /// A backup disk went away: stop a copy that writes to it (it is resumed when the disk is back).
    void diskGone(const QString &root);

Q_SIGNALS:
    /// A connection attempt began (the operator's, the start-up's or a reconnection).
    void connectingStarted(int key);
    void loginResult(int key, bool ok, int detail);
    void loggedOut(int key);
    /// The DVR ended the session or the connection was lost.
    void sessionEnded(int key);
    void fileListRefreshed(int key, int files);
    void copyingChanged(int key, bool copying);
    void copyEnded(int key, int code, qint64 dvrBytes);
    /// A message for the operator: a text number and a value (e.g. 20116 with the bytes needed).
    void message(int key, int textId, qint64 value);
    /// The catalogue is in memory (after a login, or after `loadCatalogue`).
    void catalogueLoaded(int key);
    /// An age deletion walk ended: how many copies went, and the recording days they belonged to.
    void ageDeletionEnded(int key, int deleted, const QList<QDate> &days);

private:
    bool readRecord();
    /// The second half of a connection attempt, once the address is known.
    void connectTo(std::uint32_t address);
    void onEvent(const dvr::DvrEvent &event);
    void completeLogin();
    void onFileList();
    void onFileOpen();
    void onTransferFinished(std::uint64_t id, int code, qint64 dvrBytes, const QString &sha);
    void onDvrError(int code);
    void onProgressTick();
    /// A program-log entry of this DVR: the text's number and a type code from logs::logtype.
    void writeLog(int textId, const QString &type, const QString &remark = {});
    QString runningPath() const;

    const int m_key;
    Services m_services;
    dvr::DvrClient m_client;
    FileCatalogue m_catalogue;
    QThreadPool m_catalogueThread; ///< loads m_catalogue when the owner gives no catalogue pool
    QFuture<void> m_catalogueFuture; ///< the last load; waited for before the catalogue goes
    std::mutex m_catalogueLoadMutex; ///< one load of m_catalogue at a time (a new login's may overlap)
    core::BackgroundTask m_loginWrites; ///< the database writes of the last login (job pool)
    BackupSpace m_space;
    CopyStart m_copyStart;
    AgeDeletion m_ageDeletion;

    // From the DVR record, read at every connection attempt.
    QString m_name;
    QString m_address;
    QString m_group;
    std::uint16_t m_port = 2710;
    QByteArray m_user;
    QByteArray m_password;
    std::uint32_t m_backup = 0;
    std::uint32_t m_config = 0;
    QDateTime m_dvrTime;
    QString m_letters;
    std::int32_t m_blockSize = 61440;
    /// This DVR's own limit (its record's DVR_RATE), shared with its running copy so that a changed
    /// record takes effect at the next request.
    std::shared_ptr<RateLimit> m_rateLimit = std::make_shared<RateLimit>();

    QString m_mac6;
    QString m_lastError;
    bool m_connecting = false;
    std::uint64_t m_loginAttempt = 0; ///< the connection attempt an address resolution belongs to
    bool m_loggedIn = false;
    bool m_loggedOutByUser = false;
    bool m_reconnectArmed = false;
    bool m_listPending = false;
    bool m_halted = false;
    bool m_refreshAfterCopy = false;
    bool m_catalogueReady = false;         ///< the catalogue of this login is loaded
    bool m_catalogueLoading = false;       ///< a load runs on m_catalogueThread
    bool m_copyWaitsForCatalogue = false;  ///< StartNextCopy was asked for before it was
    std::uint64_t m_catalogueLoad = 0;     ///< the load a finished notice belongs to

    std::vector<BackupFileEntry> m_files;
    /// Files whose self-playing copy failed for want of a player image: passed over until the
    /// image is there, or the record is read again (a changed configuration, a new connection).
    QSet<QString> m_waitingForPlayer;

    // The running copy.
    bool m_copyRunning = false;
    bool m_stopByOperator = false; ///< the copy ending now was stopped by the operator
    int m_current = -1;
    int m_catalogueIndex = -1;
    std::unique_ptr<BackupTransfer> m_transfer;
    std::uint64_t m_transferId = 0; ///< the copy a queued end belongs to
    std::int64_t m_needed = 0;
    CopyProgress m_progress;
    mutable std::mutex m_runningMutex; ///< guards m_runningPath for the age deletion thread
    QString m_runningPath;

    QTimer m_statusTimer;
    QTimer m_loginRefreshTimer;
    QTimer m_listTimer;
    QTimer m_ageTimer;
    QTimer m_reconnectTimer;
    QTimer m_progressTimer;
};

} // namespace kestrel::backup
