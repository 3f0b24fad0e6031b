#pragma once

#include "backup/FileCatalogue.h"
#include "backup/session/DvrSession.h"
#include "directory/SettingWords.h"
#include "engine/BackupEngine.h"
#include "logs/DvrLogBackup.h"
#include "logs/LogBackupTarget.h"

#include <QTimer>

#include <optional>

namespace kestrel::engine {

/// The log backup's view of a backup session.
class SessionLogTarget final : public logs::LogBackupTarget
{
public:
    SessionLogTarget(backup::DvrSession &session, const store::DvrRow &row)
        : m_session(session)
    {
        update(row);
    }
    /// The record changed (the directory was reloaded).
    void update(const store::DvrRow &row)
    {
        m_address = row.ip;
        m_manual = !directory::words::automaticLogBackup(directory::words::bits(row.config));
    }
    int dvrKey() const override { return m_session.key(); }
    QString mac6() const override { return m_session.mac6() == QLatin1String("000000") ? QString() : m_session.mac6(); }
    QString dvrName() const override { return m_session.name(); }
    QString dvrAddress() const override { return m_address; }
    bool isLoggedIn() const override { return m_session.isLoggedIn(); }
    dvr::DvrClient &client() override { return m_session.client(); }
    bool manualLogBackup() const override { return m_manual; }

private:
    backup::DvrSession &m_session;
    QString m_address;
    bool m_manual = false;
};

/// One DVR of the engine: its record, session and log jobs (destroyed in reverse order), and what
/// was last published of it. Engine thread only.
struct BackupEngine::Unit
{
    Unit(const store::DvrRow &record, backup::DvrSession::Services sessionServices, const EngineServices &services,
         logs::LogBackupQueue *queue)
        : row(record)
        , session(std::make_unique<backup::DvrSession>(record.index, std::move(sessionServices)))
        , logTarget(std::make_unique<SessionLogTarget>(*session, record))
        , logBackup(std::make_unique<logs::DvrLogBackup>(record.index, *logTarget, services.files, services.intervals,
                                                         queue))
    {
    }

    store::DvrRow row; ///< as last read from DVR_TABLE
    std::unique_ptr<backup::DvrSession> session;
    std::unique_ptr<SessionLogTarget> logTarget;
    std::unique_ptr<logs::DvrLogBackup> logBackup;
    QTimer messageOpen; ///< the session's message, shown and not yet closed
    QString message;
    std::optional<DvrSnapshot> published;
    QVector<backup::BackupFileEntry> files; ///< the file list as last published
};

/// A removed DVR's catalogue, read on demand off the engine thread.
struct BackupEngine::RemovedCatalogue
{
    RemovedCatalogue(const store::DatabaseFiles &files, const core::Clock &clock, const QString &mac6)
        : catalogue(files, clock, mac6)
    {
    }
    backup::FileCatalogue catalogue;
    bool loaded = false;
    std::vector<std::function<void(backup::FileCatalogue *)>> waiting;
};

} // namespace kestrel::engine
