#pragma once

#include "jet/JetError.h"
#include "store/Records.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace kestrel::core {
struct Settings;
}
namespace kestrel::lang {
class StringTable;
}
namespace kestrel::store {
class DatabaseFiles;
}

namespace kestrel::logs {

class ProgramLog;

/// The programs whose DVR log databases can be imported.
enum class LogImportSource {
    Marrow, ///< the sibling program: SYSTEM_LOG and EVENT_LOG laid out as our own
    OldKestrel, ///< the earlier generation: CODE, VALUE, LOG_TIME, LOG_MSEC, DATA
};

/// The DVR whose log database is replaced, as the program log names it.
struct LogImportDvr
{
    QString name;
    QString address;
    QString mac6;
};

/// What the import needs from the DVR's log jobs. Both run on the caller's thread.
struct LogImportJobs
{
    /// Before the log database is replaced: the running download and both store jobs end and the
    /// DVR's queued log requests are dropped.
    std::function<void()> end;
    /// Afterwards: for a logged-in DVR with automatic log backup, queue its system-log and then
    /// its event-log backup, so the download fetches what the DVR holds beyond the imported rows.
    std::function<void()> queue;
};

/// The outcome of a check or a run.
struct LogImportResult
{
    jet::JetError error = jet::JetError::None; ///< the source was refused: nothing changed
    QString message; ///< the operator's error text ("Database open error!\r\n\r\n<path>") or empty
    QString caption; ///< the caption of the error box and the program-log description
    QString writeError; ///< the new log database could not be written: the old one stays
    std::int64_t systemRows = 0; ///< rows of the source's SYSTEM_LOG
    std::int64_t eventRows = 0; ///< rows of the source's EVENT_LOG
    std::int64_t copied = 0; ///< rows written to the new log database
    bool stopped = false; ///< cancelled; what was written replaced the old log database
    bool ok() const { return error == jet::JetError::None && writeError.isEmpty(); }
};

/// Converts a DVR log database of another program into the DVR's own log database <MAC6>.MDB.
///
/// The import replaces what the DVR's log database held. It never copies the other program's
/// file: our log databases are SQLCipher files. The rows are converted into a new log database
/// written beside the old one (<MAC6>.MDB.import) and moved over it in one rename when the
/// source is read, or when the run is cancelled (rows written so far are kept, as the operator
/// expects from Cancel). A source that is refused changes nothing; a new file that cannot be
/// written is dropped and the old log database stays.
///
/// Order: system rows before event rows; each table in time order (Marrow: LOG_DATE, LOG_TIME,
/// MSEC; old KestrelPRO: LOG_TIME, LOG_MSEC), rows of the same time in stored order.
///
/// run() is synchronous and may be called on a worker thread: it opens its own connections,
/// reads `running` after each row and reports through `progress` on the calling thread. The jobs'
/// hooks are called on that thread too: a caller on a worker thread passes hooks that hand the
/// work to the engine thread and wait for it.
class LogImport
{
public:
    /// Called with the rows written so far and the rows of both source tables.
    using Progress = std::function<void(std::int64_t copied, std::int64_t total)>;

    LogImport(const store::DatabaseFiles &files, const core::Settings &settings, const lang::StringTable &texts);

    /// Opens the source with its password and counts the rows of both tables; changes nothing.
    LogImportResult check(LogImportSource source, const QString &path) const;

    /// The whole import: check, end the jobs, convert, replace, queue the jobs again, and one
    /// program-log entry (when `log` is given) for an import that replaced the log database.
    LogImportResult run(LogImportSource source, const QString &path, const LogImportDvr &dvr,
        const LogImportJobs &jobs = {}, const ProgramLog *log = nullptr, const std::atomic<bool> *running = nullptr,
        const Progress &progress = {}) const;

    /// The progress bar's position: copied × 100 / total, whole percent; 100 when there is nothing
    /// to copy.
    static int percent(std::int64_t copied, std::int64_t total);

    /// The database password of the source kind (from the site settings).
    QString passwordOf(LogImportSource source) const;
    /// Texts of the file dialog ("%s.MDB" / "%s_LOG.MDB" with the MAC6) and the error box.
    static QString proposedFileName(LogImportSource source, const QString &mac6);
    QString fileFilter(LogImportSource source) const;
    QString caption(LogImportSource source) const;

    /// Reads and converts both tables of a source, each in time order; None, or why it was refused.
    static jet::JetError readSource(LogImportSource source, const QString &path, const QString &password,
        std::vector<store::DvrLogRow> *system, std::vector<store::DvrLogRow> *event);

    /// The row conversions, for tests and benchmarks.
    static store::DvrLogRow fromOldRow(
        std::uint32_t code, std::uint32_t value, double logTime, std::uint32_t msec, const QString &data);
    /// DATA holds 46 characters: longer texts keep their first 46 (a surrogate pair is never split).
    static QString fittedData(const QString &text);

    /// The new log database at `path` opened for the bulk load: its journal kept in memory and no
    /// waiting for the disk, since the file is not in use until it is moved into place (a crash
    /// leaves a work file the next import removes).
    static store::Database openWorkFile(const QString &path, const QString &password, store::Status *status);
    /// Ends the bulk load: back to the log databases' WAL journal, closed, and flushed to the disk
    /// before it may replace the DVR's log database.
    static store::Status finishWorkFile(store::Database &db);

    /// Writes rows to the table of `kind` of an open log database in batches, stopping when
    /// `running` is cleared; the rows written. The store side of run(), public for the benchmark.
    static std::int64_t writeRows(const store::Database &db, const store::TableSchema &table,
        const std::vector<store::DvrLogRow> &rows, const std::atomic<bool> *running,
        const std::function<void(std::int64_t)> &written, QString *error);

private:
    const store::DatabaseFiles &m_files;
    const core::Settings &m_settings;
    const lang::StringTable &m_texts;
};

} // namespace kestrel::logs
