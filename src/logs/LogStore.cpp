#include "logs/LogStore.h"

#include "logs/LogEntryRows.h"
#include "store/DatabaseFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kestrel::logs {

using dvr::protocol::DvrLogEntry;

namespace {

/// Entries read per file access while going backwards.
constexpr qint64 ChunkEntries = 2048;

void put2(char16_t *p, int v)
{
    p[0] = static_cast<char16_t>(u'0' + v / 10 % 10);
    p[1] = static_cast<char16_t>(u'0' + v % 10);
}

/// "YYYY-MM-DD HH:MM:SS" without the formatting machinery: a full event log is half a million
/// rows with two of these each.
QString stamp(int year, int month, int day, int hour, int minute, int second)
{
    char16_t b[19] = {u'0', u'0', u'0', u'0', u'-', u'0', u'0', u'-', u'0', u'0',
                      u' ', u'0', u'0', u':', u'0', u'0', u':', u'0', u'0'};
    put2(b, year / 100);
    put2(b + 2, year % 100);
    put2(b + 5, month);
    put2(b + 8, day);
    put2(b + 11, hour);
    put2(b + 14, minute);
    put2(b + 17, second);
    return QString(reinterpret_cast<const QChar *>(b), 19);
}

/// One prepared INSERT for the whole run; values bound column by column.
class RowInserter
{
public:
    RowInserter(const store::Database &db, const store::TableSchema &table)
        : m_st(db.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (?, ?, ?, ?, ?, ?, ?)")
                              .arg(store::Database::quotedIdentifier(table.name), table.columnList())))
    {
    }
    bool isValid() const { return m_st.isValid(); }
    QString error() const { return m_st.error(); }

    bool insert(const store::DvrLogRow &r)
    {
        m_st.reset();
        m_st.bind(1, std::int64_t(r.level));
        m_st.bind(2, std::int64_t(r.type));
        m_st.bind(3, std::int64_t(r.value));
        m_st.bind(4, stamp(r.date.year(), r.date.month(), r.date.day(), 0, 0, 0));
        m_st.bind(5, stamp(1899, 12, 30, r.time.hour(), r.time.minute(), r.time.second()));
        m_st.bind(6, std::int64_t(r.msec));
        m_st.bind(7, r.data);
        return m_st.run();
    }

private:
    store::Statement m_st;
};

} // namespace

LogStore::LogStore(const store::DatabaseFiles &files, QString mac6, dvr::LogKind kind, QObject *context, Done done)
    : m_files(files)
    , m_mac6(std::move(mac6))
    , m_kind(kind)
    , m_context(context)
    , m_done(std::move(done))
{
    m_thread = std::thread([this] { run(); });
}

LogStore::~LogStore()
{
    stop();
    if (m_thread.joinable())
        m_thread.join();
}

void LogStore::run()
{
    QElapsedTimer clock;
    clock.start();
    LogStoreResult result;
    const auto report = [this, &result, &clock] {
        result.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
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
            if (!inserter->insert(*row)) {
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
