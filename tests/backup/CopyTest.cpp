/*
 * Tests the parts of a backup copy: localfile, which builds paths on a backup disk and opens and
 * removes files there; BackupTransfer, which asks for blocks with blockWanted and takes them with
 * deliver; and CopyProgress's rate arithmetic. FakeDvr sits between a transfer and the test. It
 * answers each blockWanted by calling deliver, from a source buffer or through a per-test reply,
 * and records what finished and dvrError report. Each transfer test starts a copy and polls with
 * waitFor until finished has set a code. It then checks the code, the byte count, the hash and the
 * file on disk.
 */
#include "backup/BackupTransfer.h"
#include "backup/CopyProgress.h"
#include "backup/LocalBackupFile.h"
#include "support/Sandbox.h"
#include "support/WaitFor.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::backup {
namespace {

using namespace std::chrono_literals;

// A fixed seed gives the same bytes for the same size on every call.
QByteArray recording(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator gen(42);
    for (char &c : data)
        c = static_cast<char>(gen.generate());
    return data;
}

// Lower-case hex, as toHex produces, to compare with the hash the transfer reports.
QString hexSha(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

/// Plays the session's part: answers each wanted block from `source`, or as `reply` says.
class FakeDvr : public QObject
{
public:
    FakeDvr(BackupTransfer &t, QByteArray source)
        : m_source(std::move(source))
    {
        // Counted before reply is consulted, so the request number passed to reply starts at 1.
        connect(&t, &BackupTransfer::blockWanted, this, [this, &t](qint64 offset, int length) {
            ++requests;
            if (reply) {
                // A reply of nullopt delivers nothing and leaves the transfer waiting.
                if (const auto r = reply(requests, offset, length))
                    t.deliver(r->first, r->second);
                return;
            }
            // mid clips at the end of the source; for 50,000 bytes in 4,096-byte blocks, the
            // thirteenth block is 50,000 − 12 × 4,096 = 848 bytes.
            t.deliver(offset, m_source.mid(offset, length));
        });
        connect(&t, &BackupTransfer::finished, this, [this](int c, qint64 bytes, const QString &s) {
            code = c;
            dvrBytes = bytes;
            sha = s;
        });
        connect(&t, &BackupTransfer::dvrError, this, [this](int e) { error = e; });
    }
    /// Per request: the block to deliver (offset, data), or nothing to stay silent.
    std::function<std::optional<std::pair<qint64, QByteArray>>(int, qint64, int)> reply;
    int requests = 0;
    // -1 means finished has not fired yet; every test polls on this field.
    int code = -1;
    qint64 dvrBytes = -1;
    QString sha;
    int error = -1;

private:
    QByteArray m_source;
};

class CopyTest : public test::Sandbox
{
protected:
    QByteArray readFile(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    BackupTransfer::Setup setup(const QString &file, std::int64_t total)
    {
        // Opens the file with the full size reserved, which the transfer then writes into.
        const localfile::Opened o = localfile::open(root, file, total);
        EXPECT_GE(o.fd, 0);
        BackupTransfer::Setup s;
        s.fd = o.fd;
        s.total = total;
        s.blockSize = 4096;
        // A per-test silence limit; the silence test shortens it to 50 ms.
        s.noData = 2s;
        return s;
    }
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(root)); }
    // Ends in a slash; one case below passes path("disk") without one and expects the same result.
    const QString root = path("disk/");
};

TEST_F(CopyTest, LocalPathsStayInTheBackupDirectoryAndRefuseWhatDisksRefuse)
{
    // A lower-case MAC comes out upper-case in both the directory and the name prefix.
    EXPECT_EQ(*localfile::copyPath(root, QStringLiteral("0a1b2c"), QStringLiteral("CH01_0930_0001"), false),
              root + QStringLiteral("Backup/0A1B2C/0A1B2C_CH01_0930_0001.lk3"));
    // true selects the .exe extension.
    EXPECT_EQ(*localfile::copyPath(path("disk"), QStringLiteral("0A1B2C"), QStringLiteral("X1"), true),
              root + QStringLiteral("Backup/0A1B2C/0A1B2C_X1.exe"));
    // Each name here must be refused with a non-empty reason, including the 16-character one.
    const char *refused[] = {"", "..", ".", "../../etc/pass", "a/b", "a\\b", "a:b", "a*b", "a?b", "a\"b",
                             "a<b", "a>b", "a|b", "tab\there", "end.", "end ", "sixteen_chars_xx"};
    for (const char *name : refused) {
        QString why;
        EXPECT_FALSE(localfile::copyPath(root, QStringLiteral("0A1B2C"), QString::fromUtf8(name), false, &why)) << name;
        EXPECT_FALSE(why.isEmpty());
    }
    // A MAC of seven characters, one of them not hex, is refused.
    EXPECT_FALSE(localfile::copyPath(root, QStringLiteral("000000x"), QStringLiteral("A"), false));
    EXPECT_FALSE(localfile::copyPath(root, QStringLiteral("A"), QString(1, QChar(0)), false));
}

TEST_F(CopyTest, OpeningReservesTheFullSizeAndKeepsExistingBytes)
{
    const QString file = root + QStringLiteral("Backup/0A1B2C/0A1B2C_A.lk3");
    // 1 << 20 is 1,048,576 bytes.
    localfile::Opened o = localfile::open(root, file, 1 << 20);
    ASSERT_GE(o.fd, 0);
    struct stat st{};
    ASSERT_EQ(::fstat(o.fd, &st), 0);
    EXPECT_EQ(st.st_size, 1 << 20);
    // At least that many 512-byte blocks are allocated, so the size is reserved on disk rather
    // than left sparse.
    EXPECT_GE(st.st_blocks * 512, 1 << 20);
    ASSERT_EQ(::pwrite(o.fd, "abc", 3, 0), 3);
    ::close(o.fd);
    // Reopening with a smaller total keeps both the size and the bytes written before.
    o = localfile::open(root, file, 1000); // already larger: untouched
    ASSERT_GE(o.fd, 0);
    ::close(o.fd);
    EXPECT_TRUE(readFile(file).startsWith("abc"));
    EXPECT_EQ(QFileInfo(file).size(), 1 << 20);
    // A size no disk has fails at once and leaves no new file behind.
    const QString huge = root + QStringLiteral("Backup/0A1B2C/0A1B2C_B.lk3");
    // 1 << 60 bytes cannot be reserved: open fails with extendFailed set and removes the file it
    // would have created.
    o = localfile::open(root, huge, std::int64_t(1) << 60);
    EXPECT_LT(o.fd, 0);
    EXPECT_TRUE(o.extendFailed);
    EXPECT_FALSE(QFile::exists(huge));
}

TEST_F(CopyTest, ALinkPlantedOnTheDiskIsNeverFollowedToCreateCutOrDelete)
{
    // What lies outside the disk: a file with content, in a directory of its own.
    const QString outside = path("outside/");
    const QString copyName = QStringLiteral("0A1B2C_A.lk3");
    const QByteArray precious = "evidence that must stay";
    // Replaces any earlier content so each case starts from the same bytes.
    const auto writeOutside = [&](const QString &name) {
        QFile f(outside + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(precious);
    };
    const QString file = root + QStringLiteral("Backup/0A1B2C/") + copyName;
    struct Case
    {
        const char *what;
        std::function<void()> plant;
        QString target; // the file outside the link leads to
    };
    // The link sits at the file itself (to an existing or a missing target), at Backup/<MAC6>, or
    // at Backup.
    const Case cases[] = {
        { "the file is a link to a file outside",
            [&] {
                ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("Backup/0A1B2C")));
                writeOutside(QStringLiteral("precious"));
                ASSERT_TRUE(QFile::link(outside + QStringLiteral("precious"), file));
            },
            outside + QStringLiteral("precious") },
        { "the file is a link to a name outside that does not exist yet",
            [&] {
                ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("Backup/0A1B2C")));
                ASSERT_TRUE(QFile::link(outside + QStringLiteral("new"), file));
            },
            outside + QStringLiteral("new") },
        { "Backup/<MAC6> is a link to a directory outside",
            [&] {
                ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("Backup")));
                writeOutside(copyName);
                ASSERT_TRUE(QFile::link(path("outside"), root + QStringLiteral("Backup/0A1B2C")));
            },
            outside + copyName },
        { "Backup is a link to a directory outside",
            [&] {
                ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("0A1B2C")));
                writeOutside(QStringLiteral("0A1B2C/") + copyName);
                ASSERT_TRUE(QFile::link(path("outside"), root + QStringLiteral("Backup")));
            },
            outside + QStringLiteral("0A1B2C/") + copyName },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from empty root and outside directories.
        ASSERT_TRUE(QDir(root).removeRecursively());
        ASSERT_TRUE(QDir(outside).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(QDir().mkpath(outside));
        c.plant();
        // Recorded because the second case's target does not exist yet and must still not exist
        // afterwards.
        const bool existed = QFile::exists(c.target);
        // A new copy (cut to 0), a resumed one (cut to its offset), and a plain reopening.
        for (const std::int64_t keep : { std::int64_t(0), std::int64_t(5), localfile::KeepAll }) {
            // Every mode must fail with ELOOP and a reason mentioning the symbolic link.
            const localfile::Opened o = localfile::open(root, file, 4096, keep);
            EXPECT_LT(o.fd, 0) << keep;
            if (o.fd >= 0)
                ::close(o.fd);
            EXPECT_EQ(o.error, ELOOP) << keep;
            EXPECT_TRUE(o.reason.contains(QStringLiteral("symbolic link"))) << o.reason.toStdString();
        }
        const localfile::Removed r = localfile::remove(root, file);
        EXPECT_EQ(r.outcome, localfile::Removed::Outcome::Refused);
        EXPECT_EQ(r.error, ELOOP);
        EXPECT_TRUE(r.reason.contains(QStringLiteral("symbolic link"))) << r.reason.toStdString();
        // Outside: as it was, neither created, nor cut, nor deleted.
        EXPECT_EQ(QFile::exists(c.target), existed);
        if (existed) {
            EXPECT_EQ(readFile(c.target), precious);
        }
        // The planted link itself is left in place.
        EXPECT_TRUE(QFileInfo(file).isSymLink() || QFileInfo(QFileInfo(file).path()).isSymLink()
            || QFileInfo(root + QStringLiteral("Backup")).isSymLink());
    }

    // Without a link: created, kept, deleted; a second deletion finds nothing.
    ASSERT_TRUE(QDir(root).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(root));
    // keep 0 with no link succeeds and creates the file.
    localfile::Opened o = localfile::open(root, file, 100, 0);
    ASSERT_GE(o.fd, 0) << o.reason.toStdString();
    ::close(o.fd);
    EXPECT_EQ(localfile::remove(root, file).outcome, localfile::Removed::Outcome::Removed);
    EXPECT_FALSE(QFile::exists(file));
    // A second removal reports Missing rather than Refused.
    EXPECT_EQ(localfile::remove(root, file).outcome, localfile::Removed::Outcome::Missing);
    // A path outside the root, or stepping out of it, is refused before anything is touched.
    EXPECT_EQ(
        localfile::remove(root, outside + QStringLiteral("precious")).outcome, localfile::Removed::Outcome::Refused);
    // A path that climbs out of the root with .. is refused and creates nothing outside.
    EXPECT_LT(localfile::open(root, root + QStringLiteral("Backup/../../outside/x"), 1).fd, 0);
    EXPECT_FALSE(QFile::exists(outside + QStringLiteral("x")));
    // The root is derived back from a path under Backup/; a file directly under the root gives an
    // empty string.
    EXPECT_EQ(localfile::rootOfCopy(file), root);
    EXPECT_EQ(localfile::rootOfCopy(root + QStringLiteral("a.lk3")), QString());
}

