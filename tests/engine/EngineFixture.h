#pragma once

// The engine as a window sees it: real databases in a sandbox, a backup folder seen as a mounted
// volume, an in-process simulator serving several DVRs on this (the test's) thread, and the
// façade driven from this thread while the engine runs on its own. Every signal the façade gives
// is recorded in the order it arrived.
#include "directory/DvrDirectory.h"
#include "directory/SettingTexts.h"
#include "engine/Engine.h"
#include "lang/StringTable.h"
#include "logs/CurrentOperator.h"
#include "logs/ProgramLog.h"
#include "logs/ProgramLogRelay.h"
#include "sim/SimulatedDvr.h"
#include "sim/Simulator.h"
#include "store/DatabaseFiles.h"
#include "store/Table.h"
#include "support/FakeClock.h"
#include "support/Sandbox.h"
#include "support/SimulatedDvrRows.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>

#include <span>

namespace kestrel::engine {

/// Everything the façade said, in order.
struct Recorded
{
    std::vector<DvrSnapshot> dvrs;
    std::vector<int> removed;
    std::map<int, std::vector<std::vector<backup::BackupFileEntry>>> lists;
    std::map<int, std::vector<FileChange>> changes;
    std::vector<QVector<TransferSnapshot>> transfers;
    std::vector<CommandResult> results;
    std::vector<store::ProgramLogRow> logRows;
    std::vector<QString> messages;
    int started = -1;
    bool stopped = false;

    std::optional<CommandResult> result(quint64 ticket) const
    {
        for (const CommandResult &r : results) {
            if (r.ticket == ticket)
                return r;
        }
        return std::nullopt;
    }
    std::vector<DvrState> statesOf(int key) const
    {
        std::vector<DvrState> out;
        for (const DvrSnapshot &d : dvrs) {
            if (d.key == key && (out.empty() || out.back() != d.state))
                out.push_back(d.state);
        }
        return out;
    }
};

class EngineTest : public test::Sandbox
{
protected:
    /// A DVR of six finished recordings of 100 to 200 KB and one still being recorded.
    static sim::DvrConfig dvrConfig(quint64 seed, std::array<quint8, 3> mac)
    {
        sim::DvrConfig c;
        c.seed = seed;
        c.fileCount = 7;
        c.recordingNow = 1;
        c.minFileSize = 100 * 1024;
        c.maxFileSize = 200 * 1024;
        c.mac = mac;
        return c;
    }
    virtual std::vector<sim::DvrConfig> dvrConfigs() const
    {
        return { dvrConfig(11, { 0x0A, 0x00, 0x01 }), dvrConfig(12, { 0x0A, 0x00, 0x02 }),
            dvrConfig(13, { 0x0A, 0x00, 0x03 }) };
    }

    void SetUp() override
    {
        ASSERT_TRUE(files.prepareDvrDatabase());
        ASSERT_TRUE(files.prepareProgramLog());
        ASSERT_TRUE(files.prepareFileCatalogue());
        sim::SimulatorConfig cfg;
        cfg.dvrs = dvrConfigs();
        simulator = std::make_unique<sim::Simulator>(cfg);
        ASSERT_TRUE(simulator->start(QHostAddress(QHostAddress::LocalHost), 0));
        diskRoot = path("disk/");
        QDir().mkpath(diskRoot);
        // An empty file as the mount table: no kernel notices; the test says when volumes change.
        QFile(path("mountinfo")).open(QIODevice::WriteOnly);
    }
    void TearDown() override { facade.reset(); }

    /// Registers simulated DVR `i` as "Gate i" in `group`, automatic backup, 10 KB blocks, disk C.
    int addDvr(int i, const QString &group = QStringLiteral("Yard"))
    {
        directory::DvrDirectory dir(files, directory::DvrDirectory::Target::Live, texts);
        directory::DvrEditorRows rows = test::simulatedDvrRows(texts, simulator->port(i));
        rows.name = QStringLiteral("Gate %1").arg(i);
        rows.group = group;
        rows.bufferSize = QStringLiteral("10 KBytes");
        const int index = dir.insert(rows).value_or(-1);
        dir.assignDisk(index, u'C');
        return index;
    }

    EngineServices services()
    {
        EngineServices s { files, texts, log, clock, settings(), intervals, &relay };
        s.volumes = [this] {
            return volumesPresent.load()
                ? std::vector<backup::DiskTable::MountedVolume> { { diskRoot, "ext4", "/dev/x" } }
                : std::vector<backup::DiskTable::MountedVolume> {};
        };
        s.diskSpace = [](const QString &) {
            backup::DiskSpace d;
            d.valid = true;
            d.availableBytes = d.totalBytes = d.totalFreeBytes = std::uint64_t(1) << 40;
            return d;
        };
        s.mountInfoPath = path("mountinfo");
        return s;
    }

