#include "logs/LogStore.h"

#include "logs/LogEntryRows.h"
#include "store/DatabaseFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace kestrel::logs {

using dvr::protocol::DvrLogEntry;

namespace {

/// Entries read per file access while going backwards.
constexpr qint64 ChunkEntries = 2048;

void put2(char *p, int v)
{
    p[0] = static_cast<char>('0' + v / 10 % 10);
    p[1] = static_cast<char>('0' + v % 10);
}

/// "YYYY-MM-DD HH:MM:SS" into `b` (19 bytes) without the formatting machinery: a full event log
/// is half a million rows with two of these each.
void stamp(char *b, int year, int month, int day, int hour, int minute, int second)
{
    std::memcpy(b, "0000-00-00 00:00:00", 19);
    put2(b, year / 100);
    put2(b + 2, year % 100);
    put2(b + 5, month);
    put2(b + 8, day);
    put2(b + 11, hour);
    put2(b + 14, minute);
    put2(b + 17, second);
}

/// One prepared INSERT for the whole run, bound straight from the entry: no text objects per row.
/// The texts are the ones DvrLogRow would write (dates as "YYYY-MM-DD HH:MM:SS", DATA as UTF-8).
class RowInserter
{
public:
    RowInserter(const store::Database &db, const store::TableSchema &table)
        : m_db(db.handle())
    {
        const QByteArray sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (?, ?, ?, ?, ?, ?, ?)")
                                   .arg(store::Database::quotedIdentifier(table.name), table.columnList())
                                   .toUtf8();
        if (sqlite3_prepare_v2(m_db, sql.constData(), static_cast<int>(sql.size()), &m_st,
                               nullptr)
            != SQLITE_OK) {
            sqlite3_finalize(m_st);
            m_st = nullptr;
        }
    }
    ~RowInserter() { sqlite3_finalize(m_st); }
    RowInserter(const RowInserter &) = delete;
    RowInserter &operator=(const RowInserter &) = delete;

    bool isValid() const { return m_st != nullptr; }
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

    bool insert(const store::DvrLogRow &r, const DvrLogEntry &e)
    {
        char date[19], time[19];
        stamp(date, e.year, e.month, e.day, 0, 0, 0);
        stamp(time, 1899, 12, 30, e.hour, e.minute, e.second);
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
        sqlite3_reset(m_st);
        sqlite3_bind_int64(m_st, 1, r.level);
        sqlite3_bind_int64(m_st, 2, r.type);
        sqlite3_bind_int64(m_st, 3, r.value);
        sqlite3_bind_text(m_st, 4, date, 19, SQLITE_STATIC);
        sqlite3_bind_text(m_st, 5, time, 19, SQLITE_STATIC);
        sqlite3_bind_int64(m_st, 6, r.msec);
        sqlite3_bind_text(m_st, 7, data, n, SQLITE_STATIC);
        const int rc = sqlite3_step(m_st);
        sqlite3_clear_bindings(m_st); // the buffers above go out of scope
        return rc == SQLITE_DONE;
    }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_st = nullptr;
};

} // namespace

LogStore::LogStore(const store::DatabaseFiles &files, QString mac6, dvr::LogKind kind, QObject *context, Done done,
                   QThreadPool *pool)
    : m_files(files)
    , m_mac6(std::move(mac6))
    , m_kind(kind)
    , m_context(context)
    , m_done(std::move(done))
{
    m_task.start(pool, [this] { run(); });
}

LogStore::~LogStore()
{
    stop();
    m_task.wait();
}

namespace {

double threadCpuSeconds()
{
    timespec ts{};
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
    char header[logrows::DownloadHeaderSize] = {1, 1};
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
    std::optional<RowInserter> inserter;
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
            if (!inserter->insert(*row, e)) {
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
                const bool committed = static_cast<bool>(db.commit());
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
    if (writing && !db.commit()) {
        db.rollback();
        result.stored -= inBatch;
        result.error = QStringLiteral("cannot commit a batch of rows");
    }
    db.close();
    file.close();
    QFile::remove(path);
    report();
}

} // namespace kestrel::logs