TEST_F(CopyTest, AWholeCopyIsWrittenInOrderHashedAndReported)
{
    const QByteArray source = recording(50000);
    const QString file = root + QStringLiteral("a.lk3");
    BackupTransfer t(setup(file, source.size()));
    FakeDvr dvr(t, source);
    t.start();
    ASSERT_TRUE(test::waitFor([&] { return dvr.code != -1; }));
    EXPECT_EQ(dvr.code, BackupTransfer::Completed);
    EXPECT_EQ(dvr.dvrBytes, source.size());
    EXPECT_EQ(dvr.sha, hexSha(source));
    // (50,000 + 4,095) / 4,096 = 13 requests, one per block, the last a short one.
    EXPECT_EQ(dvr.requests, (50000 + 4095) / 4096);
    EXPECT_EQ(readFile(file), source);
    EXPECT_FALSE(t.isRunning());
}

TEST_F(CopyTest, AResumedSelfPlayingCopyHashesTheRecordingOnlyAndAllOfIt)
{
    // 1,000-byte head: "MZ" plus 998 filler bytes.
    const QByteArray head = QByteArray("MZ") + QByteArray(998, 'h');
    const QByteArray source = recording(30000);
    const QString file = root + QStringLiteral("a.exe");
    {
        // The first session wrote the head and 12,000 recording bytes.
        localfile::Opened o = localfile::open(root, file, head.size() + source.size());
        ASSERT_TRUE(localfile::writeHead(o.fd, head));
        ASSERT_EQ(::pwrite(o.fd, source.constData(), 12000, head.size()), 12000);
        ::close(o.fd);
    }
    BackupTransfer::Setup s = setup(file, head.size() + source.size());
    s.dvrOffset = 12000;
    // The DVR offset counts recording bytes only, so the local position adds the head: 1,000 +
    // 12,000 = 13,000.
    s.localPosition = head.size() + 12000;
    s.headerSize = head.size();
    BackupTransfer t(s);
    FakeDvr dvr(t, source);
    t.start();
    ASSERT_TRUE(test::waitFor([&] { return dvr.code != -1; }));
    EXPECT_EQ(dvr.code, BackupTransfer::Completed);
    EXPECT_EQ(dvr.dvrBytes, source.size());
    // The hash covers all 30,000 recording bytes, the 12,000 from the first session included, and
    // not the head.
    EXPECT_EQ(dvr.sha, hexSha(source));
    EXPECT_EQ(readFile(file), head + source);
}

