#include "backup/session/DvrSession.h"

#include "backup/DiskTable.h"
#include "core/SizeText.h"
#include "directory/DvrDirectory.h"
#include "directory/PeriodList.h"
#include "core/Clock.h"
#include "directory/SettingWords.h"
#include "lang/StringTable.h"
#include "logs/ProgramLog.h"
#include "store/DatabaseFiles.h"
#include "store/Table.h"

#include <QFutureWatcher>
#include <QHostAddress>
#include <QtConcurrent/QtConcurrentRun>

namespace kestrel::backup {

namespace words = directory::words;

namespace {

// Texts of the program log and of the connection errors.
constexpr int TextLogin = 20156, TextLogout = 20157, TextConflict = 20162, TextMacChanged = 20163,
              TextFileList = 20166, TextFiles = 20010;
// A refused file list: the operator's message by the refusal's detail.
constexpr int TextListFailed = 32002, TextIndexFailed = 32003, TextPlaybackNotAuthorized = 32005;
constexpr std::int64_t FileIndexRefused = 7; ///< (FileList, 0) detail: the DVR refused its file index

int errorTextId(std::int64_t detail)
{
    switch (detail) {
    case dvr::detail::ConnectFailed: return 20005;
    case dvr::detail::Disconnected: return 20002;
    case dvr::detail::NotAuthorized: return 20003;
    case dvr::detail::TooManyUsers: return 20006;
    case dvr::detail::WrongPassword: return 20004;
    default: return 0;
    }
}

std::uint32_t defaultResolve(const QString &text)
{
    bool ok = false;
    const std::uint32_t v = QHostAddress(text).toIPv4Address(&ok);
    return ok ? v : 0;
}

} // namespace

DvrSession::DvrSession(int key, Services services, QObject *parent)
    : QObject(parent)
    , m_key(key)
    , m_services(std::move(services))
    , m_client(key, m_services.intervals)
    , m_catalogue(m_services.files, m_services.clock, QString())
    , m_space(m_services.disks, m_services.log, m_services.texts)
    , m_copyStart(m_space, m_catalogue, m_services.log, m_services.texts, m_services.playerImage)
    , m_ageDeletion(m_catalogue, m_services.log, m_services.texts, m_services.clock, m_services.jobs)
{
    if (!m_services.resolve)
        m_services.resolve = &defaultResolve;
    connect(&m_client, &dvr::DvrClient::dvrEvent, this, &DvrSession::onEvent);
    m_catalogueThread.setMaxThreadCount(1);

    const auto every = [this](QTimer &t, std::chrono::milliseconds interval, auto slot) {
        t.setInterval(interval);
        connect(&t, &QTimer::timeout, this, slot);
    };
    every(m_statusTimer, m_services.intervals.statusPoll, [this] { m_client.requestStatus(); });
    every(m_loginRefreshTimer, m_services.intervals.loginRefresh, [this] { m_client.refreshLoginInfo(); });
    every(m_listTimer, m_services.intervals.listRefresh, [this] {
        if (!m_halted)
            RefreshFileList();
    });
    // The age rule runs one interval after the first login and then every day while the session
    // exists, logged in or not: it works on the local copies and needs no connection.
    every(m_ageTimer, m_services.intervals.ageDeletion, [this] {
        m_ageTimer.setInterval(m_services.intervals.ageDeletionRepeat);
        startAgeDeletion();
    });
    connect(&m_ageDeletion, &AgeDeletion::finished, this,
        [this](int deleted, const QList<QDate> &days) { Q_EMIT ageDeletionEnded(m_key, deleted, days); });
    every(m_reconnectTimer, m_services.intervals.reconnect, [this] { login(false); });
    every(m_progressTimer, m_services.intervals.copyProgress, [this] { onProgressTick(); });
}

DvrSession::~DvrSession()
{
    // The running copy is recorded as stopped with the bytes copied so far.
    StopCopy();
    m_ageDeletion.stop();
    // A load still running reads into m_catalogue; one still queued in the shared pool never starts.
    m_catalogueFuture.cancel();
    m_catalogueFuture.waitForFinished();
    m_catalogueThread.waitForDone();
    m_loginWrites.wait();
    m_client.disconnectFromDvr();
}

std::int64_t DvrSession::rateLimit() const
{
    return RateLimit::tighter(m_rateLimit->rate(), m_services.sharedLimit ? m_services.sharedLimit->rate() : 0);
}

bool DvrSession::readRecord()
{
    directory::DvrDirectory dir(m_services.files, directory::DvrDirectory::Target::Live, m_services.texts);
    const std::optional<store::DvrRow> r = dir.read(m_key);
    if (!r)
        return false;
    m_name = r->name;
    m_group = r->group;
    m_address = r->ip;
    m_port = static_cast<std::uint16_t>(r->port > 0 && r->port < 65536 ? r->port : 2710);
    m_user = r->user.toLatin1();
    m_password = r->pwd.toLatin1();
    m_backup = words::bits(r->backup);
    m_waitingForPlayer.clear(); // a changed "File Type" or player: each such file is tried once more
    m_config = words::bits(r->config);
    m_dvrTime = r->time;
    m_letters = r->manager;
    m_blockSize = words::blockSizeBytes(words::blockSizeIndex(m_config));
    m_rateLimit->setRate(r->rate);
    if (m_mac6.isEmpty() && store::schema::isMac6(r->mac) && r->mac != QLatin1String("000000")) {
        m_mac6 = r->mac.toUpper();
        m_catalogue.setMac6(m_mac6);
    }
    return true;
}

void DvrSession::writeLog(int textId, const QString &type, const QString &remark)
{
    logs::ProgramLogEntry e;
    e.type = type;
    e.dvrName = m_name;
    e.dvrAddress = m_address;
    e.dvrMac = m_mac6;
    e.description = m_services.texts.text(textId);
    e.remark = remark;
    m_services.log.WriteProgramLog(e);
}

void DvrSession::login(bool automatic)
{
    if (m_connecting)
        return;
    if (!readRecord())
        return;
    if (automatic && !words::autoLogin(m_config))
        return;
    m_connecting = true;
    Q_EMIT connectingStarted(m_key);
    m_listPending = false;
    m_halted = false;
    m_client.disconnectFromDvr();
    m_files.clear();
    // A host or dynamic-DNS name can take seconds to resolve: never on the engine thread. The
    // task holds copies of what it needs, so the session need not wait for it; an answer that
    // comes after a logout or a newer attempt is dropped.
    const std::uint64_t attempt = ++m_loginAttempt;
    auto *watcher = new QFutureWatcher<std::uint32_t>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, attempt] {
        watcher->deleteLater();
        if (attempt == m_loginAttempt && m_connecting)
            connectTo(watcher->result());
    });
    watcher->setFuture(
        QtConcurrent::run(m_services.resolvers ? m_services.resolvers : QThreadPool::globalInstance(),
                          [resolve = m_services.resolve, text = m_address] { return resolve(text); }));
}

