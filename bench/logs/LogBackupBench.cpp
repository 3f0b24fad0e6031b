// Backs up a full event log (524,288 entries, 32,768 pages) from a simulated DVR running on its
// own thread into an empty log database and prints the download and store times beside the floor
// the protocol sets: one round trip per page, measured with the same client on the same
// connection, once with the store after the download and once beside it. A reply delay makes the
// simulated DVR answer each request that many milliseconds late, as a recorder's own processor
// would. Usage: bench_logs_backup [runs] [entries] [reply delay ms]
#include "core/Clock.h"
#include "core/ProgramDirectory.h"
#include "core/Settings.h"
#include "dvr/DvrClient.h"
#include "logs/ClientLogBackupTarget.h"
#include "logs/DvrLogBackup.h"
#include "sim/SimulatedDvr.h"
#include "sim/Simulator.h"
#include "store/DatabaseFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace kestrel;
using dvr::LogKind;

namespace {

template<typename Pred> bool spin(Pred done, int timeoutMs = 600000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

/// Median time of one page request and its reply, over `n` requests for the newest page.
double pageRoundTripUs(dvr::DvrClient &client, int n)
{
    int pages = 0;
    auto c = QObject::connect(&client, &dvr::DvrClient::dvrEvent, &client, [&](const dvr::DvrEvent &e) {
        if (e.code == dvr::code::LogPage)
            ++pages;
    });
    client.requestEventLog(static_cast<int>(dvr::LogMode::Total));
    spin([&] { return pages == 1; });
    std::vector<double> samples;
    QElapsedTimer t;
    for (int i = 0; i < n; ++i) {
        const int before = pages;
        t.start();
        client.requestEventLog(static_cast<int>(dvr::LogMode::Previous));
        spin([&] { return pages > before; });
        samples.push_back(static_cast<double>(t.nsecsElapsed()) / 1e3);
    }
    QObject::disconnect(c);
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const quint32 entries = argc > 2 ? static_cast<quint32>(std::atoi(argv[2])) : 524288u;
    const int delayMs = argc > 3 ? std::max(0, std::atoi(argv[3])) : 0;

    sim::DvrConfig c;
    c.fileCount = 2;
    c.eventLogWritten = entries;
    c.faults.replyDelay = std::chrono::milliseconds(delayMs);
    sim::SimulatorConfig cfg;
    cfg.dvrs = { c };
    sim::Simulator simulator(cfg);
    if (!simulator.startInThread(QHostAddress(QHostAddress::LocalHost), 0)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(simulator.errorString()));
        return 1;
    }

    std::printf("event log of %u entries, %u page requests (total + pages), replies delayed %d ms\n", entries,
        (entries + 15) / 16 + 1, delayMs);
    std::printf("store after the download (after) or beside it (beside); \"store\" is the time after the "
                "download's end\n");
    std::printf("%-4s %-7s %9s %10s %10s %10s %10s %8s %12s %14s\n", "run", "store", "rtt (us)", "floor (s)",
        "download", "store", "whole", "x floor", "rows/s", "rows/cpu-s");
    for (int run = 1; run <= 2 * runs; ++run) {
        const bool follows = run % 2 == 0;
        QTemporaryDir tmp;
        const auto dir = core::ProgramDirectory::at(tmp.path());
        store::DatabaseFiles files(dir, core::Settings::defaults(), core::SystemClock::instance());
        core::EngineIntervals intervals;
        dvr::DvrClient client(1, intervals);
        bool loggedIn = false;
        QObject::connect(&client, &dvr::DvrClient::dvrEvent, &client, [&](const dvr::DvrEvent &e) {
            if (e.eventClass == dvr::EventClass::Connection && e.code == dvr::code::LoggedIn)
                loggedIn = true;
        });
        client.connectTo(QHostAddress(QHostAddress::LocalHost), simulator.port(0), "admin", "1234");
        if (!spin([&] { return loggedIn; }, 10000)) {
            std::fprintf(stderr, "no login\n");
            return 1;
        }
        const double rtt = pageRoundTripUs(client, 2000);
        const double floor = rtt * ((entries + 15) / 16 + 1) / 1e6;

        store::DvrRow record;
        record.index = 1;
        record.name = QStringLiteral("Bench");
        logs::ClientLogBackupTarget target(client, record);
        files.prepareDvrLog(target.mac6());
        files.openDvrLog(target.mac6()).close(); // the key is derived once, before timing
        logs::DvrLogBackup backup(1, target, files, intervals);
        backup.setStoreFollowsDownload(follows);
        std::optional<logs::LogDownload::End> end;
        std::optional<logs::LogStoreResult> stored;
        QObject::connect(&backup, &logs::DvrLogBackup::downloadEnded, &backup,
            [&](int, LogKind, logs::LogDownload::End e, qint64) { end = e; });
        QObject::connect(&backup, &logs::DvrLogBackup::storeEnded, &backup,
            [&](int, LogKind, const logs::LogStoreResult &r) { stored = r; });
        // The engine's own event loop, not a polling one, as the program runs it.
        QEventLoop loop;
        QObject::connect(&backup, &logs::DvrLogBackup::downloadEnded, &loop, [&] { loop.quit(); });
        QObject::connect(&backup, &logs::DvrLogBackup::storeEnded, &loop, [&] { loop.quit(); });
        QElapsedTimer t;
        t.start();
        backup.StartLogBackup(LogKind::Event);
        if (!end)
            loop.exec();
        const double download = static_cast<double>(t.nsecsElapsed()) / 1e9;
        if (*end != logs::LogDownload::End::Complete) {
            std::fprintf(stderr, "download ended with %d\n", static_cast<int>(*end));
            return 1;
        }
        if (!stored)
            loop.exec();
        const double whole = static_cast<double>(t.nsecsElapsed()) / 1e9;
        const double storeSeconds = whole - download;
        std::printf("%-4d %-7s %9.1f %10.2f %10.2f %10.2f %10.2f %8.2f %12.0f %14.0f\n", (run + 1) / 2,
            follows ? "beside" : "after", rtt, floor, download, storeSeconds, whole, whole / floor,
            static_cast<double>(stored->stored) / stored->seconds,
            static_cast<double>(stored->stored) / stored->cpuSeconds);
        if (stored->stored != entries)
            std::fprintf(stderr, "stored %lld of %u entries\n", static_cast<long long>(stored->stored), entries);
        client.disconnectFromDvr();
    }
    simulator.invoke([&] { simulator.stop(); });
    return 0;
}
