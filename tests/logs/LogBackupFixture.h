#pragma once

// A program directory, a simulated DVR per generation, and the log jobs of one DVR over a plain
// DVR client: what the log backup tests share.
#include "LogHoursCheck.h"

#include "core/EngineIntervals.h"
#include "dvr/DvrClient.h"
#include "dvr/protocol/DvrLogEntry.h"
#include "logs/ClientLogBackupTarget.h"
#include "logs/DvrLogBackup.h"
#include "logs/LogBackupQueue.h"
#include "logs/LogEntryRows.h"
#include "sim/RequestLog.h"
#include "sim/SimulatedDvr.h"
#include "sim/Simulator.h"
#include "store/DatabaseFiles.h"
#include "store/Records.h"
#include "store/Table.h"
#include "support/FakeClock.h"
#include "support/Sandbox.h"
#include "support/WaitFor.h"

#include <memory>
#include <optional>
#include <vector>

namespace kestrel::logs::test {

using namespace std::chrono_literals;
using dvr::LogKind;

/// The intervals of the tests: a fast dispatcher and a watchdog that still tolerates a slow page.
inline core::EngineIntervals testIntervals()
{
    core::EngineIntervals i;
    i.logDispatch = 20ms;
    i.logWatchdog = 25ms;
    i.connectTimeout = 5s;
    return i;
}

/// What one DVR's log jobs reported.
struct Outcomes
{
    std::vector<std::pair<LogKind, LogDownload::End>> downloads;
    std::vector<std::pair<LogKind, LogStoreResult>> stores;
};

/// A DVR seen through a plain client, with its log jobs.
struct Dvr
{
    Dvr(int key, const store::DatabaseFiles &files, quint16 port, LogBackupQueue *queue, std::int32_t config = 0)
        : port(port)
        , client(key, testIntervals())
        , target(client, record(key, config))
        , backup(key, target, files, testIntervals(), queue)
    {
        QObject::connect(&backup, &DvrLogBackup::downloadEnded, &backup,
                         [this](int, LogKind k, LogDownload::End e, qint64) { outcomes.downloads.emplace_back(k, e); });
        QObject::connect(&backup, &DvrLogBackup::storeEnded, &backup,
                         [this](int, LogKind k, const LogStoreResult &r) { outcomes.stores.emplace_back(k, r); });
    }
    static store::DvrRow record(int key, std::int32_t config)
    {
        store::DvrRow r;
        r.index = key;
        r.name = QStringLiteral("DVR %1").arg(key);
        r.ip = QStringLiteral("127.0.0.1");
        r.config = config;
        return r;
    }
    bool login()
    {
        std::optional<bool> ok;
        auto c = QObject::connect(&client, &dvr::DvrClient::dvrEvent, &client, [&](const dvr::DvrEvent &e) {
            if (e.eventClass == dvr::EventClass::Connection)
                ok = e.code == dvr::code::LoggedIn;
        });
        client.connectTo(QHostAddress(QHostAddress::LocalHost), port, "admin", "1234");
        kestrel::test::waitFor([&] { return ok.has_value(); }, 60s);
        QObject::disconnect(c);
        return ok.value_or(false);
    }
    /// Starts one backup directly (as the tree's command does) and waits for its download and,
    /// when it completed, for its store.
    std::optional<LogStoreResult> backupOnce(LogKind kind)
    {
        const size_t d = outcomes.downloads.size(), s = outcomes.stores.size();
        if (backup.StartLogBackup(kind) != DvrLogBackup::StartResult::Started)
            return std::nullopt;
        if (!kestrel::test::waitFor([&] { return outcomes.downloads.size() > d; }, 60s))
            return std::nullopt;
        if (outcomes.downloads.back().second != LogDownload::End::Complete)
            return std::nullopt;
        if (!kestrel::test::waitFor([&] { return outcomes.stores.size() > s; }, 60s))
            return std::nullopt;
        return outcomes.stores.back().second;
    }

    quint16 port;
    dvr::DvrClient client;
    ClientLogBackupTarget target;
    DvrLogBackup backup;
    Outcomes outcomes;
};

class LogBackupTest : public kestrel::test::Sandbox
{
protected:
    /// Starts `n` simulated DVRs of the generation with small logs.
    void startDvrs(sim::Generation generation, int n = 1, quint32 systemEntries = 300, quint32 eventEntries = 500)
    {
        sim::DvrConfig c;
        c.generation = generation;
        c.fileCount = 2;
        c.systemLogWritten = systemEntries;
        c.eventLogWritten = eventEntries;
        simulator = std::make_unique<sim::Simulator>(sim::SimulatorConfig::uniform(n, c));
        ASSERT_TRUE(simulator->start(QHostAddress(QHostAddress::LocalHost), 0));
        simulator->requestLog().keepInMemory();
    }
    /// The simulated DVR `index` under the DVR key `key` (default: index + 1).
    std::unique_ptr<Dvr> makeDvr(int index, LogBackupQueue *queue = nullptr, std::int32_t config = 0, int key = -1)
    {
        return std::make_unique<Dvr>(key < 0 ? index + 1 : key, files, simulator->port(index), queue, config);
    }
    sim::LogRing &ring(int index, LogKind kind)
    {
        return kind == LogKind::System ? simulator->dvr(index).systemLog() : simulator->dvr(index).eventLog();
    }
    QString mac6(int index) const
    {
        const auto &m = simulator->dvr(index).config().mac;
        return QStringLiteral("%1%2%3").arg(m[0], 2, 16, QLatin1Char('0')).arg(m[1], 2, 16, QLatin1Char('0'))
            .arg(m[2], 2, 16, QLatin1Char('0')).toUpper();
    }

