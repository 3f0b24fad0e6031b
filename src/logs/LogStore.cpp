#include "logs/LogStore.h"

#include "logs/LogEntryRows.h"
#include "logs/LogRowInserter.h"
#include "store/DatabaseFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace kestrel::logs {

using dvr::protocol::DvrLogEntry;

namespace {

/// Entries read per file access.
constexpr qint64 ChunkEntries = 2048;
/// Entries a following store waits for before it stores them: each run of entries goes in
/// oldest first, below the rows of the newer run before it, and runs much longer than a page of
/// the table keep its pages full (row by row, newest first, would leave every page half empty
/// and the file nearly twice its size).
constexpr qint64 FollowRunEntries = 1024;

/// A downloaded entry as a row: its texts made on the stack (DATA, Latin-1 on the wire, as UTF-8).
bool insertEntry(LogRowInserter &inserter, const store::DvrLogRow &r, const DvrLogEntry &e, std::int64_t rowid = -1)
{
    char date[19], time[19];
    writeLogStamp(date, e.year, e.month, e.day, 0, 0, 0);
    writeLogStamp(time, 1899, 12, 30, e.hour, e.minute, e.second);
    // Latin-1 to UTF-8: at most two bytes per character.
    char data[DvrLogEntry::TextSize * 2];
    int n = 0;
    for (const char c : e.text.left(DvrLogEntry::TextSize)) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            data[n++] = static_cast<char>(u);
        } else {
            data[n++] = static_cast<char>(0xC0 | (u >> 6));
            data[n++] = static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    if (rowid >= 0)
        return inserter.insertAt(rowid, r.level, r.type, r.value, date, time, r.msec, data, n);
    return inserter.insert(r.level, r.type, r.value, date, time, r.msec, data, n);
}

} // namespace

LogStore::LogStore(
    const store::DatabaseFiles &files, QString mac6, dvr::LogKind kind, QObject *context, Done done, QThreadPool *pool)
    : m_files(files)
    , m_mac6(std::move(mac6))
    , m_kind(kind)
    , m_context(context)
    , m_done(std::move(done))
{
    m_task.start(pool, [this] { run(); });
}

LogStore::LogStore(Follow, const store::DatabaseFiles &files, QString mac6, dvr::LogKind kind, QObject *context,
    Done done, QThreadPool *pool)
    : m_files(files)
    , m_mac6(std::move(mac6))
    , m_kind(kind)
    , m_context(context)
    , m_done(std::move(done))
    , m_following(true)
{
    m_task.start(pool, [this] { runFollowing(); });
}

LogStore::~LogStore()
{
    stop();
    m_task.wait();
}

void LogStore::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
    }
    m_more.notify_all();
}

void LogStore::appended(std::int64_t entries)
{
    {
        std::lock_guard lock(m_mutex);
        m_available = std::max(m_available, entries);
    }
    m_more.notify_all();
}

void LogStore::downloadComplete(std::int64_t entries)
{
    {
        std::lock_guard lock(m_mutex);
        m_available = entries;
        m_complete = true;
    }
    m_more.notify_all();
}

bool LogStore::waitForEntries(std::int64_t consumed, std::int64_t &available, bool &complete)
{
    std::unique_lock lock(m_mutex);
    m_more.wait(lock, [&] { return !m_running || m_complete || m_available >= consumed + FollowRunEntries; });
    available = m_available;
    complete = m_complete;
    return m_running;
}