void DvrSession::connectTo(std::uint32_t address)
{
    if (address == 0 || address == 0xFFFFFFFFu || !m_client.connectTo(address, m_port, m_user, m_password)) {
        m_connecting = false;
        m_lastError = m_services.texts.text(errorTextId(dvr::detail::ConnectFailed));
        Q_EMIT loginResult(m_key, false, int(dvr::detail::ConnectFailed));
        if (!m_loggedOutByUser && !m_reconnectTimer.isActive()) {
            m_reconnectArmed = true;
            m_reconnectTimer.start();
        }
    }
}

void DvrSession::logoutByUser()
{
    m_loggedOutByUser = true;
    m_reconnectTimer.stop();
    m_reconnectArmed = false;
    StopCopy();
    // A session that lost its DVR and waits to reconnect has logged out already.
    if (m_loggedIn || m_connecting)
        Logout();
    else
        ++m_loginAttempt; // nothing to log out; only a resolution still under way is dropped
}

void DvrSession::Logout()
{
    m_statusTimer.stop();
    m_loginRefreshTimer.stop();
    m_listTimer.stop();
    m_listPending = false;
    const bool was = m_loggedIn;
    m_loggedIn = false;
    m_connecting = false;
    ++m_loginAttempt; // a resolution still under way is dropped
    // Our own disconnect is not an error of the DVR's: the entry carries the error that led here.
    const QString error = m_lastError;
    m_client.disconnectFromDvr();
    if (!m_loggedOutByUser && !m_reconnectArmed) {
        m_reconnectArmed = true;
        m_reconnectTimer.start();
    }
    writeLog(TextLogout, logs::logtype::dvrLogout(!error.isEmpty()), error);
    if (was)
        Q_EMIT loggedOut(m_key);
}