    /// The rows the DVR's ring should have become, oldest first, as its client reads them.
    std::vector<store::DvrLogRow> expectedRows(int index, LogKind kind)
    {
        const sim::LogRing &r = ring(index, kind);
        const bool little = simulator->dvr(index).config().generation == sim::Generation::LittleEndian;
        const auto order = little ? dvr::protocol::ByteOrder::Little : dvr::protocol::ByteOrder::Big;
        const quint64 count = std::min<quint64>(r.written(), r.capacity());
        // In a wrapped ring the oldest page starts at the page boundary after the newest entry:
        // the oldest entries that share the newest entry's page are never served as a page.
        const quint64 unreachable = r.wrapped() ? (16 - r.written() % 16) % 16 : 0;
        std::vector<store::DvrLogRow> rows;
        for (quint64 seq = r.written() - count + unreachable; seq < r.written(); ++seq) {
            const sim::LogEntryData d = r.entry(seq);
            dvr::protocol::DvrLogEntry e;
            e.code = d.code;
            e.value = d.value;
            e.year = quint16(d.time.date().year());
            e.month = quint8(d.time.date().month());
            e.day = quint8(d.time.date().day());
            e.hour = quint8(d.time.time().hour());
            e.minute = quint8(d.time.time().minute());
            e.second = quint8(d.time.time().second());
            e.msec = little ? quint16(d.msec & ~0x80u) : d.msec;
            // A little-endian DVR's wrap mark lands in the milliseconds of each page's first entry.
            if (little && r.wrapped() && (seq % r.capacity()) % 16 == 0)
                e.msec = quint16(e.msec | 0x80);
            e.text = d.text;
            char wire[64];
            e.toWire(wire, order);
            if (auto row = logrows::toRow(dvr::protocol::DvrLogEntry::fromWire(wire, order), kind))
                rows.push_back(*row);
        }
        return rows;
    }
    /// The stored rows in the order they were inserted; with `hours`, the log's hour counts are
    /// checked against them (a test that removes rows behind the store's back leaves them out).
    std::vector<store::DvrLogRow> storedRows(int index, LogKind kind, bool hours = true)
    {
        std::vector<store::DvrLogRow> out;
        store::Database db = files.openDvrLog(mac6(index));
        for (auto &r : store::selectRows<store::DvrLogRow>(db, logrows::tableOf(kind),
                                                           {{}, {}, QStringLiteral("rowid ASC")}))
            out.push_back(std::move(r.row));
        if (hours && !out.empty())
            expectHoursCountTheLog(db, logrows::tableOf(kind));
        return out;
    }
    /// Log requests (either kind) the DVR received since the last clear.
    int logRequests()
    {
        int n = 0;
        for (const auto &rec : simulator->requestLog().records())
            n += rec.command == 0x0A01 || rec.command == 0x0B01;
        return n;
    }

    kestrel::test::FakeClock clock;
    store::DatabaseFiles files{dir(), settings(), clock};
    std::unique_ptr<sim::Simulator> simulator;
};

/// Rows compared field by field, for readable failures.
inline bool sameRow(const store::DvrLogRow &a, const store::DvrLogRow &b)
{
    return a.level == b.level && a.type == b.type && a.value == b.value && a.date == b.date && a.time == b.time
           && a.msec == b.msec && a.data == b.data;
}

inline ::testing::AssertionResult sameRows(const std::vector<store::DvrLogRow> &actual,
                                           const std::vector<store::DvrLogRow> &expected)
{
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " rows instead of " << expected.size();
    for (size_t i = 0; i < actual.size(); ++i) {
        if (!sameRow(actual[i], expected[i]))
            return ::testing::AssertionFailure()
                   << "row " << i << " differs: " << actual[i].date.toString().toStdString() << ' '
                   << actual[i].time.toString().toStdString() << " '" << actual[i].data.toStdString() << "' instead of "
                   << expected[i].date.toString().toStdString() << ' ' << expected[i].time.toString().toStdString()
                   << " '" << expected[i].data.toStdString() << "'";
    }
    return ::testing::AssertionSuccess();
}

} // namespace kestrel::logs::test