namespace {

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace

void LogStore::run()
{
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = threadCpuSeconds();
    LogStoreResult result;
    const auto report = [this, &result, &clock, cpuStart] {
        result.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        result.cpuSeconds = threadCpuSeconds() - cpuStart;
        if (m_context && m_done) {
            QMetaObject::invokeMethod(
                m_context, [done = m_done, r = result] { done(r); }, Qt::QueuedConnection);
        }
    };

    const QString path = logrows::downloadFilePath(m_files.directory(), m_mac6, m_kind);
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        report();
        return;
    }
    QFile file(path);
    char header[logrows::DownloadHeaderSize] = { 1, 1 };
    if (!file.open(QIODevice::ReadOnly) || file.size() < logrows::DownloadHeaderSize + logrows::EntrySize
        || file.read(header, sizeof header) != sizeof header || header[0] != 0 || header[1] != 0) {
        file.close();
        QFile::remove(path);
        report();
        return;
    }
    // Only whole entries: a file cut short by a crash ends in a partial one, which is left out.
    const qint64 count = (file.size() - logrows::DownloadHeaderSize) / logrows::EntrySize;
    result.entries = count;

    if (!QFileInfo::exists(m_files.dvrLogPath(m_mac6)))
        m_files.prepareDvrLog(m_mac6);
    store::Status status;
    store::Database db = m_files.openDvrLog(m_mac6, &status);
    const store::TableSchema table = logrows::tableOf(m_kind);
    std::optional<LogRowInserter> inserter;
    if (db.isOpen())
        inserter.emplace(db, table);
    bool writing = inserter && inserter->isValid();
    if (!writing)
        result.error = db.isOpen() ? inserter->error() : status.message();

    std::int64_t inBatch = 0;
    if (writing && !db.begin()) {
        writing = false;
        result.error = QStringLiteral("cannot begin a transaction");
    }
    QByteArray chunk;
    // The file holds the newest entry first; walk it from its end in chunks, each chunk backwards.
    for (qint64 end = count; end > 0 && !result.stopped;) {
        const qint64 first = std::max<qint64>(0, end - ChunkEntries);
        const qint64 n = end - first;
        if (!file.seek(logrows::DownloadHeaderSize + first * logrows::EntrySize))
            break;
        chunk = file.read(n * logrows::EntrySize);
        if (chunk.size() != n * logrows::EntrySize)
            break;
        for (qint64 i = n - 1; i >= 0; --i) {
            if (!m_running.load(std::memory_order_relaxed)) {
                result.stopped = true;
                break;
            }
            const DvrLogEntry e = DvrLogEntry::fromNormalisedImage(
                QByteArrayView(chunk.constData() + i * logrows::EntrySize, logrows::EntrySize));
            const std::optional<store::DvrLogRow> row = logrows::toRow(e, m_kind);
            if (!row) {
                ++result.skipped;
                continue;
            }
            if (!writing)
                continue;
            if (!insertEntry(*inserter, *row, e)) {
                // The batch goes back; what was committed before it stays, oldest first.
                result.error = inserter->error();
                db.rollback();
                result.stored -= inBatch;
                inBatch = 0;
                writing = false;
                result.stopped = true;
                break;
            }
            ++result.stored;
            if (++inBatch == BatchRows) {
                const bool committed = inserter->countHours() && static_cast<bool>(db.commit());
                if (!committed) {
                    db.rollback();
                    result.stored -= inBatch;
                }
                inBatch = 0;
                if (!committed || !db.begin()) {
                    result.error = QStringLiteral("cannot commit a batch of rows");
                    writing = false;
                    result.stopped = true;
                    break;
                }
            }
        }
        end = first;
    }
    if (writing && (!inserter->countHours() || !db.commit())) {
        db.rollback();
        result.stored -= inBatch;
        result.error = QStringLiteral("cannot commit a batch of rows");
    }
    db.close();
    file.close();
    QFile::remove(path);
    report();
}

