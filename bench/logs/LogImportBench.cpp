// The rate of a log database import in rows per second, in its two halves:
//  - reading: the Jet file opened (password checked), both tables read through libmdb in the
//    reader process and converted to log rows in time order, on the largest fixture file,
//    repeated (the processor time counted is the program's: the reader's is its own);
//  - storing: generated rows (half system, half event) written into a new log database, which then
//    replaces the DVR's log database, as the import does.
// A Jet file of 500,000 rows cannot be made here without a Jet writer, hence the two halves; the
// end-to-end rate is their harmonic combination.
// Usage: bench_logs_import [store rows] [read repeats] [Jet file]
#include "core/Clock.h"
#include "core/ProgramDirectory.h"
#include "core/Settings.h"
#include "logs/LogImport.h"
#include "store/DatabaseFiles.h"
#include "store/Schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace kestrel;

namespace {

/// A row as an old KestrelPRO log database holds it.
struct OldRow
{
    std::uint32_t code;
    std::uint32_t value;
    double time;
    std::uint32_t msec;
    QString data;
};

std::vector<OldRow> generatedRows(std::int64_t n, std::uint32_t level)
{
    std::vector<OldRow> rows;
    rows.reserve(static_cast<size_t>(n));
    for (std::int64_t i = 0; i < n; ++i)
        rows.push_back({ level | std::uint32_t(0x100 + i % 0x300), std::uint32_t(i % 16),
            44197.0 + static_cast<double>(i) / 2000.0, std::uint32_t(i % 1000),
            QStringLiteral("Generated entry %1 of the benchmark").arg(i) });
    return rows;
}

std::vector<store::DvrLogRow> converted(const std::vector<OldRow> &rows)
{
    std::vector<store::DvrLogRow> out;
    out.reserve(rows.size());
    for (const OldRow &r : rows)
        out.push_back(logs::LogImport::fromOldRow(r.code, r.value, r.time, r.msec, r.data));
    return out;
}

double cpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("KESTREL_JET_READER"))
        qputenv("KESTREL_JET_READER", KESTREL_JET_READER_PROGRAM);
    QCoreApplication app(argc, argv);
    const std::int64_t storeRows = argc > 1 ? std::atoll(argv[1]) : 500000;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 200;
    const QString jetFile
        = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral(KESTREL_JET_FIXTURES "/MarrowLog_0A1B2C.MDB");
    const core::Settings settings = core::Settings::defaults();

    // Reading side.
    std::int64_t readRows = 0;
    QElapsedTimer t;
    t.start();
    double cpu = cpuSeconds();
    for (int i = 0; i < repeats; ++i) {
        std::vector<store::DvrLogRow> system, event;
        if (logs::LogImport::readSource(
                logs::LogImportSource::Marrow, jetFile, settings.marrowPassword, &system, &event)
            != jet::JetError::None) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(jetFile));
            return 1;
        }
        readRows += std::int64_t(system.size() + event.size());
    }
    const double readSeconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
    const double readCpu = cpuSeconds() - cpu;
    const double readRate = static_cast<double>(readRows) / readSeconds;

    // Storing side.
    QTemporaryDir tmp;
    const core::ProgramDirectory dir = core::ProgramDirectory::at(tmp.path());
    const store::DatabaseFiles files(dir, settings, core::SystemClock::instance());
    const QString mac = QStringLiteral("0A1B2C");
    const auto oldSystem = generatedRows(storeRows / 2, 0x1000);
    const auto oldEvent = generatedRows(storeRows - storeRows / 2, 0x1000);
    t.start();
    cpu = cpuSeconds();
    const auto system = converted(oldSystem);
    const auto event = converted(oldEvent);
    const double convertSeconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
    const QString target = files.dvrLogImportPath(mac);
    if (!files.createDvrLogAt(target)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(target));
        return 1;
    }
    std::int64_t stored = 0;
    {
        store::Database db = logs::LogImport::openWorkFile(target, settings.logPassword, nullptr);
        QString error;
        stored += logs::LogImport::writeRows(db, store::schema::systemLog(), system, nullptr, {}, &error);
        stored += logs::LogImport::writeRows(db, store::schema::eventLog(), event, nullptr, {}, &error);
        if (store::Status s = logs::LogImport::finishWorkFile(db); !s)
            error = s.message();
        if (!error.isEmpty()) {
            std::fprintf(stderr, "store failed: %s\n", qPrintable(error));
            return 1;
        }
    }
    if (!files.replaceDvrLog(mac, target)) {
        std::fprintf(stderr, "cannot replace the log database\n");
        return 1;
    }
    const double storeSeconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
    const double storeCpu = cpuSeconds() - cpu;
    const double storeRate = static_cast<double>(stored) / storeSeconds;
    const double endToEnd = 1.0 / (1.0 / readRate + 1.0 / storeRate);

    const auto line = [](const char *what, std::int64_t rows, double seconds, double cpuSec) {
        std::printf("%-42s %9lld %9.3f %12.0f %9.3f %14.0f\n", what, static_cast<long long>(rows), seconds,
            static_cast<double>(rows) / seconds, cpuSec, static_cast<double>(rows) / cpuSec);
    };
    std::printf("%-42s %9s %9s %12s %9s %14s\n", "log import", "rows", "wall s", "rows/s", "CPU s", "rows/CPU-s");
    line("read: Jet fixture (500 rows) x repeats", readRows, readSeconds, readCpu);
    line("convert+store: generated rows", stored, storeSeconds, storeCpu);
    std::printf("%-42s %9lld %9.3f %12.0f\n", "  of which conversion", static_cast<long long>(stored), convertSeconds,
        static_cast<double>(stored) / convertSeconds);
    std::printf("%-42s %9s %9s %12.0f %9s %14.0f\n", "end to end (harmonic)", "", "", endToEnd, "",
        1.0 / (readCpu / static_cast<double>(readRows) + storeCpu / static_cast<double>(stored)));
    std::printf("target: at least 100000 rows/s end to end: %s\n", endToEnd >= 100000 ? "met" : "NOT met");
    return 0;
}
