// The copy side of a DVR session: choosing the next recording, starting its local file and the
// worker, the end of a copy, stopping, progress and the age deletion.
#include "backup/session/DvrSession.h"

#include "backup/DiskTable.h"
#include "core/Clock.h"
#include "core/SizeText.h"
#include "directory/SettingWords.h"
#include "lang/StringTable.h"
#include "logs/ProgramLog.h"

namespace kestrel::backup {

namespace words = directory::words;

namespace {
constexpr int TextNoDisk = 20116, TextNoSpace = 20130, TextBackupOk = 20158, TextBackupAbort = 20159,
              TextBackupStart = 20160, TextFileError = 20161, TextClosedByDvr = 20239, TextBackupFileError = 20240,
              TextDisconnected = 20002;
}

QString DvrSession::runningPath() const
{
    std::lock_guard lock(m_runningMutex);
    return m_runningPath;
}

void DvrSession::StartNextCopy()
{
    if (m_copyRunning || !m_loggedIn)
        return;
    if (!m_catalogueReady) {
        m_copyWaitsForCatalogue = true; // the load's end comes back here
        return;
    }
    m_catalogue.markResumable(m_files, [this](const QString &path) {
        const BackupDisk *disk = m_services.disks.diskOfPath(path);
        return !disk || disk->present;
    });
    m_current = -1;
    if (!m_waitingForPlayer.isEmpty()) {
        // The player image may have been installed since: then those files are copied again.
        QString why;
        if (m_services.playerImage && !m_services.playerImage(&why).isEmpty())
            m_waitingForPlayer.clear();
    }
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        BackupFileEntry &e = m_files[i];
        if (!e.checked && !e.selected)
            continue;
        if (m_waitingForPlayer.contains(e.name))
            continue; // failed once already (logged); the DVR's other files go on
        if (m_catalogue.alreadyCopied(e)) {
            e.checked = e.selected = false;
            continue;
        }
        if (e.state == BackupFileEntry::Recording) {
            e.checked = e.selected = false;
            return; // later files wait for the next call
        }
        if (m_letters.isEmpty()) {
            Q_EMIT message(m_key, TextNoDisk, m_key);
            return;
        }
        if (!m_client.openFile(e.nameBytes))
            return;
        m_current = static_cast<int>(i);
        m_progress.begin(m_services.clock.now().toSecsSinceEpoch(), e.size, e.copied);
        return;
    }
}

void DvrSession::onFileOpen()
{
    if (m_current < 0 || m_current >= static_cast<int>(m_files.size()) || m_copyRunning)
        return;
    BackupFileEntry &e = m_files[static_cast<std::size_t>(m_current)];
    CopyStart::Request request{{m_name, m_address, m_mac6}, m_letters, m_backup, runningPath()};
    const CopyStart::Result r = m_copyStart.prepare(e, request);
    switch (r.outcome) {
    case CopyStart::Result::NoDisk:
        m_halted = true;
        m_current = -1;
        m_client.closeTransfer();
        Q_EMIT message(m_key, TextNoDisk, r.needed);
        return;
    case CopyStart::Result::Refused:
        // This recording cannot become a local file: leave it, so it does not block the others.
        e.checked = e.selected = false;
        [[fallthrough]];
    case CopyStart::Result::FileError:
        m_current = -1;
        m_client.closeTransfer();
        return;
    case CopyStart::Result::NoPlayer:
        // Every attempt would fail the same way until a player image is there: pass this file over
        // (its mark stays) and go on with the next one, which may be a copy to resume.
        m_waitingForPlayer.insert(e.name);
        m_current = -1;
        m_client.closeTransfer();
        StartNextCopy();
        return;
    case CopyStart::Result::Ready:
        break;
    }
    m_catalogueIndex = r.catalogueIndex;
    m_needed = r.needed;
    {
        std::lock_guard lock(m_runningMutex);
        m_runningPath = r.path;
    }
    BackupTransfer::Setup setup;
    setup.fd = r.fd;
    setup.dvrOffset = e.copied;
    setup.localPosition = e.localSize;
    setup.total = r.needed;
    setup.headerSize = r.headerSize;
    setup.blockSize = m_blockSize;
    setup.noData = m_services.intervals.copyNoData;
    setup.checkpoint = m_services.intervals.copyCheckpoint;
    setup.limits = {m_rateLimit, m_services.sharedLimit};
    m_transfer = std::make_unique<BackupTransfer>(setup);
    const std::uint64_t id = ++m_transferId;
    connect(m_transfer.get(), &BackupTransfer::blockWanted, this, [this, id](qint64 offset, int length) {
        if (id != m_transferId || !m_transfer)
            return;
        if (!m_client.readBlock(static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(length)))
            m_transfer->stop();
    });
    connect(m_transfer.get(), &BackupTransfer::checkpoint, this, [this, id](qint64 bytes) {
        if (id == m_transferId && m_copyRunning && m_current >= 0 && m_current < static_cast<int>(m_files.size()))
            m_catalogue.recordProgress(m_files[static_cast<std::size_t>(m_current)], bytes);
    });
    connect(m_transfer.get(), &BackupTransfer::dvrError, this, &DvrSession::onDvrError);
    connect(m_transfer.get(), &BackupTransfer::finished, this,
            [this, id](int code, qint64 bytes, const QString &sha) { onTransferFinished(id, code, bytes, sha); });
    // From here on a crash leaves a row to resume from: the file, and the bytes known on disk.
    m_catalogue.recordProgress(e, e.copied);
    m_copyRunning = true;
    e.state = BackupFileEntry::Copying;
    writeLog(TextBackupStart, logs::logtype::backupStarted(), r.path);
    Q_EMIT copyingChanged(m_key, true);
    m_progressTimer.start();
    m_transfer->start();
}

