// Catalogue figures for a DVR at the catalogue limit: the time and memory to load 524,288
// entries, and the time to choose the next file of a 10,000-file DVR list against them.
// Run on demand: bench_backup [entries] [dvr files]
#include "backup/CatalogueTable.h"
#include "backup/FileCatalogue.h"
#include "core/Clock.h"
#include "core/Settings.h"
#include "store/DatabaseFiles.h"
#include "store/Records.h"
#include "store/Table.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>

using namespace kestrel;

namespace {

std::size_t heapBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

/// User and system time of this process: wall time on a shared machine also counts others' work.
double cpuSeconds()
{
    struct rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

QString dvrName(int i) { return QStringLiteral("CH%1").arg(i, 13, 10, QLatin1Char('0')); }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 524288;
    const int dvrFiles = argc > 2 ? std::atoi(argv[2]) : 10000;
    const QString mac = QStringLiteral("0A1B2C");

    // A third argument keeps the filled catalogue in that directory and reuses it next time.
    QTemporaryDir tmp;
    const QString where = argc > 3 ? QString::fromLocal8Bit(argv[3]) : tmp.path();
    const core::ProgramDirectory dir = core::ProgramDirectory::at(where);
    dir.ensureExists();
    const bool reuse = argc > 3 && QFileInfo::exists(dir.file(QStringLiteral("KESTRELFILE.MDB")));
    const core::Settings settings = core::Settings::defaults();
    const core::SystemClock clock;
    store::DatabaseFiles files(dir, settings, clock);
    files.prepareFileCatalogue(mac);

    QElapsedTimer t;
    t.start();
    if (!reuse) {
        store::Database db = files.openFileCatalogue();
        backup::cataloguetable::ensure(db, mac);
        store::Transaction tx(db);
        store::RowAppender appender(db, backup::cataloguetable::schema(mac));
        const QDateTime start(QDate(2016, 1, 1), QTime(0, 0));
        for (int i = 0; i < entries; ++i) {
            store::FileRow r;
            r.dir = QStringLiteral("/srv/backup%1/Backup/%2/").arg(i % 3).arg(mac);
            r.name = mac + u'_' + dvrName(i);
            r.ext = QStringLiteral(".lk3");
            r.btime = start.addSecs(qint64(i) * 600);
            r.date = r.btime.date();
            r.etime = r.btime.addSecs(599);
            r.bdate = r.btime.addDays(1);
            r.size = r.osize = r.csize = 50'000'000;
            r.state = 3;
            std::vector<store::SqlValue> v = r.values();
            v.emplace_back(QString(64, u'0'));
            appender.appendValues(v);
        }
        tx.commit();
    }
    const double fillSeconds = t.elapsed() / 1000.0;

    malloc_trim(0);
    const std::size_t before = heapBytes();
    backup::FileCatalogue cat(files, clock, mac);
    t.restart();
    const double cpuBefore = cpuSeconds();
    const int loaded = cat.load();
    const qint64 loadMs = t.elapsed();
    const double loadCpuMs = (cpuSeconds() - cpuBefore) * 1000.0;
    const std::size_t after = heapBytes();

    // The DVR holds the newest `dvrFiles` recordings; all but the last are already copied, so
    // choosing the next file asks about every one of them.
    std::vector<backup::BackupFileEntry> list;
    const QDateTime start(QDate(2016, 1, 1), QTime(0, 0));
    for (int k = 0; k < dvrFiles; ++k) {
        const int i = entries - dvrFiles + 1 + k;
        backup::BackupFileEntry e;
        e.name = dvrName(i);
        e.index = k;
        e.begin = start.addSecs(qint64(i) * 600);
        e.end = e.begin.addSecs(599);
        e.size = 50'000'000;
        e.selected = true;
        list.push_back(std::move(e));
    }
    t.restart();
    cat.markResumable(list);
    int next = -1;
    for (const backup::BackupFileEntry &e : list) {
        if ((e.checked || e.selected) && !cat.alreadyCopied(e)) {
            next = e.index;
            break;
        }
    }
    const qint64 chooseUs = t.nsecsElapsed() / 1000;

    std::printf("%-44s %12s\n", "measure", "value");
    std::printf("%-44s %12d\n", "catalogue entries", loaded);
    std::printf("%-44s %12.1f\n", "fill table (s, not part of the aim)", fillSeconds);
    std::printf("%-44s %12lld\n", "load catalogue (ms)", static_cast<long long>(loadMs));
    std::printf("%-44s %12.0f\n", "load catalogue, CPU time of this process (ms)", loadCpuMs);
    std::printf("%-44s %12.1f\n", "catalogue heap (MB)", double(after - before) / (1024.0 * 1024.0));
    std::printf("%-44s %12d\n", "DVR files", dvrFiles);
    std::printf("%-44s %12.2f\n", "choose next file (ms)", chooseUs / 1000.0);
    std::printf("%-44s %12d\n", "chosen index", next);
    return 0;
}