void LogStore::runFollowing()
{
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = threadCpuSeconds();
    LogStoreResult result;
    const QString path = logrows::downloadFilePath(m_files.directory(), m_mac6, m_kind);
    const store::TableSchema table = logrows::tableOf(m_kind);

    // The download created the file (header written) before this job was made.
    QFile file(path);
    const bool readable = !path.isEmpty() && file.open(QIODevice::ReadOnly);
    if (!QFileInfo::exists(m_files.dvrLogPath(m_mac6)))
        m_files.prepareDvrLog(m_mac6);
    store::Status status;
    store::Database db = m_files.openDvrLog(m_mac6, &status);
    std::optional<LogRowInserter> inserter;
    // Rowids count down from above every stored row by at most one per entry a download can bring.
    std::int64_t top = 0;
    bool writing = false;
    if (!readable) {
        result.error = QStringLiteral("cannot read the download file");
    } else if (!db.isOpen()) {
        result.error = status.message();
    } else {
        // The write lock first, then the highest rowid inside the transaction: a read begun
        // before it would pin a snapshot that the other kind's store, committing meanwhile,
        // makes impossible to write from.
        if (db.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            std::optional<std::int64_t> highest;
            {
                store::Statement st = db.prepare(
                    QStringLiteral("SELECT max(rowid) FROM %1").arg(store::Database::quotedIdentifier(table.name)));
                if (st.isValid() && st.next())
                    highest = st.isNull(0) ? 0 : st.integer(0);
                else
                    result.error = st.error();
            }
            if (highest) {
                top = *highest + (dvr::LogPaging(m_kind).ringPages() + 2) * 16;
                inserter.emplace(db, table, true);
                writing = inserter->isValid();
                if (!writing)
                    result.error = inserter->error();
            }
            if (!writing)
                db.rollback();
        } else {
            result.error = QStringLiteral("cannot begin a transaction");
        }
    }

    std::int64_t consumed = 0;
    QByteArray chunk;
    for (;;) {
        std::int64_t available = 0;
        bool complete = false;
        if (!waitForEntries(consumed, available, complete)) {
            result.stopped = true;
            break;
        }
        while (consumed < available && readable && (complete || available - consumed >= FollowRunEntries)) {
            const std::int64_t n = std::min<std::int64_t>(available - consumed, ChunkEntries);
            if (!file.seek(logrows::DownloadHeaderSize + consumed * logrows::EntrySize))
                break;
            chunk = file.read(n * logrows::EntrySize);
            const std::int64_t got = chunk.size() / logrows::EntrySize;
            if (got == 0)
                break;
            // The chunk holds its entries newest first: store them oldest first.
            for (std::int64_t i = got - 1; i >= 0 && writing; --i) {
                const DvrLogEntry e = DvrLogEntry::fromNormalisedImage(
                    QByteArrayView(chunk.constData() + i * logrows::EntrySize, logrows::EntrySize));
                const std::optional<store::DvrLogRow> row = logrows::toRow(e, m_kind);
                if (!row) {
                    ++result.skipped;
                    continue;
                }
                if (!insertEntry(*inserter, *row, e, top - (consumed + i))) {
                    // Nothing of this download goes in; the table keeps what it held.
                    result.error = inserter->error();
                    db.rollback();
                    writing = false;
                    result.stored = 0;
                    break;
                }
                ++result.stored;
            }
            consumed += got;
        }
        if (complete && consumed >= available) {
            result.entries = available;
            break;
        }
        if (complete) { // the file holds fewer entries than the download wrote
            result.error = QStringLiteral("the download file is shorter than its download");
            result.entries = available;
            break;
        }
    }
    if (writing) {
        if (result.stopped || !result.error.isEmpty() || !inserter->countHours() || !db.commit()) {
            db.rollback();
            if (!result.stopped && result.error.isEmpty())
                result.error = QStringLiteral("cannot commit the rows");
            result.stored = 0;
        }
    } else {
        result.stored = 0;
    }
    db.close();
    file.close();
    if (!result.stopped)
        QFile::remove(path); // a stopped download's file stays until the next download of its kind
    result.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    result.cpuSeconds = threadCpuSeconds() - cpuStart;
    if (m_context && m_done) {
        QMetaObject::invokeMethod(
            m_context, [done = m_done, r = result] { done(r); }, Qt::QueuedConnection);
    }
}

} // namespace kestrel::logs
