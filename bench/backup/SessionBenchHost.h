#pragma once

// What the copy benchmarks need around DvrSession: a program directory with its databases, the
// program log, one backup disk (a directory given as a mounted volume with its real free space)
// and DVR records that point at simulated DVRs. Everything lives on the thread that builds it,
// which is the sessions' engine thread.
#include "backup/DiskSpace.h"
#include "backup/DiskTable.h"
#include "backup/session/DvrSession.h"
#include "core/Clock.h"
#include "core/EngineIntervals.h"
#include "core/ProgramDirectory.h"
#include "core/Settings.h"
#include "directory/DvrDirectory.h"
#include "directory/SettingTexts.h"
#include "directory/SettingWords.h"
#include "lang/StringTable.h"
#include "logs/CurrentOperator.h"
#include "logs/ProgramLog.h"
#include "store/DatabaseFiles.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/vfs.h>

#include <cstdio>
#include <optional>

namespace kestrel::bench {

/// Process (or thread) CPU seconds, user + system.
inline double cpuSeconds(int who = RUSAGE_SELF)
{
    rusage u{};
    ::getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

/// Peak resident memory of the process, KiB.
inline long peakRssKiB()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

/// The whole machine's CPU time by kind since boot, from /proc/stat (clock ticks), to say how
/// busy the shared machine was while a benchmark ran.
struct MachineTimes
{
    double busy = 0;   ///< user, nice, system, irq, softirq
    double idle = 0;
    double ioWait = 0;
    double steal = 0;  ///< taken by the host from this virtual machine

    static MachineTimes now()
    {
        MachineTimes t;
        QFile f(QStringLiteral("/proc/stat"));
        if (!f.open(QIODevice::ReadOnly))
            return t;
        const QList<QByteArray> v = f.readLine().simplified().split(' ');
        if (v.size() < 9 || v[0] != "cpu")
            return t;
        const auto at = [&](int i) { return v[i].toDouble(); };
        t.busy = at(1) + at(2) + at(3) + at(6) + at(7);
        t.idle = at(4);
        t.ioWait = at(5);
        t.steal = at(8);
        return t;
    }
    /// "busy 61 %, I/O wait 12 %, idle 20 %, stolen 7 %" of the time between `before` and this.
    QString sharesSince(const MachineTimes &before) const
    {
        const double b = busy - before.busy, i = idle - before.idle, w = ioWait - before.ioWait,
                     s = steal - before.steal;
        const double all = b + i + w + s;
        if (all <= 0)
            return QStringLiteral("unknown");
        const auto pc = [&](double x) { return QString::number(qRound(100.0 * x / all)); };
        return QStringLiteral("busy %1 %, I/O wait %2 %, idle %3 %, stolen %4 %").arg(pc(b), pc(w), pc(i), pc(s));
    }
};

/// Chooses the directory copies are written to: the one given, else the system's temporary
/// directory unless it is a RAM file system (then /var/tmp), so that the figures include a disk.
inline QString benchDirectory(const QString &given)
{
    if (!given.isEmpty())
        return given;
    const QString tmp = QDir::tempPath();
    struct statfs fs{};
    if (::statfs(QFile::encodeName(tmp).constData(), &fs) == 0
        && (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC)) {
        std::fprintf(stderr, "%s is held in memory; writing under /var/tmp instead\n", qPrintable(tmp));
        return QStringLiteral("/var/tmp");
    }
    return tmp;
}

/// A program directory under `work` (program/) and one backup disk (disk/), ready for sessions.
class SessionHost
{
public:
    explicit SessionHost(const QString &work)
        : m_root(QDir(work).filePath(QStringLiteral("disk")) + u'/')
        , m_dir(core::ProgramDirectory::at(QDir(work).filePath(QStringLiteral("program"))))
        , m_files(m_dir, m_settings, core::SystemClock::instance())
        , m_log(m_files, core::SystemClock::instance(), m_operator)
        , m_disks(
              m_files, [this] { return std::vector<backup::DiskTable::MountedVolume>{{m_root, "ext4", "/dev/bench"}}; },
              QStringLiteral("/nonexistent"), &backup::readDiskSpace)
    {
    }

    /// Creates the directories and databases and gives the disk its letter; false with a message.
    bool prepare()
    {
        QString error;
        if (!QDir().mkpath(m_root) || !m_dir.ensureExists(&error)) {
            std::fprintf(stderr, "cannot create %s: %s\n", qPrintable(m_root), qPrintable(error));
            return false;
        }
        for (const store::Status &s :
             {m_files.prepareDvrDatabase(), m_files.prepareProgramLog(), m_files.prepareFileCatalogue()}) {
            if (!s) {
                std::fprintf(stderr, "database: %s\n", qPrintable(s.message()));
                return false;
            }
        }
        m_disks.refresh();
        if (m_disks.disks().empty()) {
            std::fprintf(stderr, "the backup disk %s got no letter\n", qPrintable(m_root));
            return false;
        }
        m_letter = m_disks.disks().front().letter;
        return true;
    }

    /// A DVR record for 127.0.0.1:`port` with automatic backup in 262,144-byte blocks on the
    /// host's disk; its key, or nullopt.
    /// `blockIndex` chooses the block size of the DVR's copies (directory::words::BlockSizes).
    std::optional<int> addDvr(const QString &name, quint16 port, int blockIndex = 0)
    {
        directory::DvrDirectory dir(m_files, directory::DvrDirectory::Target::Live, m_texts);
        directory::DvrEditorRows rows = directory::defaultRows(m_texts, QStringLiteral("Bench"));
        rows.name = name;
        rows.address = QStringLiteral("127.0.0.1");
        rows.port = QString::number(port);
        rows.loginId = QStringLiteral("admin");
        rows.password = QStringLiteral("1234");
        rows.bufferSize = m_texts.text(directory::words::blockSizeTextId(blockIndex)); // 0: "256 KBytes"
        const std::optional<int> key = dir.insert(rows);
        if (!key || !dir.assignDisk(*key, m_letter))
            return std::nullopt;
        return key;
    }

    /// The product's intervals; nothing resolves names or checks MAC conflicts.
    backup::DvrSession::Services services()
    {
        return {m_files, m_texts, m_log, core::SystemClock::instance(), m_disks, core::EngineIntervals{}, {}, {}, {}};
    }

    /// Where the copies of a DVR with this MAC6 go.
    QString backupDirectory(const QString &mac6) const { return m_root + QStringLiteral("Backup/") + mac6 + u'/'; }

private:
    const QString m_root;
    core::ProgramDirectory m_dir;
    core::Settings m_settings = core::Settings::defaults();
    store::DatabaseFiles m_files;
    lang::StringTable m_texts;
    logs::CurrentOperator m_operator;
    logs::ProgramLog m_log;
    backup::DiskTable m_disks;
    QChar m_letter;
};

} // namespace kestrel::bench