TEST_F(CopyTest, AStopWhileTheBytesAlreadyOnDiskAreHashedEndsTheCopyThere)
{
    // A resumed copy first reads back and hashes what the disk holds; the stop flag is read there
    // from the worker while another thread sets it (ThreadSanitizer checks the access).
    const std::int64_t onDisk = std::int64_t(32) << 20;
    BackupTransfer::Setup s = setup(root + QStringLiteral("big.lk3"), onDisk + 4096);
    s.dvrOffset = onDisk;
    s.localPosition = onDisk;
    BackupTransfer t(s);
    FakeDvr dvr(t, recording(4096));
    t.start();
    // Called right after start, so the stop lands while the bytes on disk are being read back and
    // hashed.
    t.stop();
    ASSERT_TRUE(test::waitFor([&] { return dvr.code != -1; }));
    EXPECT_EQ(dvr.code, BackupTransfer::Stopped);
    // The bytes already on disk are reported, and no hash, since the copy did not complete.
    EXPECT_EQ(dvr.dvrBytes, onDisk);
    EXPECT_TRUE(dvr.sha.isEmpty());
    EXPECT_FALSE(t.isRunning());
}

TEST_F(CopyTest, SixEmptyRepliesInARowStopTheCopyFiveDoNot)
{
    const QByteArray source = recording(10000);
    for (const int empties : {5, 6}) {
        BackupTransfer t(setup(root + QStringLiteral("e%1.lk3").arg(empties), source.size()));
        FakeDvr dvr(t, source);
        dvr.reply = [&](int n, qint64 offset, int length) -> std::optional<std::pair<qint64, QByteArray>> {
            // The second block comes only after `empties` empty replies.
            if (n >= 2 && n < 2 + empties)
                return std::make_pair(offset, QByteArray());
            return std::make_pair(offset, source.mid(offset, length));
        };
        t.start();
        ASSERT_TRUE(test::waitFor([&] { return dvr.code != -1; }));
        if (empties == 5) {
            EXPECT_EQ(dvr.code, BackupTransfer::Completed);
        } else {
            EXPECT_EQ(dvr.code, BackupTransfer::Stopped);
            // Only the first block, 4,096 bytes, was written before the empty replies.
            EXPECT_EQ(dvr.dvrBytes, 4096);
            EXPECT_TRUE(dvr.sha.isEmpty());
        }
    }
}

