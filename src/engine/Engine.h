#pragma once

#include "dvr/DvrEvent.h"
#include "engine/EngineServices.h"
#include "engine/EngineTypes.h"
#include "engine/MarkScope.h"
#include "engine/OrderMove.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QThread>

#include <functional>
#include <optional>

namespace kestrel::engine {

class BackupEngine;

/// The engine as its callers see it: the window and the headless mode alike.
///
/// The engine runs on a thread of its own; this object lives on the caller's thread (the one that
/// created it) and never waits for the engine, except in `stop`. Commands go in as queued calls and return a ticket
/// at once; each ends with `commandFinished` carrying that ticket. State comes out as value
/// snapshots, kept here so that the getters answer at once, and as change signals, delivered on
/// this object's thread in the order the engine made them.
class Engine final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Engine)

public:
    explicit Engine(EngineServices services, QObject *parent = nullptr);
    ~Engine() override;

    /// Starts the engine thread, the sessions of every DVR in the directory and their automatic
    /// logins; `started` follows.
    void start();
    /// Stops every session without waiting (the window's close sequence); `stopped` follows.
    void shutdown();
    /// Stops every session and ends the engine thread, waiting for both: the program's last step
    /// before its exit entry. The destructor does it too. Commands after it are dropped.
    void stop();

    // What is known now (the engine's last word).
    QVector<DvrSnapshot> dvrs() const;
    std::optional<DvrSnapshot> dvr(int key) const;
    QVector<backup::BackupFileEntry> files(int key) const;
    QVector<TransferSnapshot> transfers() const { return m_transfers; }
    QVector<DiskSnapshot> disks() const { return m_disks; }

    // Commands; each returns its ticket.
    quint64 login(int key);
    quint64 logout(int key);
    quint64 refreshFileList(int key);
    quint64 startBackup(int key);
    quint64 stopBackup(int key);
    quint64 setMarks(int key, const MarkScope &scope, bool checked);
    quint64 backupLog(int key, dvr::LogKind kind);
    /// Deletes backed-up copies of a DVR (by key, or a removed DVR by MAC6 with key -1).
    quint64 deleteCopies(int key, const QString &mac6, const QStringList &localPaths);
    quint64 moveDvr(int key, OrderMove move);
    quint64 moveGroup(const QString &group, OrderMove move);
    /// The operator closed the DVR's message: a halted backup goes on.
    quint64 closeMessage(int key);
    /// Reads every disk again now (F5).
    quint64 refreshDisks();
    /// Reads DVR_TABLE again (after the configuration was saved, or the file changed).
    quint64 reloadDirectory();
    /// Days of a DVR's catalogue (key, or a removed DVR by MAC6 with key -1), read without a login.
    quint64 listCatalogueDays(int key, const QString &mac6 = {});
    quint64 listCatalogueFiles(int key, const QString &mac6, QDate day);
    /// MAC6s of catalogues whose DVR is no longer in the directory.
    quint64 listRemovedDvrs();

Q_SIGNALS:
    void started(int dvrs);
    void stopped();
    void dvrChanged(const kestrel::engine::DvrSnapshot &dvr);
    void dvrRemoved(int key);
    /// The DVR's whole file list (after a refresh, or empty after a logout).
    void fileListChanged(int key, const QVector<kestrel::backup::BackupFileEntry> &files);
    /// Entries of the list last sent that changed (state, percentage, marks).
    void filesChanged(int key, const QVector<kestrel::engine::FileChange> &changes);
    /// Backed-up copies of this day of the DVR changed (a copy began or ended, one was deleted).
    void catalogueChanged(int key, QDate day);
    /// Every running copy, at most about ten times a second.
    void transfersChanged(const QVector<kestrel::engine::TransferSnapshot> &transfers);
    void disksChanged(const QVector<kestrel::engine::DiskSnapshot> &disks);
    void programLogWritten(const kestrel::store::ProgramLogRow &row);
    void operatorMessage(int key, const QString &text);
    void systemError(const kestrel::engine::SystemError &error);
    void commandFinished(const kestrel::engine::CommandResult &result);
    void catalogueDaysListed(quint64 ticket, int key, const QVector<kestrel::engine::CatalogueDay> &days);
    void catalogueFilesListed(quint64 ticket, int key, QDate day,
                              const QVector<kestrel::backup::BackupFileEntry> &files);
    void removedDvrsListed(quint64 ticket, const QStringList &mac6s);

private:
    /// Queues `call` on the engine thread under a new ticket.
    quint64 post(std::function<void(BackupEngine &, quint64)> call);
    void connectEngine();

    EngineServices m_services;
    QThread m_thread;
    BackupEngine *m_engine = nullptr; ///< lives on m_thread; deleted there by the destructor
    quint64 m_lastTicket = 0;
    QMap<int, DvrSnapshot> m_dvrs;
    QHash<int, QVector<backup::BackupFileEntry>> m_files;
    QVector<TransferSnapshot> m_transfers;
    QVector<DiskSnapshot> m_disks;
};

} // namespace kestrel::engine
