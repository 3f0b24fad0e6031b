// Stores a downloaded event log into an empty log database with no network in the way: the store
// job's own cost, in both of its ways (after the download: batches oldest first; beside it: one
// transaction, rows numbered downwards as they arrive newest first), on the simulator's event ring
// and on denser logs made from it by moving its entries closer in time. Prints the time, the
// processor time, the rows per processor second and what the database holds. Usage:
// bench_logs_store [runs] [entries] [seconds between entries ...]
#include "core/Clock.h"
#include "core/ProgramDirectory.h"
#include "core/Settings.h"
#include "logs/LogEntryRows.h"
#include "logs/LogStore.h"
#include "sim/LogRing.h"
#include "store/Database.h"
#include "store/DatabaseFiles.h"
#include "store/Statement.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <vector>

using namespace kestrel;
using dvr::LogKind;

namespace {

const QString Mac6 = QStringLiteral("00AB12");

/// The download file of `entries` entries of the simulator's event ring, newest first, with the
/// entries' times spread `step` seconds apart on average (the ring itself: 420).
bool writeDownload(const QString &path, quint32 entries, qint64 step)
{
    const QDateTime first(QDate(2020, 1, 2), QTime(9, 0));
    const sim::LogRing ring(sim::LogRing::Kind::Event, 1, entries, first);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray out(logs::logrows::DownloadHeaderSize, '\0');
    out.reserve(logs::logrows::DownloadHeaderSize + qsizetype(entries) * logs::logrows::EntrySize);
    for (qint64 seq = qint64(entries) - 1; seq >= 0; --seq) {
        const sim::LogEntryData e = ring.entry(quint64(seq));
        const QDateTime t = first.addSecs(first.secsTo(e.time) * step / 420);
        dvr::protocol::DvrLogEntry w;
        w.code = e.code;
        w.value = e.value;
        w.year = quint16(t.date().year());
        w.month = quint8(t.date().month());
        w.day = quint8(t.date().day());
        w.hour = quint8(t.time().hour());
        w.minute = quint8(t.time().minute());
        w.second = quint8(t.time().second());
        w.msec = e.msec;
        w.text = e.text;
        out.append(w.normalisedImage());
    }
    return file.write(out) == out.size();
}

qint64 countRows(const store::Database &db, const QString &table)
{
    if (!db.tableExists(table))
        return 0;
    store::Statement st = db.prepare(QStringLiteral("SELECT count(*) FROM %1").arg(table));
    return st.next() ? st.integer(0) : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const quint32 entries = argc > 2 ? static_cast<quint32>(std::atoi(argv[2])) : 524288u;
    std::vector<qint64> steps;
    for (int i = 3; i < argc; ++i)
        steps.push_back(std::max(1, std::atoi(argv[i])));
    if (steps.empty())
        steps = { 420, 10 };

    std::printf("event log of %u entries stored into an empty log database\n", entries);
    std::printf("%-4s %6s %-7s %9s %9s %11s %10s %10s %8s %9s\n", "run", "step", "store", "time (s)", "cpu (s)",
        "rows/cpu-s", "rows/hour", "hour rows", "db (MB)", "wal (MB)");
    for (int run = 1; run <= runs; ++run) {
        for (const qint64 step : steps) {
            for (const bool follows : { false, true }) {
                QTemporaryDir tmp;
                const auto dir = core::ProgramDirectory::at(tmp.path());
                store::DatabaseFiles files(dir, core::Settings::defaults(), core::SystemClock::instance());
                const QString download = logs::logrows::downloadFilePath(dir, Mac6, LogKind::Event);
                if (!writeDownload(download, entries, step)) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(download));
                    return 1;
                }
                files.prepareDvrLog(Mac6);
                files.openDvrLog(Mac6).close(); // the key is derived once, before timing

                std::optional<logs::LogStoreResult> result;
                QEventLoop loop;
                QObject context;
                const auto done = [&](const logs::LogStoreResult &r) {
                    result = r;
                    loop.quit();
                };
                std::optional<logs::LogStore> store;
                if (follows) {
                    store.emplace(logs::LogStore::Follow {}, files, Mac6, LogKind::Event, &context, done);
                    store->downloadComplete(entries);
                } else {
                    store.emplace(files, Mac6, LogKind::Event, &context, done);
                }
                loop.exec();
                store.reset();
                if (!result->error.isEmpty() || result->stored != entries) {
                    std::fprintf(stderr, "stored %lld of %u: %s\n", static_cast<long long>(result->stored), entries,
                        qPrintable(result->error));
                    return 1;
                }
                const store::Database db = files.openDvrLog(Mac6);
                const double hours = static_cast<double>(entries) * static_cast<double>(step) / 3600.0;
                const auto megabytes
                    = [](const QString &path) { return static_cast<double>(QFileInfo(path).size()) / 1e6; };
                std::printf("%-4d %6lld %-7s %9.2f %9.2f %11.0f %10.1f %10lld %8.1f %9.1f\n", run,
                    static_cast<long long>(step), follows ? "beside" : "after", result->seconds, result->cpuSeconds,
                    static_cast<double>(result->stored) / result->cpuSeconds, static_cast<double>(entries) / hours,
                    static_cast<long long>(countRows(db, QStringLiteral("EVENT_LOG_HOURS"))),
                    megabytes(files.dvrLogPath(Mac6)), megabytes(files.dvrLogPath(Mac6) + QStringLiteral("-wal")));
            }
        }
    }
    return 0;
}