TEST_F(CopyTest, SilenceStopAndAFailedWriteEndTheCopyWithTheBytesSoFar)
{
    const QByteArray source = recording(20000);
    {
        BackupTransfer::Setup s = setup(root + QStringLiteral("quiet.lk3"), source.size());
        s.noData = 50ms;
        BackupTransfer t(s);
        FakeDvr dvr(t, source);
        dvr.reply = [&](int n, qint64 offset, int length) -> std::optional<std::pair<qint64, QByteArray>> {
            if (n == 1)
                return std::make_pair(offset, source.mid(offset, length));
            // Only the first request is answered; the rest stay silent until the 50 ms limit ends
            // the copy with NoData.
            return std::nullopt;
        };
        t.start();
        ASSERT_TRUE(test::waitFor([&] { return dvr.code != -1; }));
        EXPECT_EQ(dvr.code, BackupTransfer::NoData);
        EXPECT_EQ(dvr.dvrBytes, 4096);
    }
    {
        BackupTransfer t(setup(root + QStringLiteral("stop.lk3"), source.size()));
        FakeDvr dvr(t, source);
        dvr.reply = [&](int n, qint64 offset, int length) -> std::optional<std::pair<qint64, QByteArray>> {
            if (n == 3) {
                // Stopped with error 37 during the third request, after two blocks, 8,192 bytes;
                // the code reaches dvrError.
                t.stop(37); // the DVR closed the file
                return std::nullopt;
            }
            return std::make_pair(offset, source.mid(offset, length));
        };
        t.start();
        ASSERT_TRUE(test::waitFor([&] { return dvr.code != -1; }));
        EXPECT_EQ(dvr.code, BackupTransfer::Stopped);
        EXPECT_EQ(dvr.dvrBytes, 8192);
        EXPECT_EQ(dvr.error, 37);
    }
    {
        // /dev/full takes no bytes: the first write fails and is not counted.
        BackupTransfer::Setup s;
        // Opened directly, bypassing localfile::open, so the very first write fails.
        s.fd = ::open("/dev/full", O_RDWR | O_CLOEXEC);
        ASSERT_GE(s.fd, 0);
        s.total = source.size();
        s.blockSize = 4096;
        BackupTransfer t(s);
        FakeDvr dvr(t, source);
        t.start();
        ASSERT_TRUE(test::waitFor([&] { return dvr.code != -1; }));
        EXPECT_EQ(dvr.code, BackupTransfer::Stopped);
        EXPECT_EQ(dvr.dvrBytes, 0);
    }
    {
        // A resume position beyond the end of the local file cannot be reached.
        BackupTransfer::Setup s = setup(root + QStringLiteral("short.lk3"), 100);
        // The file was opened at 100 bytes, then total and resume position are raised past its
        // end.
        s.total = 5000;
        s.localPosition = 4000;
        s.dvrOffset = 4000;
        BackupTransfer t(s);
        FakeDvr dvr(t, source);
        t.start();
        ASSERT_TRUE(test::waitFor([&] { return dvr.code != -1; }));
        EXPECT_EQ(dvr.code, BackupTransfer::SeekFailed);
        // The seek fails before any block is requested.
        EXPECT_EQ(dvr.requests, 0);
    }
}