    /// Starts the façade and records all it says.
    void startEngine()
    {
        facade = std::make_unique<Engine>(services());
        Engine *f = facade.get();
        QObject::connect(f, &Engine::started, f, [this](int n) { seen.started = n; });
        QObject::connect(f, &Engine::stopped, f, [this] { seen.stopped = true; });
        QObject::connect(f, &Engine::dvrChanged, f, [this](const DvrSnapshot &d) { seen.dvrs.push_back(d); });
        QObject::connect(f, &Engine::dvrRemoved, f, [this](int key) { seen.removed.push_back(key); });
        QObject::connect(f, &Engine::fileListChanged, f, [this](int key, const QVector<backup::BackupFileEntry> &l) {
            seen.lists[key].emplace_back(l.begin(), l.end());
        });
        QObject::connect(f, &Engine::filesChanged, f, [this](int key, const QVector<FileChange> &c) {
            seen.changes[key].insert(seen.changes[key].end(), c.begin(), c.end());
        });
        QObject::connect(f, &Engine::transfersChanged, f,
            [this](const QVector<TransferSnapshot> &t) { seen.transfers.push_back(t); });
        QObject::connect(f, &Engine::commandFinished, f, [this](const CommandResult &r) { seen.results.push_back(r); });
        QObject::connect(
            f, &Engine::programLogWritten, f, [this](const store::ProgramLogRow &r) { seen.logRows.push_back(r); });
        QObject::connect(f, &Engine::operatorMessage, f, [this](int, const QString &t) { seen.messages.push_back(t); });
        facade->start();
        ASSERT_TRUE(test::waitFor([this] { return seen.started >= 0; }));
    }

    /// Waits for the answer to a command.
    CommandResult await(quint64 ticket, std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        EXPECT_TRUE(test::waitFor([&] { return seen.result(ticket).has_value(); }, timeout)) << "ticket " << ticket;
        return seen.result(ticket).value_or(CommandResult {});
    }

    QByteArray recordingBytes(int dvr, const QString &name)
    {
        const auto &rec = simulator->dvr(dvr).recording(name);
        QByteArray bytes(static_cast<qsizetype>(rec.size()), '\0');
        rec.read(0, std::as_writable_bytes(std::span(bytes.data(), static_cast<size_t>(bytes.size()))));
        return bytes;
    }
    QString macOf(int dvr) const
    {
        const auto m = dvrConfigs()[static_cast<std::size_t>(dvr)].mac;
        return QStringLiteral("%1%2%3")
            .arg(m[0], 2, 16, QLatin1Char('0'))
            .arg(m[1], 2, 16, QLatin1Char('0'))
            .arg(m[2], 2, 16, QLatin1Char('0'))
            .toUpper();
    }
    QString fileOf(int dvr, const QString &name) const
    {
        return diskRoot + QStringLiteral("Backup/%1/%1_").arg(macOf(dvr)) + name + QStringLiteral(".lk3");
    }
    /// Every finished recording of the DVR has a byte-identical copy.
    bool everyFinishedRecordingCopied(int dvr)
    {
        for (const sim::SimFile &f : simulator->dvr(dvr).files()) {
            if (f.kind == sim::SimFile::Recording)
                continue;
            QFile local(fileOf(dvr, f.name));
            if (!local.open(QIODevice::ReadOnly) || local.size() != f.size
                || local.readAll() != recordingBytes(dvr, f.name))
                return false;
        }
        return true;
    }
    std::vector<store::FileRow> catalogueRows(int dvr)
    {
        std::vector<store::FileRow> out;
        store::Database db = files.openFileCatalogue();
        for (auto &r : store::selectRows<store::FileRow>(db, store::schema::fileTable(macOf(dvr))))
            out.push_back(r.row);
        return out;
    }

    /// The engine's intervals: the product's, a hundred times faster, but for the time-outs of a
    /// DVR that stops answering. No test of this fixture is about those; scaled down, a reply a
    /// busy machine kept 0.6 s from the engine counted as a lost connection and cut a live DVR.
    static core::EngineIntervals testIntervals()
    {
        core::EngineIntervals fast = core::EngineIntervals {}.scaledDown(100);
        const core::EngineIntervals product;
        fast.connectTimeout = product.connectTimeout;
        fast.replyTimeout = product.replyTimeout;
        fast.copyNoData = product.copyNoData;
        return fast;
    }
    core::EngineIntervals intervals = testIntervals();
    test::FakeClock clock { QDateTime(QDate(2026, 12, 12), QTime(10, 0)) };
    store::DatabaseFiles files { dir(), settings(), clock };
    lang::StringTable texts;
    logs::CurrentOperator op;
    logs::ProgramLogRelay relay;
    logs::ProgramLog log { files, clock, op, [this](const store::ProgramLogRow &row) { relay(row); } };
    QString diskRoot;
    std::atomic<bool> volumesPresent { true };
    std::unique_ptr<sim::Simulator> simulator;
    std::unique_ptr<Engine> facade;
    Recorded seen;
};

} // namespace kestrel::engine