void DvrSession::onDvrError(int code)
{
    if (code == -1) {
        m_refreshAfterCopy = false;
        return;
    }
    writeLog(TextFileError, logs::logtype::copyStoppedByDvr(),
        QStringLiteral("%1 - %2").arg(runningPath(),
            m_services.texts.text(code == dvr::detail::CloseRefused ? TextClosedByDvr : TextBackupFileError)));
    m_refreshAfterCopy = true;
}

void DvrSession::onTransferFinished(std::uint64_t id, int code, qint64 dvrBytes, const QString &sha)
{
    if (id != m_transferId || !m_copyRunning)
        return;
    m_copyRunning = false;
    m_progressTimer.stop();
    std::unique_ptr<BackupTransfer> done = std::move(m_transfer);
    QString path;
    if (m_current >= 0 && m_current < static_cast<int>(m_files.size())) {
        BackupFileEntry &e = m_files[static_cast<std::size_t>(m_current)];
        path = e.localPath;
        m_catalogue.recordCopyEnd(e, m_catalogueIndex, code != BackupTransfer::Completed, dvrBytes, sha);
        e.state = code == BackupTransfer::Completed ? BackupFileEntry::Copied : BackupFileEntry::Stopped;
        e.copied = dvrBytes;
        e.localSize = dvrBytes + e.headerSize;
        e.percent = 0;
    }
    {
        std::lock_guard lock(m_runningMutex);
        m_runningPath.clear();
    }
    m_client.closeTransfer();
    Q_EMIT copyingChanged(m_key, false);
    m_catalogue.applySizeLimit();
    const bool completed = code == BackupTransfer::Completed;
    // "Backup Abort" of the operator's Stop is what was asked for: a normal entry, not an error.
    writeLog(completed ? TextBackupOk : TextBackupAbort, logs::logtype::backupEnded(completed || m_stopByOperator),
        path);
    Q_EMIT copyEnded(m_key, code, dvrBytes);
    if (done)
        done->stopAndWait(); // the worker has emitted its end; let its thread finish
    if (code == BackupTransfer::NoData && m_loggedIn) {
        // The DVR keeps its connection open but has stopped answering: a connection that carries
        // nothing is as good as lost. Log out as after a loss; the reconnection resumes the file
        // and the DVR's other files follow, instead of waiting for the next list refresh.
        m_current = -1;
        m_refreshAfterCopy = false;
        m_lastError = m_services.texts.text(TextDisconnected);
        Q_EMIT sessionEnded(m_key);
        Logout();
        return;
    }
    if (code != BackupTransfer::Completed) {
        m_current = -1;
    } else if (words::automaticBackup(m_backup)) {
        SelectAutomatic();
    } else {
        StartNextCopy();
    }
    if (m_refreshAfterCopy) {
        m_refreshAfterCopy = false;
        RefreshFileList();
    }
}

void DvrSession::StopCopy(bool byOperator)
{
    if (!m_transfer)
        return;
    // Ends now, recorded as stopped with the bytes copied so far; a queued end that still
    // arrives belongs to an old transfer id and is ignored.
    const std::uint64_t id = m_transferId;
    m_transfer->stopAndWait();
    const std::int64_t bytes = m_transfer->durableOffset();
    m_stopByOperator = byOperator;
    onTransferFinished(id, BackupTransfer::Stopped, bytes, {});
    m_stopByOperator = false;
    ++m_transferId;
}

void DvrSession::onProgressTick()
{
    if (!m_copyRunning || !m_transfer)
        return;
    m_progress.sample(m_services.clock.tickCount(), m_services.clock.now().toSecsSinceEpoch(), m_transfer->dvrOffset());
    if (m_current >= 0 && m_current < static_cast<int>(m_files.size())) {
        m_files[static_cast<std::size_t>(m_current)].percent = m_transfer->percent();
        m_files[static_cast<std::size_t>(m_current)].state = BackupFileEntry::Copying;
    }
}

void DvrSession::startAgeDeletion()
{
    QStringList roots;
    for (const BackupDisk &disk : m_services.disks.disks())
        roots << disk.root;
    AgeDeletion::Settings s { { m_name, m_address, m_mac6 }, m_backup, m_dvrTime, roots };
    m_ageDeletion.start(s, [this] { return runningPath(); });
}

void DvrSession::clearHalt()
{
    m_halted = false;
}

QString DvrSession::messageText(int textId, qint64 value) const
{
    const QString text = m_services.texts.text(textId);
    if (textId == TextNoSpace)
        return QStringLiteral("%1\r\n\r\n%2").arg(text, core::sizeText(value).trimmed());
    return QStringLiteral("'%1' \r\n%2").arg(m_name, text);
}

void DvrSession::diskGone(const QString &root)
{
    if (m_copyRunning && runningPath().startsWith(root))
        StopCopy();
}

} // namespace kestrel::backup