TEST_F(CopyTest, ABlockForAnotherOffsetIsNeverWrittenInPlaceOfTheWantedOne)
{
    const QByteArray source = recording(9000);
    BackupTransfer t(setup(root + QStringLiteral("o.lk3"), source.size()));
    FakeDvr dvr(t, source);
    dvr.reply = [&](int n, qint64 offset, int length) -> std::optional<std::pair<qint64, QByteArray>> {
        if (n == 2)
            return std::make_pair(offset + 100, source.mid(offset + 100, length)); // stale
        return std::make_pair(offset, source.mid(offset, length));
    };
    t.start();
    ASSERT_TRUE(test::waitFor([&] { return dvr.code != -1; }));
    EXPECT_EQ(dvr.code, BackupTransfer::Completed);
    // The file still matches the source byte for byte, so the mismatched block was not written at
    // the wanted offset.
    EXPECT_EQ(readFile(root + QStringLiteral("o.lk3")), source);
}

TEST(CopyProgressTest, SamplesMeasureOnlyBytesSinceThePreviousTick)
{
    CopyProgress p;
    // Copy of 3,000,000 bytes resumed at 1,000,000.
    p.begin(1000, 3'000'000, 1'000'000); // resumed at 1,000,000
    p.sample(5000, 1002, 1'000'000);
    EXPECT_EQ(p.speedKbps(), 0);
    EXPECT_EQ(p.averageKbps(), 0);
    // 250,000 bytes in 2 s is 125,000 bytes per second, which the expectation puts at 1,000, that
    // is 1,000,000 bits per second.
    p.sample(7000, 1004, 1'250'000); // 250,000 bytes in 2 s
    EXPECT_EQ(p.speedKbps(), 1000);
    EXPECT_EQ(p.averageKbps(), 1000);
    EXPECT_EQ(p.estimatedTotalSeconds(), 32); // 2,000,000 / 250,000 × 4 s since the start
    EXPECT_EQ(p.remainingSeconds(), 28);
    p.sample(9000, 1006, 1'375'000);
    // 125,000 bytes in the 2 s since the previous sample halves the speed to 500.
    EXPECT_EQ(p.speedKbps(), 500);
    EXPECT_EQ(p.averageKbps(), 750);
    // Repeating the previous sample's arguments measures no bytes and no time, and the speed drops
    // to 0 instead of being carried over.
    p.sample(9000, 1006, 1'375'000); // no time passed
    EXPECT_EQ(p.speedKbps(), 0);
}

} // namespace
} // namespace kestrel::backup
