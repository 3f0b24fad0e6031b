/*
 * Builds one backup unit per DVR of the live directory, runs them, and tears them down again.
 * start first creates the shared pieces: the address resolver with its thread pool, the player
 * image provider, the disk table, the mount and disk monitors, and the log backup queue. Then, for
 * each DVR row, it creates a session, the log target that exposes it, and the log backup that uses
 * that target, and wires the signals between them. Logins begin only after every unit is in
 * m_sessions. stop ends log jobs and logins first, then destroys each unit's parts in dependency
 * order.
 */
#include "app/BackupEngine.h"

#include "app/Application.h"
#include "backup/DiskMonitor.h"
#include "backup/DiskTable.h"
#include "backup/MountWatcher.h"
#include "core/SizeText.h"
#include "backup/session/DvrSession.h"
#include "directory/DvrDirectory.h"
#include "directory/SettingWords.h"
#include "dvr/AddressResolver.h"
#include "files/PlayerImageProvider.h"
#include "files/RecordingCommand.h"
#include "logs/DvrLogBackup.h"
#include "logs/LogBackupQueue.h"
#include "logs/LogBackupTarget.h"

#include <QThreadPool>
#include <QTimer>

namespace kestrel::app {

/// The log backup's view of a backup session.
class SessionLogTarget final : public logs::LogBackupTarget
{
public:
    // Adapts a DvrSession to the log backup's interface and keeps a reference to it, so the
    // session must outlive this target; stop resets the target before the session.
    SessionLogTarget(backup::DvrSession &session, QString address, bool manual)
        : m_session(session)
        , m_address(std::move(address))
        , m_manual(manual)
    {
    }
    int dvrKey() const override { return m_session.key(); }
    // A session mac6 of "000000" is reported as an empty string.
    QString mac6() const override { return m_session.mac6() == QLatin1String("000000") ? QString() : m_session.mac6(); }
    QString dvrName() const override { return m_session.name(); }
    QString dvrAddress() const override { return m_address; }
    bool isLoggedIn() const override { return m_session.isLoggedIn(); }
    dvr::DvrClient &client() override { return m_session.client(); }
    // True when the DVR record does not ask for automatic log backup.
    bool manualLogBackup() const override { return m_manual; }

private:
    backup::DvrSession &m_session;
    QString m_address;
    bool m_manual;
};

/// One DVR: its session and its log jobs, destroyed in reverse order.
struct BackupEngine::Unit
{
    std::unique_ptr<backup::DvrSession> session;
    std::unique_ptr<SessionLogTarget> logTarget;
    std::unique_ptr<logs::DvrLogBackup> logBackup;
    // Single-shot timer, restarted on each session message; its timeout clears the session's halt.
    QTimer messageOpen; ///< the session's message, shown and not yet closed
};

BackupEngine::BackupEngine(Application &app, const core::EngineIntervals &intervals, QObject *parent)
    : QObject(parent)
    , m_app(app)
    , m_intervals(intervals)
{
}

BackupEngine::~BackupEngine()
{
    // stop empties m_sessions, so after an earlier stop this call does nothing.
    stop();
}

int BackupEngine::start()
{
    const store::DatabaseFiles &files = m_app.databases();
    m_resolver = std::make_shared<const dvr::AddressResolver>(m_app.settings(),
                                                              dvr::AddressResolver::Timing::from(m_intervals));
    // A name server that does not answer holds a resolution for up to about 20 s: enough threads
    // that a few such DVRs do not hold up the logins of all the others.
    m_resolvers = std::make_unique<QThreadPool>();
    m_resolvers->setMaxThreadCount(16);
    m_player = std::make_unique<files::FilePlayerImageProvider>(files::defaultPlayerImagePath());
    m_disks = std::make_unique<backup::DiskTable>(files);
    // The disk table is filled before the disk monitor and the sessions are given it.
    m_disks->refresh();
    m_mounts = std::make_unique<backup::MountWatcher>();
    m_diskMonitor = std::make_unique<backup::DiskMonitor>(*m_disks, *m_mounts);
    m_logQueue = std::make_unique<logs::LogBackupQueue>(m_intervals);

    // Only the live target's DVR rows become sessions, each keyed by its INDEX.
    const directory::DvrDirectory dvrs(files, directory::DvrDirectory::Target::Live, m_app.strings());
    for (const store::DvrRow &row : dvrs.all()) {
        backup::DvrSession::Services services{files,
                                              m_app.strings(),
                                              m_app.programLog(),
                                              m_app.clock(),
                                              *m_disks,
                                              m_intervals,
                                              [resolver = m_resolver](const QString &text) { return resolver->resolve(text); },
                                              [this](QString *error) { return m_player->playerImage(error); },
                                              [this](int key, const QString &mac6) -> std::optional<QString> {
                                                  // Returns the name of the first other logged-in
                                                  // session with the same mac6, skipping the asking
                                                  // session's own key; returns std::nullopt when there
                                                  // is none.
                                                  for (const auto &[other, unit] : m_sessions) {
                                                      if (other != key && unit->session->isLoggedIn()
                                                          && unit->session->mac6() == mac6)
                                                          return unit->session->name();
                                                  }
                                                  return std::nullopt;
                                              },
                                              m_resolvers.get()};
        auto unit = std::make_unique<Unit>();
        unit->session = std::make_unique<backup::DvrSession>(row.index, std::move(services));
        unit->logTarget = std::make_unique<SessionLogTarget>(
            *unit->session, row.ip, !directory::words::automaticLogBackup(directory::words::bits(row.config)));
        unit->logBackup = std::make_unique<logs::DvrLogBackup>(row.index, *unit->logTarget, files, m_intervals,
                                                               m_logQueue.get());
        logs::DvrLogBackup *logBackup = unit->logBackup.get();
        // logBackup is the connection's context object, so the connection ends when the log backup
        // is destroyed. Only successful logins reach loginSucceeded.
        connect(unit->session.get(), &backup::DvrSession::loginResult, logBackup, [logBackup](int, bool ok, int) {
            if (ok)
                logBackup->loginSucceeded();
        });
        backup::DvrSession *session = unit->session.get();
        QTimer *messageOpen = &unit->messageOpen;
        messageOpen->setSingleShot(true);
        messageOpen->setInterval(m_intervals.messageLifetime);
        // When the message lifetime passes with no newer message, the session's halt is cleared.
        connect(messageOpen, &QTimer::timeout, session, [session] { session->clearHalt(); });
        connect(session, &backup::DvrSession::message, this, [this, session, messageOpen](int key, int textId, qint64 value) {
            messageOpen->start(); // one message window per session: a new message replaces the shown one
            Q_EMIT operatorMessage(key, session->messageText(textId, value));
        });
        // A removed disk reaches each session by its root path; a returning disk makes each
        // session try its next copy.
        connect(m_diskMonitor.get(), &backup::DiskMonitor::diskGone, session,
                [session](QChar, const QString &root) { session->diskGone(root); });
        connect(m_diskMonitor.get(), &backup::DiskMonitor::diskBack, session,
                [session](QChar, const QString &) { session->StartNextCopy(); });
        m_sessions.emplace(row.index, std::move(unit));
    }
    // Logins start only now, after every unit is in m_sessions, because the mac6 lookup above
    // walks that map.
    for (const auto &[key, unit] : m_sessions)
        unit->session->login(true);
    return static_cast<int>(m_sessions.size());
}

void BackupEngine::stop()
{
    for (auto &[key, unit] : m_sessions) {
        // Every log job ends and every session logs out before anything is destroyed.
        unit->logBackup->endAll();
        unit->session->logoutByUser();
    }
    // Log jobs first: they listen to their session's connection.
    for (auto &[key, unit] : m_sessions) {
        // Reset in this order because the log backup uses the target and the target refers to the
        // session.
        unit->logBackup.reset();
        unit->logTarget.reset();
        unit->session.reset();
    }
    m_sessions.clear();
}

QStringList BackupEngine::progressLines() const
{
    QStringList lines;
    for (const auto &[key, unit] : m_sessions) {
        const backup::DvrSession &s = *unit->session;
        const int current = s.currentIndex();
        // Skips sessions that are not copying or whose current index falls outside their file
        // list.
        if (!s.isCopying() || current < 0 || current >= static_cast<int>(s.dvrFiles().size()))
            continue;
        const backup::BackupFileEntry &file = s.dvrFiles()[static_cast<std::size_t>(current)];
        const qint64 copied = std::max<qint64>(0, s.copiedBytes());
        // A negative copied count becomes 0 and a zero file size gives 0 %; 50 MB of a 200 MB file
        // gives 25.
        const int percent = file.size > 0 ? static_cast<int>(copied * 100 / file.size) : 0;
        lines << QStringLiteral("  %1: %2 %3% of %4, %5 KB/s")
                     .arg(s.name(), file.name)
                     .arg(percent)
                     .arg(core::sizeText(file.size).trimmed())
                     .arg(s.progress().speedKbps());
    }
    return lines;
}

backup::DvrSession *BackupEngine::session(int key) const
{
    const auto it = m_sessions.find(key);
    // Returns nullptr for a key that has no session.
    return it == m_sessions.end() ? nullptr : it->second->session.get();
}

} // namespace kestrel::app
