// A backup disk unmounted in the middle of a copy and mounted again (a bind mount of a sandbox
// folder, so its files survive; skipped where mounting is not permitted): the copy stops with its
// bytes recorded, nothing is forgotten while the disk is away, and the copy resumes from its offset
// when the disk is back.
#include "support/SkipUnlessCi.h"
#include "SessionSimFixture.h"

#include "backup/DiskMonitor.h"
#include "backup/MountWatcher.h"

#include <QFile>
#include <QtTest/QTest>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace kestrel::backup {
namespace {

using namespace std::chrono_literals;

constexpr int TextNoDisk = 20116;

class SessionDiskGoneTest : public SessionSimTest
{
protected:
    sim::DvrConfig dvrConfig() const override
    {
        sim::DvrConfig c = SessionSimTest::dvrConfig();
        c.minFileSize = c.maxFileSize = 300 * 1024;
        return c;
    }
    /// The system's own view: the backup folder is a volume only while it is mounted.
    std::vector<DiskTable::MountedVolume> mountedVolumes() const override
    {
        std::vector<DiskTable::MountedVolume> out;
        for (const DiskTable::MountedVolume &v : DiskTable::systemVolumes()) {
            if (QDir::cleanPath(v.root) == QDir::cleanPath(root))
                out.push_back(v);
        }
        return out;
    }

    bool mount() { return ::mount(path("store").toLocal8Bit().constData(), mountPoint().constData(), nullptr, MS_BIND, nullptr) == 0; }
    bool unmount() { return ::umount2(mountPoint().constData(), MNT_DETACH) == 0; }
    QByteArray mountPoint() const { return QDir::cleanPath(path("disk")).toLocal8Bit(); }

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(path("store")));
        ASSERT_TRUE(QDir().mkpath(path("disk")));
        if (!mount())
            KESTREL_SKIP_UNLESS_CI("cannot bind-mount a folder here (" << std::strerror(errno) << ")");
        m_mounted = true;
        SessionSimTest::SetUp();
    }
    void TearDown() override
    {
        if (m_mounted)
            unmount();
        SessionSimTest::TearDown();
    }

    bool m_mounted = false;
};

TEST_F(SessionDiskGoneTest, ACopyStopsWhenItsDiskGoesAndResumesFromItsOffsetWhenItIsBack)
{
    ASSERT_EQ(disks->disks().size(), 1u);
    ASSERT_TRUE(disks->disks().front().present);
    MountWatcher watcher;
    DiskMonitor monitor(*disks, watcher);
    DvrSession session(addDvr(), services());
    QObject::connect(&monitor, &DiskMonitor::diskGone, &session, [&](QChar, const QString &r) { session.diskGone(r); });
    QObject::connect(&monitor, &DiskMonitor::diskBack, &session, [&](QChar, const QString &) { session.StartNextCopy(); });
    std::vector<std::pair<int, qint64>> ends;
    std::vector<int> messages;
    QObject::connect(&session, &DvrSession::copyEnded, &session, [&](int, int code, qint64 bytes) { ends.emplace_back(code, bytes); });
    QObject::connect(&session, &DvrSession::message, &session, [&](int, int text, qint64) { messages.push_back(text); });

    sim::SimulatedDvr &dvr = simulator->dvr(0);
    dvr.faults().bandwidth = 200 * 1024;
    session.login(false);
    ASSERT_TRUE(test::waitFor([&] { return session.copiedBytes() > 60 * 1024; }, 30s));
    ASSERT_TRUE(unmount());
    ASSERT_TRUE(test::waitFor([&] { return !ends.empty(); }, 60s)) << "the mount watcher saw nothing";
    ASSERT_EQ(ends[0].first, BackupTransfer::Stopped);
    const qint64 stoppedAt = ends[0].second;
    EXPECT_GT(stoppedAt, 60 * 1024);

    // While the disk is away the stopped copy is neither resumed elsewhere nor forgotten: the
    // backup halts for want of a disk and the row keeps its offset.
    dvr.faults().bandwidth = 0;
    session.RefreshFileList();
    ASSERT_TRUE(test::waitFor([&] { return session.isHalted(); }, 60s));
    EXPECT_EQ(messages, std::vector<int>{TextNoDisk});
    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].state, 4);
    EXPECT_EQ(r[0].csize, stoppedAt);
    const QString name = r[0].name.mid(7);

    // Back: the copy goes on from its offset in the same file, and the rest follow.
    const qint64 sentBefore = dvr.fileBytesSent();
    ASSERT_TRUE(mount());
    ASSERT_TRUE(test::waitFor([&] {
        return std::count_if(ends.begin(), ends.end(), [](const auto &e) { return e.first == 0; }) == 5
            && !session.isCopying();
    }, 30s)) << ends.size() << " copies ended";
    const qint64 total = expectEveryFinishedRecordingCopied();
    EXPECT_EQ(dvr.fileBytesSent() - sentBefore, total - stoppedAt) << "only the rest of " << name.toStdString();
    session.logoutByUser();
}

} // namespace
} // namespace kestrel::backup
