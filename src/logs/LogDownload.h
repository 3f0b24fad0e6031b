#pragma once

#include "core/EngineIntervals.h"
#include "dvr/DvrEvent.h"
#include "dvr/LogPaging.h"
#include "dvr/protocol/DvrLogEntry.h"

#include <QFile>
#include <QObject>
#include <QTimer>

#include <cstdint>

namespace kestrel::store {
class DatabaseFiles;
}

namespace kestrel::logs {

class LogBackupTarget;

/// One running download of a DVR log: asks the DVR for its pages from the newest
/// backwards and appends every entry, newest first, to the download file until it meets the
/// newest entry already stored or the oldest page.
///
/// Lives on the engine thread beside the DVR client whose events it reads. The watchdog is a
/// timer on the same thread: `logWatchdog` without a page, 21 times in a row, interrupts the
/// download. The outcome is reported once, by ended(), never from inside start(); the owner
/// connects it queued and destroys the object when it arrives.
class LogDownload final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogDownload)

public:
    enum class End {
        Complete, ///< the entries newer than the stored ones are in the file: store them
        Failed, ///< the file could not be written, or the DVR sent nonsense: nothing is stored
        Interrupted, ///< no answer, or the request could not be sent: try again later
        Refused, ///< the DVR refused a log request
    };
    Q_ENUM(End)

    /// The watchdog's limit: this many waits in a row without a page interrupt the download.
    static constexpr int TimeoutLimit = 20;

    /// Creates the download file and reads the newest stored entry. `id` comes back in ended().
    LogDownload(std::uint64_t id, LogBackupTarget &target, dvr::LogKind kind, const store::DatabaseFiles &files,
        const core::EngineIntervals &intervals, QObject *parent = nullptr);
    ~LogDownload() override;

    /// Sends the first request on the next turn of the event loop and starts the watchdog.
    void start();

    dvr::LogKind kind() const { return m_kind; }
    std::uint64_t id() const { return m_id; }
    QString filePath() const { return m_file.fileName(); }
    /// Entries gathered before they are written to the file: one write of 64 KB rather than one
    /// per page.
    static constexpr qsizetype WriteEntries = 1024;

    /// Entries appended to the file so far.
    std::int64_t entriesWritten() const { return m_written; }
    int pagesReceived() const { return m_pages; }
    const dvr::protocol::DvrLogEntry &newestStoredEntry() const { return m_newest; }

Q_SIGNALS:
    void ended(std::uint64_t id, kestrel::dvr::LogKind kind, kestrel::logs::LogDownload::End end);
    /// Entries are in the file and flushed: it holds `entries` whole entries now (a store that
    /// follows the download reads up to there). Written a run of pages at a time
    /// (WriteEntries), and at the end.
    void appended(qint64 entries);

private:
    bool request(dvr::LogMode mode);
    void sendFirst();
    void onEvent(const dvr::DvrEvent &event);
    void onPage(const dvr::DvrEvent &event);
    void onWatchdog();
    void finish(End end);
    /// Writes and flushes the gathered entries and says so (appended); false when that fails.
    bool writePending();

    const std::uint64_t m_id;
    LogBackupTarget &m_target;
    const dvr::LogKind m_kind;
    QFile m_file;
    bool m_fileReady = false;
    bool m_running = false;
    dvr::protocol::DvrLogEntry m_newest;
    QTimer m_watchdog;
    int m_timeouts = 0;
    int m_pages = 0;
    std::int64_t m_written = 0;
    QByteArray m_pending; ///< entries of the pages since the last write
    std::int64_t m_skipped = 0;
};

} // namespace kestrel::logs
