/*
 * Runs the backup engine: start() builds the shared resources and one Unit per DVR record, wires
 * each unit's session and log backup signals to the publish methods, and starts the logins.
 * reloadDirectory() adds, replaces or updates units as the record table changes, and stop()
 * removes every unit and waits for the work pools. Each publish method compares with what it sent
 * last, so the timers can republish freely and only differences leave as signals. Units are found
 * by record INDEX in m_units, which removeUnit() erases before destroying the unit.
 */
#include "engine/BackupEngine.h"

#include "backup/DiskMonitor.h"
#include "backup/DiskTable.h"
#include "backup/FileCatalogue.h"
#include "backup/MountWatcher.h"
#include "backup/session/DvrSession.h"
#include "directory/DvrDirectory.h"
#include "directory/SettingWords.h"
#include "dvr/AddressResolver.h"
#include "engine/DirectoryFileWatch.h"
#include "engine/EngineUnit.h"
#include "files/PlayerImageProvider.h"
#include "files/RecordingCommand.h"
#include "logs/DvrLogBackup.h"
#include "logs/LogBackupQueue.h"
#include "store/DatabaseFiles.h"

#include <QThread>

namespace kestrel::engine {

namespace {

/// The connection settings: a change of any of them needs a new connection.
bool sameConnection(const store::DvrRow &a, const store::DvrRow &b)
{
    // sameRecord() builds on this, so a connection change is always also a record change;
    // reloadDirectory() tests this one first.
    return a.ip == b.ip && a.port == b.port && a.user == b.user && a.pwd == b.pwd;
}

bool sameRecord(const store::DvrRow &a, const store::DvrRow &b)
{
    // Fields not compared here never make reloadDirectory() touch a running unit.
    return sameConnection(a, b) && a.group == b.group && a.name == b.name && a.mac == b.mac && a.time == b.time
        && a.backup == b.backup && a.manager == b.manager && a.config == b.config && a.order == b.order
        && a.rate == b.rate
        && a.desc == b.desc && a.tel == b.tel;
}

int threadsForResolutions()
{
    // A name server that does not answer holds a resolution for up to about 20 s: enough threads
    // that a few such DVRs do not hold up the logins of all the others.
    return 16;
}

} // namespace

// Intervals and handlers are set here; the timers start only in start().
BackupEngine::BackupEngine(EngineServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_publishTimer(this)
    , m_diskTimer(this)
{
    // The timers are children so that they move to the engine thread with this object.
    m_publishTimer.setInterval(m_services.intervals.publish);
    connect(&m_publishTimer, &QTimer::timeout, this, &BackupEngine::onPublishTick);
    m_diskTimer.setInterval(m_services.intervals.diskSpace);
    connect(&m_diskTimer, &QTimer::timeout, this, &BackupEngine::onDiskTick);
}

// Stopping here ends every session before the members they use are destroyed.
BackupEngine::~BackupEngine()
{
    stop();
}

void BackupEngine::start()
{
    // A second start() while running does nothing; stop() clears the flag so the engine can start
    // again.
    if (m_running)
        return;
    m_running = true;
    // Built on each start so it uses the current settings; each unit's resolve lambda holds its
    // own reference to it.
    m_resolver = std::make_shared<const dvr::AddressResolver>(m_services.settings,
                                                              dvr::AddressResolver::Timing::from(m_services.intervals));
    m_resolvers = std::make_unique<QThreadPool>();
    m_resolvers->setMaxThreadCount(threadsForResolutions());
    // Resolver, thread pool, work pools and disk table must exist before addUnit(), whose session
    // services take pointers and references to them.
    m_pools = std::make_unique<core::WorkPools>();
    m_sharedLimit->setRate(m_services.settings.copyRateLimit);
    if (m_services.playerImagePath.isEmpty())
        m_player = std::make_unique<files::DefaultPlayerImageProvider>(files::defaultPlayerImagePath());
    else
        m_player = std::make_unique<files::FilePlayerImageProvider>(m_services.playerImagePath);
    // Injected volume and disk-space functions replace the system ones when given.
    m_disks = std::make_unique<backup::DiskTable>(
        m_services.files, m_services.volumes ? m_services.volumes : &backup::DiskTable::systemVolumes,
        QStringLiteral("/sys"), m_services.diskSpace ? m_services.diskSpace : &backup::readDiskSpace);
    // The table is filled before the monitor is given it.
    m_disks->refresh();
    m_mounts = std::make_unique<backup::MountWatcher>(m_services.mountInfoPath);
    m_diskMonitor = std::make_unique<backup::DiskMonitor>(*m_disks, *m_mounts);
    connect(m_diskMonitor.get(), &backup::DiskMonitor::disksChanged, this, &BackupEngine::publishDisks);
    m_logQueue = std::make_unique<logs::LogBackupQueue>(m_services.intervals);

    // Every record of the live directory gets a unit before any session logs in.
    const directory::DvrDirectory dvrs(m_services.files, directory::DvrDirectory::Target::Live, m_services.texts);
    for (const store::DvrRow &row : dvrs.all())
        addUnit(row);
    if (m_services.watchDirectoryFile) {
        m_directoryWatch = std::make_unique<DirectoryFileWatch>(m_services.files.dvrPath(),
                                                                m_services.intervals.directorySettle);
        connect(m_directoryWatch.get(), &DirectoryFileWatch::changed, this, &BackupEngine::reloadDirectory);
    }
    publishDisks();
    m_publishTimer.start();
    m_diskTimer.start();
    Q_EMIT started(dvrCount());
    // Logging in only after all units exist lets each session's MAC6 lookup see every other unit.
    for (const auto &[key, u] : m_units)
        u->session->login(true);
}

void BackupEngine::stop()
{
    if (!m_running)
        return;
    // Cleared first, so a reloadDirectory() arriving during shutdown returns at once.
    m_running = false;
    m_publishTimer.stop();
    m_diskTimer.stop();
    m_directoryWatch.reset();
    // Each removal goes through removeUnit(), so every DVR is reported with dvrRemoved before
    // stopped is emitted.
    while (!m_units.empty())
        removeUnit(m_units.begin()->first);
    if (m_pools) {
        // Loads of removed DVRs' catalogues read into m_removed; the sessions' work has ended with them.
        m_pools->catalogues.waitForDone();
        m_pools->jobs.waitForDone();
    }
    m_removed.clear();
    Q_EMIT stopped();
}

void BackupEngine::addUnit(const store::DvrRow &row)
{
    // Everything a session needs from the engine; the lambdas reach the engine's resolver, player
    // image provider and unit map.
    backup::DvrSession::Services services{m_services.files,
                                          m_services.texts,
                                          m_services.log,
                                          m_services.clock,
                                          *m_disks,
                                          m_services.intervals,
                                          [resolver = m_resolver](const QString &text) { return resolver->resolve(text); },
                                          [this](QString *error) { return m_player->playerImage(error); },
                                          [this](int key, const QString &mac6) -> std::optional<QString> {
                                              // Looks for another logged-in session with the same
                                              // MAC6 and gives its name; the unit asking is
                                              // skipped by its key.
                                              for (const auto &[other, u] : m_units) {
                                                  if (other != key && u->session->isLoggedIn()
                                                      && u->session->mac6() == mac6)
                                                      return u->session->name();
                                              }
                                              return std::nullopt;
                                          },
                                          m_resolvers.get(),
                                          &m_pools->catalogues,
                                          &m_pools->jobs,
                                          m_sharedLimit};
    // The Unit is held by unique_ptr in the map, so its address stays fixed and the lambdas below
    // may capture it by reference until removeUnit() destroys it.
    auto owned = std::make_unique<Unit>(row, std::move(services), m_services, m_logQueue.get());
    Unit &u = *owned;
    u.logBackup->setJobPool(&m_pools->jobs);
    m_units.emplace(row.index, std::move(owned));
    backup::DvrSession *session = u.session.get();

    // When a shown message has been open for the message lifetime, it is cleared together with the
    // session's halt.
    u.messageOpen.setSingleShot(true);
    u.messageOpen.setInterval(m_services.intervals.messageLifetime);
    connect(&u.messageOpen, &QTimer::timeout, this, [this, &u] {
        u.message.clear();
        u.session->clearHalt();
        publishDvr(u);
    });
    connect(session, &backup::DvrSession::message, this, [this, &u](int key, int textId, qint64 value) {
        u.message = u.session->messageText(textId, value);
        u.messageOpen.start(); // one message window per session: a new message replaces the shown one
        publishDvr(u);
        Q_EMIT operatorMessage(key, u.message);
    });
    // Only a successful login is passed to the log backup; either outcome republishes the
    // snapshot.
    connect(session, &backup::DvrSession::loginResult, this, [this, &u](int, bool ok, int) {
        if (ok)
            u.logBackup->loginSucceeded();
        publishDvr(u);
    });
    const auto republish = [this, &u] { publishDvr(u); };
    connect(session, &backup::DvrSession::connectingStarted, this, republish);
    connect(session, &backup::DvrSession::catalogueLoaded, this, [this, &u] {
        publishFileChanges(u); // the list shows which files have copies
        publishDvr(u);
    });
    connect(session, &backup::DvrSession::loggedOut, this, [this, &u] {
        publishFileList(u); // a session without a connection has no DVR files
        publishDvr(u);
    });
    connect(session, &backup::DvrSession::sessionEnded, this, republish);
    connect(session, &backup::DvrSession::fileListRefreshed, this, [this, &u] {
        publishFileList(u);
        publishDvr(u);
    });
    connect(session, &backup::DvrSession::copyingChanged, this, [this, &u](int key, bool) {
        publishFileChanges(u);
        publishDvr(u);
        // The current index is bounds-checked against the file list before its file's start day is
        // announced.
        const int current = u.session->currentIndex();
        if (current >= 0 && current < static_cast<int>(u.session->dvrFiles().size()))
            Q_EMIT catalogueChanged(key, u.session->dvrFiles()[static_cast<std::size_t>(current)].begin.date());
        publishTransfers();
    });
    connect(session, &backup::DvrSession::ageDeletionEnded, this, [this](int key, int, const QList<QDate> &days) {
        for (const QDate &day : days)
            Q_EMIT catalogueChanged(key, day); // views showing those days read them again
    });
    connect(session, &backup::DvrSession::copyEnded, this, [this, &u] {
        publishFileChanges(u);
        publishDvr(u);
    });
    connect(u.logBackup.get(), &logs::DvrLogBackup::downloadEnded, this, republish);
    connect(u.logBackup.get(), &logs::DvrLogBackup::storeEnded, this, republish);
    // The session is the context object, so these connections end when the session is destroyed.
    connect(m_diskMonitor.get(), &backup::DiskMonitor::diskGone, session,
            [session](QChar, const QString &root) { session->diskGone(root); });
    connect(m_diskMonitor.get(), &backup::DiskMonitor::diskBack, session,
            [session](QChar, const QString &) { session->StartNextCopy(); });
    publishDvr(u);
}

// Taken out of the map before anything else, so lookups and publishTransfers() during and after
// the shutdown no longer see this unit.
void BackupEngine::removeUnit(int key, bool replaced)
{
    const auto it = m_units.find(key);
    if (it == m_units.end())
        return;
    std::unique_ptr<Unit> u = std::move(it->second);
    m_units.erase(it);
    // Log jobs first: they listen to their session's connection. The session's end records a
    // running copy as stopped, so it resumes when the DVR comes back.
    u->logBackup->endAll();
    u->session->logoutByUser();
    // Destroying the unit also drops the connections made in addUnit(), since its session, timer
    // and log backup are their senders.
    u.reset();
    if (replaced)
        Q_EMIT fileListChanged(key, {});
    else
        Q_EMIT dvrRemoved(key);
    publishTransfers();
}

void BackupEngine::reloadDirectory()
{
    // Only while running; a stopped engine keeps no units.
    if (!m_running)
        return;
    const directory::DvrDirectory dvrs(m_services.files, directory::DvrDirectory::Target::Live, m_services.texts);
    std::map<int, store::DvrRow> rows;
    for (store::DvrRow &row : dvrs.all())
        rows.emplace(row.index, std::move(row));
    // An empty read with units present counts only if the DVR store still opens; otherwise every
    // unit is kept.
    if (rows.empty() && !m_units.empty()) {
        // An empty read is far more likely a database being replaced than a directory emptied on
        // purpose; the next change notice reads it again.
        store::Status status;
        if (!m_services.files.openDvr(&status).isOpen())
            return;
    }
    // Keys are collected first because removeUnit() erases from m_units, which would invalidate
    // the loop over it.
    std::vector<int> gone;
    for (const auto &[key, u] : m_units) {
        if (!rows.count(key))
            gone.push_back(key);
    }
    for (int key : gone)
        removeUnit(key);
    // Three cases per record: a new key gets a unit and logs in; changed connection settings get a
    // new session; any other changed field is applied to the running session.
    for (const auto &[key, row] : rows) {
        Unit *u = unit(key);
        if (!u) {
            addUnit(row);
            unit(key)->session->login(true);
        } else if (!sameConnection(u->row, row)) {
            // Read before removeUnit() destroys the session.
            const bool wasActive = u->session->isLoggedIn() || u->session->isConnecting();
            removeUnit(key, true);
            addUnit(row);
            // Logged in before: the new settings are used at once; otherwise as at start-up.
            unit(key)->session->login(!wasActive);
        } else if (!sameRecord(u->row, row)) {
            // The stored row is updated first so the republished snapshot shows the new name,
            // group and order.
            u->row = row;
            u->session->reloadSettings();
            u->logTarget->update(row);
            publishDvr(*u);
        }
    }
}

BackupEngine::Unit *BackupEngine::unit(int key) const
{
    const auto it = m_units.find(key);
    return it == m_units.end() ? nullptr : it->second.get();
}

void BackupEngine::finish(quint64 ticket, bool ok, const QString &error, int count)
{
    Q_EMIT commandFinished(CommandResult{ticket, ok, error, count});
}

// A null result means the ticket has already been finished with a failure, so a command only needs
// to return.
BackupEngine::Unit *BackupEngine::loggedIn(quint64 ticket, int key)
{
    Unit *u = unit(key);
    if (!u)
        finish(ticket, false, QStringLiteral("no DVR with INDEX %1").arg(key));
    else if (!u->session->isLoggedIn())
        finish(ticket, false, QStringLiteral("%1 is not logged in").arg(u->session->name()));
    else
        return u;
    return nullptr;
}

DvrSnapshot BackupEngine::snapshotOf(const Unit &u) const
{
    const backup::DvrSession &s = *u.session;
    DvrSnapshot d;
    d.key = s.key();
    d.name = u.row.name;
    d.group = u.row.group;
    d.order = u.row.order;
    d.address = u.row.ip;
    d.mac6 = s.mac6();
    d.lastError = s.lastError();
    d.message = u.message;
    d.fileCount = static_cast<int>(s.dvrFiles().size());
    // State order: a logged-in session shows Copying before Halted before LoggedIn; otherwise
    // LoggingIn while connecting, Failed when it has a last error, else NotLoggedIn.
    if (s.isLoggedIn()) {
        d.state = s.isCopying() ? DvrState::Copying : s.isHalted() ? DvrState::Halted : DvrState::LoggedIn;
        // Login details are filled only when the session has login information; otherwise the
        // login part keeps its default values.
        if (const dvr::protocol::DvrLoginInfo *info = s.loginInfo()) {
            d.login.valid = true;
            d.login.title = info->titleText();
            d.login.modelIndex = info->modelIndex();
            d.login.modelVariant = info->modelVariant();
            d.login.firmwareMajor = info->firmwareMajor();
            d.login.firmwareMinor = info->firmwareMinor();
            d.login.patch = info->patch;
            d.login.ntsc = info->videoStandard != 0;
            d.login.systemId = info->systemId;
            d.login.macText = info->macText();
        }
    } else if (s.isConnecting()) {
        d.state = DvrState::LoggingIn;
    } else {
        d.state = s.lastError().isEmpty() ? DvrState::NotLoggedIn : DvrState::Failed;
    }
    // A log kind has a job while it is being downloaded as that kind or being stored.
    const auto hasJob = [&u](dvr::LogKind kind) {
        return (u.logBackup->isDownloading() && u.logBackup->downloadKind() == kind) || u.logBackup->isStoring(kind);
    };
    d.systemLogJob = hasJob(dvr::LogKind::System);
    d.eventLogJob = hasJob(dvr::LogKind::Event);
    return d;
}

void BackupEngine::publishDvr(Unit &u)
{
    DvrSnapshot d = snapshotOf(u);
    // Nothing is sent when the snapshot equals the last one sent, which lets the publish tick call
    // this for every unit.
    if (u.published && *u.published == d)
        return;
    u.published = d;
    Q_EMIT dvrChanged(d);
}

void BackupEngine::publishFileList(Unit &u)
{
    const auto &files = u.session->dvrFiles();
    // Kept as the baseline that publishFileChanges() diffs against.
    u.files = QVector<backup::BackupFileEntry>(files.begin(), files.end());
    Q_EMIT fileListChanged(u.session->key(), u.files);
}

void BackupEngine::publishFileChanges(Unit &u)
{
    const auto &files = u.session->dvrFiles();
    // A changed entry count cannot be expressed as per-index changes, so the whole list is sent
    // instead.
    if (static_cast<qsizetype>(files.size()) != u.files.size()) {
        publishFileList(u);
        return;
    }
    QVector<FileChange> changes;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const backup::BackupFileEntry &now = files[i];
        backup::BackupFileEntry &was = u.files[static_cast<qsizetype>(i)];
        // Only these six fields are compared; a change in any other field is not published until
        // the next whole list.
        if (now.state != was.state || now.percent != was.percent || now.checked != was.checked
            || now.selected != was.selected || now.copied != was.copied || now.localPath != was.localPath) {
            // The baseline is updated entry by entry so the same change is not sent twice.
            was = now;
            changes.push_back({static_cast<int>(i), now});
        }
    }
    if (!changes.isEmpty())
        Q_EMIT filesChanged(u.session->key(), changes);
}

void BackupEngine::publishTransfers()
{
    QVector<TransferSnapshot> transfers;
    for (const auto &[key, u] : m_units) {
        const backup::DvrSession &s = *u->session;
        const int current = s.currentIndex();
        // Only sessions copying a file that exists in their list are reported.
        if (!s.isCopying() || current < 0 || current >= static_cast<int>(s.dvrFiles().size()))
            continue;
        const backup::BackupFileEntry &file = s.dvrFiles()[static_cast<std::size_t>(current)];
        TransferSnapshot t;
        t.key = key;
        t.group = u->row.group;
        t.dvrName = s.name();
        t.fileName = file.name;
        t.localPath = file.localPath;
        // Negative byte counts are shown as 0.
        t.bytes = std::max<qint64>(0, s.copiedBytes());
        t.size = file.size;
        // Example: 750 of 1000 bytes gives 75; a size of 0 gives 0 instead of dividing by zero.
        t.percent = file.size > 0 ? static_cast<int>(t.bytes * 100 / file.size) : 0;
        t.averageKbps = s.progress().averageKbps();
        t.currentKbps = s.progress().speedKbps();
        t.elapsedSeconds = s.progress().elapsedSeconds();
        t.estimatedSeconds = s.progress().estimatedTotalSeconds();
        t.remainingSeconds = s.progress().remainingSeconds();
        t.rateLimit = s.rateLimit();
        transfers.push_back(std::move(t));
    }
    // An empty list is sent once, after the last copy ends, and then not again until copies run.
    if (transfers.isEmpty() && !m_transfersPublished)
        return;
    m_transfersPublished = !transfers.isEmpty();
    Q_EMIT transfersChanged(transfers);
}

void BackupEngine::publishDisks()
{
    QVector<DiskSnapshot> disks;
    for (const backup::BackupDisk &d : m_disks->disks()) {
        DiskSnapshot s;
        s.letter = d.letter;
        s.root = d.root;
        s.folder = d.folder;
        s.present = d.present;
        s.type = d.type;
        // Sizes are set only for present disks with valid space readings; others keep the
        // snapshot's defaults.
        if (d.present && d.space.valid) {
            s.totalBytes = static_cast<std::int64_t>(d.space.totalBytes);
            s.freeBytes = static_cast<std::int64_t>(d.space.availableBytes);
        }
        disks.push_back(s);
    }
    // An unchanged disk list is not sent again.
    if (disks == m_publishedDisks)
        return;
    m_publishedDisks = disks;
    Q_EMIT disksChanged(disks);
}

void BackupEngine::onPublishTick()
{
    // The safety net for changes no session signal announces (a log job the queue started, a
    // halt that ended): a snapshot is sent only when it differs from the one sent last.
    for (auto &[key, u] : m_units) {
        // File entries are diffed only for copying sessions; the others publish through their own
        // signals.
        if (u->session->isCopying())
            publishFileChanges(*u);
        publishDvr(*u);
    }
    publishTransfers();
}

void BackupEngine::onDiskTick()
{
    const auto &disks = m_disks->disks();
    if (disks.empty())
        return;
    // Reads one disk per tick in turn; the modulo keeps the index valid when the list has shrunk:
    // with 3 disks and m_nextDisk at 3, the next read is disk 0.
    m_nextDisk %= disks.size();
    const QChar letter = disks[m_nextDisk++].letter;
    m_disks->readSpace(letter);
    publishDisks();
}

} // namespace kestrel::engine