void DvrSession::onEvent(const dvr::DvrEvent &event)
{
    using dvr::EventClass;
    switch (event.eventClass) {
    case EventClass::Session:
        if (event.code == dvr::code::None && event.detail == dvr::detail::Disconnected && m_loggedIn) {
            m_lastError = m_services.texts.text(errorTextId(event.detail));
            Q_EMIT sessionEnded(m_key);
            StopCopy();
            Logout();
        }
        break;
    case EventClass::Connection:
        if (event.code == dvr::code::None) {
            m_connecting = false;
            m_lastError = m_services.texts.text(errorTextId(event.detail));
            Q_EMIT loginResult(m_key, false, int(event.detail));
            if (m_loggedIn) {
                // The connection was lost while logged in: the copy stops where its bytes are on
                // the disk, and the logout arms the reconnection that resumes it.
                StopCopy();
                Logout();
                break;
            }
            // A DVR that cannot be reached (or is busy) is tried again; a refused login is not.
            if ((event.detail == dvr::detail::ConnectFailed || event.detail == dvr::detail::Disconnected
                 || event.detail == dvr::detail::TooManyUsers)
                && !m_loggedOutByUser && !m_reconnectTimer.isActive()) {
                m_reconnectArmed = true;
                m_reconnectTimer.start();
            }
        } else if (event.code == dvr::code::LoggedIn) {
            m_connecting = false;
            const dvr::protocol::DvrLoginInfo *info = m_client.loginInfo();
            const QString mac = info ? info->mac6() : QString();
            if (m_services.macConflict) {
                if (const std::optional<QString> other = m_services.macConflict(m_key, mac)) {
                    writeLog(TextConflict, logs::logtype::macConflict(), QStringLiteral("%1, %2").arg(*other, m_name));
                    m_lastError = m_services.texts.text(errorTextId(dvr::detail::WrongPassword));
                    // The login counts as failed: give the DVR its user slot back at once.
                    m_client.disconnectFromDvr();
                    Q_EMIT loginResult(m_key, false, int(dvr::detail::WrongPassword));
                    return;
                }
            }
            m_loggedIn = true;
            completeLogin();
            Q_EMIT loginResult(m_key, true, 0);
        }
        break;
    case EventClass::FileList:
        if (event.code == dvr::code::None) {
            m_listPending = false;
            const int text = event.detail == dvr::detail::NoFiles ? TextListFailed
                : event.detail == FileIndexRefused                ? TextIndexFailed
                : event.detail == dvr::detail::NotAuthorized      ? TextPlaybackNotAuthorized
                                                                  : 0;
            if (text)
                Q_EMIT message(m_key, text, m_key);
        } else if (event.code == dvr::code::ListComplete) {
            onFileList();
        }
        break;
    case EventClass::Transfer:
        if (event.code == dvr::code::None) {
            if (m_copyRunning && m_transfer)
                m_transfer->stop(int(event.detail));
            else
                m_current = -1; // the open was refused: no copy; the next refresh tries again
        } else if (event.code == dvr::code::FileOpen) {
            onFileOpen();
        } else if (event.code == dvr::code::DataArrived) {
            if (m_copyRunning && m_transfer)
                m_transfer->deliver(event.offset, event.data);
        }
        break;
    default:
        break;
    }
}

void DvrSession::completeLogin()
{
    m_reconnectTimer.stop();
    m_reconnectArmed = false;
    m_loggedOutByUser = false;
    m_lastError.clear();
    const QString mac = m_client.loginInfo() ? m_client.loginInfo()->mac6() : QString();
    if (!m_mac6.isEmpty() && m_mac6 != mac)
        writeLog(TextMacChanged, logs::logtype::macChanged(), QStringLiteral("%1, %2").arg(m_mac6, mac));
    if (m_mac6 != mac) {
        m_mac6 = mac;
        m_catalogue.setMac6(mac);
    }
    // The catalogue's table and MAC_TABLE row, and the DVR's MAC kept in its record: writes with a
    // disk sync each, so on the owner's job pool when there is one (a thousand DVRs log in at once
    // at start-up; the engine thread serves them all). The catalogue load makes the table itself
    // when it gets there first. The task holds copies only: it may outlive this login.
    const auto writes = [&files = m_services.files, key = m_key, mac] {
        files.prepareFileCatalogue(mac);
        if (store::Database db = files.openDvr(); db.isOpen()) {
            auto rows = store::selectRows<store::DvrRow>(
                db, store::DvrRow::schema(),
                {QStringLiteral("\"INDEX\" = ?"), {store::SqlValue(std::int64_t(key))}, {}});
            if (!rows.empty() && rows.front().row.mac != mac) {
                rows.front().row.mac = mac;
                store::writeRow(db, store::DvrRow::schema(), rows.front().rowid, rows.front().row);
            }
        }
    };
    if (m_services.jobs)
        m_loginWrites.start(m_services.jobs, writes);
    else
        writes();
    m_catalogueReady = false;
    m_catalogueLoading = false;
    loadCatalogue();
    m_statusTimer.start();
    m_loginRefreshTimer.start();
    m_listTimer.start();
    if (!m_ageTimer.isActive()) // a DVR that logs in again keeps its daily run where it was
        m_ageTimer.start();
    RefreshFileList();
    if (!m_client.requestInfo(0))
        m_client.requestStatus();
    writeLog(TextLogin, logs::logtype::dvrLogin());
}

