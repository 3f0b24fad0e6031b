#pragma once

// A backup session's world for tests: real databases in a sandbox, one backup folder given to the
// disk table as a mounted volume, and an in-process simulator serving one DVR.
#include "backup/DiskTable.h"
#include "backup/session/DvrSession.h"
#include "directory/DvrDirectory.h"
#include "directory/SettingTexts.h"
#include "files/SyntheticRecording.h"
#include "lang/StringTable.h"
#include "logs/CurrentOperator.h"
#include "logs/ProgramLog.h"
#include "sim/SimulatedDvr.h"
#include "sim/Simulator.h"
#include "store/DatabaseFiles.h"
#include "store/Records.h"
#include "store/Table.h"
#include "support/FakeClock.h"
#include "support/Sandbox.h"
#include "support/SimulatedDvrRows.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <span>

namespace kestrel::backup {

class SessionSimTest : public test::Sandbox
{
protected:
    /// The simulated DVR: six files of 100 to 200 KB, the newest still being recorded.
    virtual sim::DvrConfig dvrConfig() const
    {
        sim::DvrConfig c;
        c.seed = 5;
        c.fileCount = 6;
        c.recordingNow = 1;
        c.minFileSize = 100 * 1024;
        c.maxFileSize = 200 * 1024;
        c.mac = {0x0A, 0x1B, 0x2C};
        return c;
    }
    /// Where the backup folder is; the disk table sees it as one mounted volume.
    virtual QString diskRoot() const { return path("disk/"); }
    /// The volumes the disk table sees: the backup folder, always there.
    virtual std::vector<DiskTable::MountedVolume> mountedVolumes() const { return {{root, "ext4", "/dev/x"}}; }
    /// What the disk table reads as the folder's space: a terabyte free unless a test needs the
    /// real file system's figures.
    virtual DiskTable::SpaceReader spaceReader() const
    {
        return [](const QString &) {
            DiskSpace s;
            s.valid = true;
            s.availableBytes = s.totalBytes = s.totalFreeBytes = std::uint64_t(1) << 40;
            return s;
        };
    }

    void SetUp() override
    {
        ASSERT_TRUE(files.prepareDvrDatabase());
        ASSERT_TRUE(files.prepareProgramLog());
        ASSERT_TRUE(files.prepareFileCatalogue());
        sim::SimulatorConfig cfg;
        cfg.dvrs = {dvrConfig()};
        simulator = std::make_unique<sim::Simulator>(cfg);
        ASSERT_TRUE(simulator->start(QHostAddress(QHostAddress::LocalHost), 0));
        root = diskRoot();
        QDir().mkpath(root);
        disks = std::make_unique<DiskTable>(
            files, [this] { return mountedVolumes(); },
            QStringLiteral("/nonexistent"), spaceReader());
        disks->refresh();
    }

    /// Registers the DVR ("Gate", automatic backup of everything, 10 KB blocks so that a file
    /// takes many requests) with disk C; `edit` changes the editor's rows first.
    int addDvr(const std::function<void(directory::DvrEditorRows &)> &edit = {})
    {
        directory::DvrDirectory dir(files, directory::DvrDirectory::Target::Live, texts);
        directory::DvrEditorRows rows = test::simulatedDvrRows(texts, simulator->port(0));
        rows.bufferSize = QStringLiteral("10 KBytes");
        if (edit)
            edit(rows);
        const int index = dir.insert(rows).value_or(-1);
        dir.assignDisk(index, u'C');
        return index;
    }
    DvrSession::Services services()
    {
        return {files, texts, log, clock, *disks, core::EngineIntervals{}.scaledDown(100), {}, {}, {}};
    }
    QByteArray recordingBytes(const QString &name)
    {
        const auto &rec = simulator->dvr(0).recording(name);
        QByteArray bytes(static_cast<qsizetype>(rec.size()), '\0');
        rec.read(0, std::as_writable_bytes(std::span(bytes.data(), static_cast<size_t>(bytes.size()))));
        return bytes;
    }
    std::vector<store::FileRow> rows(const QString &mac = QStringLiteral("0A1B2C"))
    {
        std::vector<store::FileRow> out;
        store::Database db = files.openFileCatalogue();
        for (auto &r : store::selectRows<store::FileRow>(db, store::schema::fileTable(mac)))
            out.push_back(r.row);
        return out;
    }
    QString fileOf(const QString &name, const QString &mac = QStringLiteral("0A1B2C")) const
    {
        return root + QStringLiteral("Backup/%1/%1_").arg(mac) + name + QStringLiteral(".lk3");
    }
    /// Compares every finished recording of the DVR with its local copy; returns their total size.
    qint64 expectEveryFinishedRecordingCopied()
    {
        qint64 total = 0;
        for (const sim::SimFile &f : simulator->dvr(0).files()) {
            if (f.kind == sim::SimFile::Recording)
                continue;
            total += f.size;
            QFile local(fileOf(f.name));
            EXPECT_TRUE(local.open(QIODevice::ReadOnly)) << f.name.toStdString();
            EXPECT_TRUE(local.readAll() == recordingBytes(f.name)) << f.name.toStdString();
        }
        return total;
    }
    /// A finished (or, with kind Recording, growing) file of about `size` bytes at `begin`.
    sim::SimFile simFile(const QString &name, const QDateTime &begin, sim::SimFile::Kind kind, quint16 cameras,
                         quint16 events, qint64 size = 100 * 1024) const
    {
        sim::SimFile f;
        f.name = name;
        f.hour = begin;
        f.kind = kind;
        f.cameraMask = cameras;
        f.eventMask = events;
        f.targetSize = size;
        return f;
    }

    test::FakeClock clock{QDateTime(QDate(2026, 12, 12), QTime(10, 0))}; // a Saturday
    store::DatabaseFiles files{dir(), settings(), clock};
    lang::StringTable texts;
    logs::CurrentOperator op;
    logs::ProgramLog log{files, clock, op};
    QString root;
    std::unique_ptr<DiskTable> disks;
    std::unique_ptr<sim::Simulator> simulator;
};

} // namespace kestrel::backup
