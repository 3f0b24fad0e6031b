/*
 * Converts another program's DVR log database into the DVR's own log database. run() first reads
 * and converts both source tables completely (readSource, readTable), each stably sorted by its
 * source time, and only then ends the DVR's log jobs. It then creates a work file at the import
 * path, opens it for a bulk load, writes system rows and then event rows in batched transactions
 * (writeRows, insertRow), restores the WAL journal and flushes the file, and lets DatabaseFiles
 * replace the DVR's log with it. check() only opens the source and counts rows. Progress is
 * reported only when the whole percentage changes.
 */
#include "logs/LogImport.h"

#include "core/Settings.h"
#include "jet/JetDatabase.h"
#include "lang/StringTable.h"
#include "logs/LogRowInserter.h"
#include "logs/ProgramLog.h"
#include "store/DatabaseFiles.h"
#include "store/Schema.h"
#include "store/Table.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <tuple>

namespace kestrel::logs {

namespace {

using jet::JetType;

constexpr int TextMarrowLog = 20227, TextOldLog = 20228, TextOpenError = 20235;
// The number of UTF-16 units fittedData keeps of a DATA text.
constexpr int DataWidth = 46;
/// An old-format log's DATA holds at most 63 characters and a terminator.
constexpr int OldDataWidth = 63;
/// Rows per transaction of the new log database.
constexpr int BatchRows = 8192;

/// A converted row and the source values it is ordered by.
struct SortedRow
{
    // The sort keys stay the raw source day counts, so rows whose date or time converts to an
    // invalid value still have a defined order; old rows leave time at 0, so only day and msec
    // decide.
    double day = 0; ///< Marrow: LOG_DATE; old: LOG_TIME
    double time = 0; ///< Marrow: LOG_TIME; old: unused
    std::int32_t msec = 0;
    store::DvrLogRow row;
};

/// The columns a source table must start with. Marrow: LEVEL, TYPE, VALUE, LOG_DATE, LOG_TIME,
/// MSEC, DATA; old KestrelPRO: CODE, VALUE, LOG_TIME, LOG_MSEC, DATA.
bool hasLayout(const jet::JetTable &t, LogImportSource source)
{
    // Only the types of the leading columns are compared, seven for Marrow and five for the old
    // format, so tables with extra trailing columns pass.
    return source == LogImportSource::Marrow
        ? t.startsWith({ JetType::Long, JetType::Long, JetType::Short, JetType::Date, JetType::Date, JetType::Short,
            JetType::Text })
        : t.startsWith({ JetType::Long, JetType::Long, JetType::Date, JetType::Long, JetType::Text });
}

/// Reads one table of the source, converted, in time order; false when it cannot be read.
bool readTable(const jet::JetDatabase &db, LogImportSource source, const QString &name,
    std::vector<store::DvrLogRow> *out, jet::JetError *error)
{
    // When the table cannot be opened, `error` keeps the reason db.table() set.
    jet::JetTable t = db.table(name, error);
    if (!t.isOpen())
        return false;
    const bool marrow = source == LogImportSource::Marrow;
    if (!hasLayout(t, source)) {
        *error = jet::JetError::Layout;
        return false;
    }
    // The rows the reader found, not the count the file claims: those are in memory already.
    std::vector<SortedRow> rows;
    rows.reserve(static_cast<size_t>(t.rowsRead()));
    while (t.next()) {
        SortedRow r;
        if (marrow) {
            r.day = t.number(3);
            r.time = t.number(4);
            // msec stays a full int for sorting; the stored row gets it narrowed to 16 bits.
            r.msec = t.integer(5);
            r.row.level = t.integer(0);
            r.row.type = t.integer(1);
            r.row.value = static_cast<std::int16_t>(t.integer(2));
            r.row.date = jet::JetDate::fromDays(r.day).date;
            const QTime time = jet::JetDate::fromDays(r.time).time;
            // Milliseconds are dropped from the time, since they are kept in msec; an invalid time
            // stays invalid and insertRow then passes no time text.
            r.row.time = time.isValid() ? QTime(time.hour(), time.minute(), time.second()) : QTime();
            r.row.msec = static_cast<std::int16_t>(r.msec);
            r.row.data = LogImport::fittedData(t.text(6));
        } else {
            r.day = t.number(2);
            r.msec = t.integer(3);
            r.row = LogImport::fromOldRow(static_cast<std::uint32_t>(t.integer(0)),
                static_cast<std::uint32_t>(t.integer(1)), r.day, static_cast<std::uint32_t>(r.msec), t.text(4));
        }
        rows.push_back(std::move(r));
    }
    // A reader that stopped before the end is reported as Damaged, so a table read only in part is
    // refused rather than imported short.
    if (!t.readAll()) {
        *error = jet::JetError::Damaged;
        return false;
    }
    // The sort is stable, so rows with equal day, time and msec keep the order they were stored
    // in.
    std::stable_sort(rows.begin(), rows.end(), [](const SortedRow &a, const SortedRow &b) {
        return std::tie(a.day, a.time, a.msec) < std::tie(b.day, b.time, b.msec);
    });
    out->reserve(rows.size());
    for (SortedRow &r : rows)
        out->push_back(std::move(r.row));
    return true;
}

/// An imported row as it is stored: its texts made on the stack.
bool insertRow(LogRowInserter &inserter, const store::DvrLogRow &r)
{
    // The buffers are filled only for valid values, and nullptr is passed instead of an unfilled
    // buffer; time-only stamps carry the fixed date 1899-12-30 so that only the clock part varies.
    char date[19], time[19];
    if (r.date.isValid())
        writeLogStamp(date, r.date.year(), r.date.month(), r.date.day(), 0, 0, 0);
    if (r.time.isValid())
        writeLogStamp(time, 1899, 12, 30, r.time.hour(), r.time.minute(), r.time.second());
    // `data` must outlive the insert call, since only its constData() pointer is passed.
    const QByteArray data = r.data.toUtf8();
    return inserter.insert(r.level, r.type, r.value, r.date.isValid() ? date : nullptr,
        r.time.isValid() ? time : nullptr, r.msec, data.constData(), static_cast<int>(data.size()));
}

} // namespace

LogImport::LogImport(const store::DatabaseFiles &files, const core::Settings &settings, const lang::StringTable &texts)
    : m_files(files)
    , m_settings(settings)
    , m_texts(texts)
{
}

QString LogImport::passwordOf(LogImportSource source) const
{
    return source == LogImportSource::Marrow ? m_settings.marrowPassword : m_settings.oldKestrelPassword;
}

QString LogImport::proposedFileName(LogImportSource source, const QString &mac6)
{
    return source == LogImportSource::Marrow ? QStringLiteral("%1.MDB").arg(mac6)
                                             : QStringLiteral("%1_LOG.MDB").arg(mac6);
}

QString LogImport::fileFilter(LogImportSource source) const
{
    return caption(source) + QStringLiteral("(*.MDB)|*.mdb|");
}

QString LogImport::caption(LogImportSource source) const
{
    return m_texts.text(source == LogImportSource::Marrow ? TextMarrowLog : TextOldLog);
}

int LogImport::percent(std::int64_t copied, std::int64_t total)
{
    // With nothing to copy the bar shows full; for example, 1234 of 5000 gives 123400 / 5000 = 24.
    if (total <= 0)
        return 100;
    return static_cast<int>(std::clamp<std::int64_t>(copied * 100 / total, 0, 100));
}

QString LogImport::fittedData(const QString &text)
{
    if (text.size() <= DataWidth)
        return text;
    qsizetype cut = DataWidth;
    // If unit 46 is the first half of a surrogate pair, 45 units are kept, so the pair is dropped
    // whole rather than split.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

store::DvrLogRow LogImport::fromOldRow(
    std::uint32_t code, std::uint32_t value, double logTime, std::uint32_t msec, const QString &data)
{
    store::DvrLogRow r;
    // The top nibble of the low 16 bits becomes the level at its bit position, and the low 12 bits
    // become the type; for example, code 0x2034 gives level 0x2000 and type 0x034. Bits above 16
    // are dropped.
    r.level = static_cast<std::int32_t>(code & 0xF000u);
    r.type = static_cast<std::int32_t>(code & 0x0FFFu);
    // Only the low 16 bits are kept; 0xFFFF becomes -1 as int16.
    r.value = static_cast<std::int16_t>(value & 0xFFFFu);
    const jet::JetDate when = jet::JetDate::fromDays(logTime);
    r.date = when.date;
    r.time = when.time.isValid() ? QTime(when.time.hour(), when.time.minute(), when.time.second()) : QTime();
    r.msec = static_cast<std::int16_t>(msec & 0xFFFFu);
    // The text is first capped at the old 63-character width, then cut to the DATA width.
    QString text = data.size() > OldDataWidth ? data.left(OldDataWidth) : data;
    r.data = fittedData(text);
    return r;
}

std::int64_t LogImport::writeRows(const store::Database &db, const store::TableSchema &table,
    const std::vector<store::DvrLogRow> &rows, const std::atomic<bool> *running,
    const std::function<void(std::int64_t)> &written, QString *error)
{
    std::int64_t done = 0;
    LogRowInserter inserter(db, table);
    if (!inserter.isValid()) {
        *error = QStringLiteral("cannot insert into %1: %2").arg(table.name, inserter.error());
        return 0;
    }
    auto it = rows.begin();
    // There is one transaction per batch of at most BatchRows rows; for example, 20000 rows go in
    // as 8192, 8192 and 3616. The flag is checked before each batch too.
    while (it != rows.end() && (!running || *running)) {
        store::Transaction tx(db);
        const auto end = it + std::min<std::ptrdiff_t>(BatchRows, rows.end() - it);
        std::int64_t batch = 0;
        // The flag is read after each row: Cancel stops after the row being written.
        for (; it != end && (!running || *running); ++it) {
            if (!insertRow(inserter, *it)) {
                *error = inserter.error();
                // The return value counts only committed batches; the rows of this batch are left
                // uncommitted.
                return done;
            }
            ++batch;
            if (written)
                written(done + batch);
        }
        // countHours runs inside the batch's transaction, so its work commits or fails together
        // with the rows.
        if (!inserter.countHours()) {
            *error = inserter.error();
            return done;
        }
        if (store::Status s = tx.commit(); !s) {
            *error = s.message();
            return done;
        }
        // A cancel that stops the inner loop early still commits and counts the rows already
        // written in that batch.
        done += batch;
    }
    return done;
}

store::Database LogImport::openWorkFile(const QString &path, const QString &password, store::Status *status)
{
    store::Database db = store::Database::open(path, password, status, store::Durability::Normal);
    if (!db.isOpen())
        return db;
    for (const char *pragma : { "PRAGMA journal_mode=MEMORY", "PRAGMA synchronous=OFF" }) {
        if (store::Status s = db.exec(QLatin1String(pragma)); !s) {
            if (status)
                *status = s;
            return {};
        }
    }
    return db;
}

store::Status LogImport::finishWorkFile(store::Database &db)
{
    const QString path = db.path();
    // The journal mode goes back to WAL before closing, so the file that is moved into place opens
    // like any other log database.
    if (store::Status s = db.exec(QStringLiteral("PRAGMA journal_mode=WAL")); !s)
        return s;
    db.close();
    // The flush uses a raw descriptor after close, so the file's contents are on disk before
    // replaceDvrLog moves it over the old log.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        if (fd >= 0)
            ::close(fd);
        return store::Status::failure(QStringLiteral("cannot flush %1 to the disk").arg(path));
    }
    ::close(fd);
    return {};
}

jet::JetError LogImport::readSource(LogImportSource source, const QString &path, const QString &password,
    std::vector<store::DvrLogRow> *system, std::vector<store::DvrLogRow> *event)
{
    jet::JetError error = jet::JetError::None;
    const jet::JetDatabase db = jet::JetDatabase::open(path, password, &error);
    if (!db.isOpen())
        return error;
    // The system table is read first; the event table is not read when it fails, so `error` holds
    // the first failure.
    if (!readTable(db, source, store::schema::SystemLog, system, &error)
        || !readTable(db, source, store::schema::EventLog, event, &error))
        return error;
    return jet::JetError::None;
}

LogImportResult LogImport::check(LogImportSource source, const QString &path) const
{
    LogImportResult result;
    result.caption = caption(source);
    jet::JetError error = jet::JetError::None;
    // Unlike run(), no rows are read here; the counts are those the tables report.
    const jet::JetDatabase db = jet::JetDatabase::open(path, passwordOf(source), &error);
    jet::JetTable system, event;
    if (db.isOpen())
        system = db.table(store::schema::SystemLog, &error);
    if (system.isOpen())
        event = db.table(store::schema::EventLog, &error);
    // The layout is checked only once both tables are open, so an open failure keeps its own
    // error.
    if (event.isOpen() && (!hasLayout(system, source) || !hasLayout(event, source)))
        error = jet::JetError::Layout;
    if (!event.isOpen() || error != jet::JetError::None) {
        result.error = error;
        result.message = m_texts.text(TextOpenError) + QStringLiteral("\r\n\r\n") + path;
        return result;
    }
    result.systemRows = system.rowCount();
    result.eventRows = event.rowCount();
    return result;
}

LogImportResult LogImport::run(LogImportSource source, const QString &path, const LogImportDvr &dvr,
    const LogImportJobs &jobs, const ProgramLog *log, const std::atomic<bool> *running, const Progress &progress) const
{
    LogImportResult result;
    result.caption = caption(source);
    // Returns a copy of the result, with the source error and the operator's message set.
    const auto refuse = [&](jet::JetError error) {
        result.error = error;
        result.message = m_texts.text(TextOpenError) + QStringLiteral("\r\n\r\n") + path;
        return result;
    };
    // An empty target means no valid MAC6; the run returns before the jobs are touched.
    const QString target = m_files.dvrLogImportPath(dvr.mac6);
    if (target.isEmpty()) {
        result.writeError = QStringLiteral("the DVR has no valid MAC6 yet");
        return result;
    }

    // The whole source is read before anything changes: a file that fails anywhere is refused.
    std::vector<store::DvrLogRow> systemRows, eventRows;
    // The source is read before jobs.end, so a refused source leaves the DVR's jobs running.
    if (const jet::JetError error = readSource(source, path, passwordOf(source), &systemRows, &eventRows);
        error != jet::JetError::None)
        return refuse(error);
    result.systemRows = static_cast<std::int64_t>(systemRows.size());
    result.eventRows = static_cast<std::int64_t>(eventRows.size());
    const std::int64_t total = result.systemRows + result.eventRows;

    if (jobs.end)
        jobs.end();

    // Starting at -1 makes report(0) always reach `progress` once.
    int shown = -1;
    const auto report = [&](std::int64_t copied) {
        const int p = percent(copied, total);
        if (progress && p != shown) {
            shown = p;
            progress(copied, total);
        }
    };
    report(0);

    if (store::Status s = m_files.createDvrLogAt(target); !s) {
        result.writeError = s.message();
    } else {
        store::Status open;
        store::Database db = openWorkFile(target, m_settings.logPassword, &open);
        if (!db.isOpen()) {
            result.writeError = open.message();
        } else {
            result.copied = writeRows(db, store::schema::systemLog(), systemRows, running, report, &result.writeError);
            // Event rows are skipped after a write error or a cancel; they are reported after the
            // system rows by offsetting by `base`.
            if (result.writeError.isEmpty() && (!running || *running)) {
                const std::int64_t base = result.copied;
                result.copied += writeRows(
                    db, store::schema::eventLog(), eventRows, running, [&](std::int64_t n) { report(base + n); },
                    &result.writeError);
            }
            // A short copy without an error counts as cancelled; what was written still replaces
            // the old log.
            result.stopped = result.copied < total && result.writeError.isEmpty();
            // The work file is finished even after a write error, but that earlier error is the
            // one kept.
            if (store::Status s = finishWorkFile(db); !s && result.writeError.isEmpty())
                result.writeError = s.message();
            db.close();
        }
        if (result.writeError.isEmpty()) {
            if (store::Status s = m_files.replaceDvrLog(dvr.mac6, target); !s)
                result.writeError = s.message();
        }
        // Any write error, including a failed replace, removes the work file and its journal side
        // files.
        if (!result.writeError.isEmpty()) {
            QFile::remove(target);
            for (const char *suffix : { "-wal", "-shm", "-journal" })
                QFile::remove(target + QLatin1String(suffix));
        }
    }
    // Only an import that replaced the log, cancelled ones included, adds the MAC row and the
    // program-log entry.
    if (result.writeError.isEmpty()) {
        m_files.ensureMacRow(dvr.mac6);
        if (log) {
            ProgramLogEntry e;
            e.type = logtype::logImport();
            e.dvrName = dvr.name;
            e.dvrAddress = dvr.address;
            e.dvrMac = dvr.mac6;
            e.description = result.caption;
            e.remark = path;
            log->WriteProgramLog(e);
        }
    }
    // The jobs are queued again on every path that reached jobs.end, including write failures.
    if (jobs.queue)
        jobs.queue();
    return result;
}

} // namespace kestrel::logs