void DvrSession::loadCatalogue()
{
    if (m_catalogueReady || m_catalogueLoading)
        return;
    if (m_mac6.isEmpty())
        readRecord(); // a DVR that has not logged in yet: the MAC6 its record keeps, if any
    if (m_mac6.isEmpty())
        return;
    // Half a million rows take about a second to read: on the catalogue pool, so that the
    // engine thread goes on serving every other DVR. The file list is asked for meanwhile; the
    // choice of a file to copy waits for the catalogue.
    m_catalogueLoading = true;
    const std::uint64_t load = ++m_catalogueLoad;
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, load] {
        watcher->deleteLater();
        if (load != m_catalogueLoad)
            return;
        m_catalogueLoading = false;
        m_catalogueReady = true;
        m_catalogue.showCopyStates(m_files);
        Q_EMIT catalogueLoaded(m_key);
        if (std::exchange(m_copyWaitsForCatalogue, false))
            StartNextCopy();
    });
    m_catalogueFuture = QtConcurrent::run(m_services.catalogues ? m_services.catalogues : &m_catalogueThread,
                                          [catalogue = &m_catalogue, mutex = &m_catalogueLoadMutex] {
                                              std::lock_guard lock(*mutex);
                                              catalogue->load();
                                          });
    watcher->setFuture(m_catalogueFuture);
}

void DvrSession::RefreshFileList()
{
    if (m_listPending || m_halted || m_copyRunning || !m_loggedIn)
        return;
    m_listPending = m_client.requestFileList();
}

void DvrSession::onFileList()
{
    m_listPending = false;
    m_files.clear();
    std::int64_t total = 0;
    if (const auto *list = m_client.fileList()) {
        m_files.reserve(static_cast<std::size_t>(list->size()));
        int i = 0;
        for (const dvr::protocol::DvrFileRecord &r : *list) {
            BackupFileEntry e;
            e.name = r.nameText();
            e.nameBytes = r.name;
            e.index = i++;
            e.begin = r.begin();
            e.end = r.end();
            e.state = r.isRecording() ? BackupFileEntry::Recording : BackupFileEntry::OnDvr;
            e.size = r.size;
            e.masks = r.masks;
            total += r.size;
            m_files.push_back(std::move(e));
        }
    }
    if (m_client.fileListExceededLimit()) // the list holds the first files only
        writeLog(TextFileList, logs::logtype::fileListCut(), QStringLiteral("the DVR announced %1 files; %2 were read")
                                                  .arg(m_client.fileListAnnounced()).arg(m_files.size()));
    if (m_catalogueReady) // otherwise when its load ends
        m_catalogue.showCopyStates(m_files);
    SelectAutomatic();
    Q_EMIT fileListRefreshed(m_key, int(m_files.size()));
    writeLog(TextFileList, logs::logtype::fileList(),
        QStringLiteral("%1 : %2 (%3)")
            .arg(m_services.texts.text(TextFiles))
            .arg(m_files.size())
            .arg(core::sizeText(total).trimmed()));
}

void DvrSession::SelectAutomatic()
{
    if (!words::automaticBackup(m_backup)) {
        StartNextCopy(); // marks the resumable copies first
        return;
    }
    const int days = directory::periodDays(words::rangeIndex(m_backup));
    QDateTime cutOff;
    if (days == -1)
        cutOff = QDateTime(m_dvrTime.date(), QTime(0, 0));
    else if (days > 0)
        cutOff = QDateTime(m_services.clock.now().addDays(-days).date(), QTime(0, 0));
    const int weekdays = words::weekdayMask(m_backup);
    const int kind = (int(m_backup >> 24)) & 0x0C;
    bool eventFlag = false;
    for (BackupFileEntry &e : m_files) {
        e.selected = !cutOff.isValid() || e.begin >= cutOff;
        if (e.selected && weekdays != 0)
            e.selected = (weekdays & (1 << (e.begin.date().dayOfWeek() % 7 + 1))) != 0;
        if (!e.selected)
            continue;
        // The last recorded camera decides whether this is an event recording.
        for (int j = 0; j < 16; ++j) {
            if (e.masks & (1u << j))
                eventFlag = (e.masks & (1u << (j + 16))) != 0;
        }
        if ((kind == 4 && !eventFlag) || (kind == 8 && eventFlag))
            e.selected = false;
    }
    StartNextCopy();
}

} // namespace kestrel::backup
