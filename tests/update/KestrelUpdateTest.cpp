// The update program kestrel-update, run as a real program on a portable install.
#include "TestInstall.h"
#include "TestReleaseKey.h"
#include "support/WaitFor.h"
#include "update/InstallLocation.h"
#include "update/ProgramReplacement.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTimer>

#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace kestrel::test {
namespace {

/// The update program's tests, with a release key of their own.
class KestrelUpdate : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_key = new TestReleaseKey;
        if (!s_key->create())
            s_error = s_key->error();
        else
            s_release = s_key->release(TestInstall::newProgram(), QStringLiteral("2.0.10.1"));
    }
    static void TearDownTestSuite()
    {
        delete s_key;
        s_key = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString();
        ASSERT_FALSE(s_release.manifest.isEmpty());
    }
    static TestReleaseKey &key() { return *s_key; }
    /// The new test program, signed as release 2.0.10.1.
    static const TestReleaseKey::Release &newRelease() { return s_release; }
    /// An install that trusts the key, with the new release downloaded into it.
    static void downloadNewRelease(const TestInstall &install)
    {
        ASSERT_TRUE(install.trustKey(key().publicKeyPath()));
        ASSERT_TRUE(install.placeDownload(TestInstall::newProgram(), newRelease().manifest, newRelease().signature));
    }

    static inline TestReleaseKey *s_key = nullptr;
    static inline TestReleaseKey::Release s_release;
    static inline QString s_error;
};

/// Runs the install's kestrel-update in its Update directory with `arguments`; its exit code.
int runUpdater(const TestInstall &install, const QStringList &arguments)
{
    QProcess p;
    p.setWorkingDirectory(install.updateDir());
    p.start(install.updater(), arguments);
    EXPECT_TRUE(waitFor([&] { return p.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
    return p.exitCode();
}

TEST_F(KestrelUpdate, AnyOtherCommandLineChangesNothing)
{
    const QStringList cases[] = {
        {},
        { QStringLiteral("*kestrel update*") },
        { QStringLiteral("*KESTREL UPDATE* ") },
        { QStringLiteral(" *KESTREL UPDATE*") },
        { QStringLiteral("*KESTREL"), QStringLiteral("UPDATE*") },
        { QStringLiteral("*KESTREL UPDATE*"), QStringLiteral("*KESTREL UPDATE*") },
        { QStringLiteral("KESTREL UPDATE") },
    };
    for (const QStringList &arguments : cases) {
        SCOPED_TRACE(arguments.join(u'|').toStdString());
        TestInstall install;
        ASSERT_TRUE(writeBytes(install.download(), TestInstall::newProgram(), true));
        EXPECT_EQ(runUpdater(install, arguments), 0);
        EXPECT_EQ(readBytes(install.program()), TestInstall::oldProgram());
        EXPECT_EQ(readBytes(install.download()), TestInstall::newProgram());
        EXPECT_FALSE(QFile::exists(install.program() + QStringLiteral(".previous")));
        EXPECT_EQ(install.started(), QByteArray());
    }
}

TEST_F(KestrelUpdate, ReplacesAProgramHeldOpenOnALaterAttempt)
{
    TestInstall install;
    downloadNewRelease(install);
    // The old program still closing: it holds its lock (as the running program does) for 2 s.
    const int held = ::open(install.program().toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_SH), 0);
    QByteArray installedWhenReleased;
    QObject context;
    QTimer::singleShot(2000, &context, [&] {
        installedWhenReleased = readBytes(install.program());
        ::close(held);
    });
    EXPECT_EQ(runUpdater(install, { QStringLiteral("*KESTREL UPDATE*") }), 0);
    // Until the lock went, the program was not touched.
    EXPECT_EQ(installedWhenReleased, TestInstall::oldProgram());
    EXPECT_EQ(readBytes(install.program()), TestInstall::newProgram());
    EXPECT_EQ(readBytes(install.program() + QStringLiteral(".previous")), TestInstall::oldProgram());
    EXPECT_FALSE(QFile::exists(install.download()));
    EXPECT_FALSE(QFile::exists(install.manifest()));
    EXPECT_FALSE(QFile::exists(install.manifestSignature()));
    EXPECT_FALSE(QFile::exists(install.program() + QStringLiteral(".new")));
    EXPECT_TRUE(QFileInfo(install.program()).isExecutable());
    // The new program starts, in the same program directory.
    EXPECT_TRUE(waitFor([&] { return !install.started().isEmpty(); }));
    EXPECT_EQ(install.started(), "2.0.10(Build 1) --data-dir " + install.path().toLocal8Bit() + '\n');
}

TEST_F(KestrelUpdate, ProgramReplacementOutcomes)
{
    struct Case
    {
        const char *name;
        bool portable;
        bool lockedThroughout;
        QByteArray download;
        update::ProgramReplacement::Result result;
        bool replaced;
        int attempts;
    };
    const bool root = ::geteuid() == 0;
    const QByteArray notAProgram("not a program");
    const Case cases[] = {
        { "portable install", true, false, TestInstall::newProgram(), update::ProgramReplacement::Result::Replaced,
            true, 1 },
        // Its manifest names these very bytes: it passes the check and fails when asked its version.
        { "a download that does not run", true, false, notAProgram,
            update::ProgramReplacement::Result::NewProgramFailed, false, 1 },
        { "a download other than its manifest's", true, false, TestInstall::oldProgram(),
            update::ProgramReplacement::Result::Refused, false, 1 },
        { "locked for every attempt", true, true, TestInstall::newProgram(),
            update::ProgramReplacement::Result::CopyFailed, false, 5 },
        // Without the marker the directory is a user's own prefix, except for root, whose
        // directories are those of the package manager.
        { "no portable marker", false, false, TestInstall::newProgram(),
            root ? update::ProgramReplacement::Result::NotReplaceable : update::ProgramReplacement::Result::Replaced,
            !root, root ? 0 : 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestInstall install(c.portable);
        TestReleaseKey::Release release = newRelease();
        if (c.download == notAProgram) {
            release = key().edited(release, "length", QByteArray::number(notAProgram.size()));
            release = key().edited(
                release, "sha256", QCryptographicHash::hash(notAProgram, QCryptographicHash::Sha256).toHex());
        }
        ASSERT_TRUE(install.placeDownload(c.download, release.manifest, release.signature));
        const int held = ::open(install.program().toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        if (c.lockedThroughout) {
            ASSERT_EQ(::flock(held, LOCK_SH), 0);
        }
        update::ProgramReplacement replacement;
        replacement.paths
            = update::ProgramReplacement::Paths::of(install.updateDir().toStdString(), install.program().toStdString());
        EXPECT_EQ(replacement.paths.programDir, install.path().toStdString());
        replacement.key = update::ReleaseKey::fromFile(key().publicKeyPath().toStdString());
        replacement.attempts = 5;
        replacement.retry = std::chrono::milliseconds(1);
        EXPECT_EQ(replacement.run(), c.result);
        ::close(held);
        EXPECT_EQ(replacement.attemptsMade, c.attempts);
        EXPECT_EQ(replacement.refusal.empty(), c.result != update::ProgramReplacement::Result::Refused)
            << replacement.refusal;
        EXPECT_EQ(readBytes(install.program()), c.replaced ? TestInstall::newProgram() : TestInstall::oldProgram());
        // The download is gone either way, and whichever program is installed was started.
        EXPECT_FALSE(QFile::exists(install.download()));
        EXPECT_FALSE(QFile::exists(install.manifest()));
        EXPECT_FALSE(QFile::exists(install.program() + QStringLiteral(".new")));
        const QByteArray version = c.replaced ? "2.0.10(Build 1)" : "2.0.3(Build 5)";
        EXPECT_TRUE(waitFor([&] { return !install.started().isEmpty(); }));
        EXPECT_TRUE(install.started().startsWith(version)) << install.started().constData();
    }
}

// The update program checks the release again on the copy it is about to rename into place,
// against the key the install's settings name and the version the installed program reports: an
// older release, a manifest that is not the key's, or a program that is not the manifest's leaves
// the installed program as it was.
TEST_F(KestrelUpdate, AReleaseThatDoesNotCheckIsRefusedBeforeTheRename)
{
    using Release = TestReleaseKey::Release;
    struct Case
    {
        const char *name;
        QByteArray installed;
        QByteArray download;
        std::function<Release()> release;
    };
    const QByteArray newProgram = TestInstall::newProgram();
    const QByteArray oldProgram = TestInstall::oldProgram();
    QByteArray changedProgram = newProgram;
    changedProgram[changedProgram.size() / 2] = static_cast<char>(changedProgram[changedProgram.size() / 2] ^ 1);
    const Case cases[] = {
        { "an older signed release", newProgram, oldProgram,
            [] { return key().release(TestInstall::oldProgram(), QStringLiteral("2.0.3.5")); } },
        { "the installed release again", oldProgram, oldProgram,
            [] { return key().release(TestInstall::oldProgram(), QStringLiteral("2.0.3.5")); } },
        // Signed as 2.0.11.1, but the program reports 2.0.10(Build 1).
        { "a manifest naming another version than the program's", oldProgram, newProgram,
            [] { return key().release(TestInstall::newProgram(), QStringLiteral("2.0.11.1")); } },
        // The download was checked, then replaced before the update program ran.
        { "a program swapped after the download", oldProgram, oldProgram, [] { return newRelease(); } },
        { "a program changed after the download", oldProgram, changedProgram, [] { return newRelease(); } },
        { "no manifest", oldProgram, newProgram,
            [] {
                return Release { QByteArray(), newRelease().signature };
            } },
        { "no manifest signature", oldProgram, newProgram,
            [] {
                return Release { newRelease().manifest, QByteArray() };
            } },
        { "a manifest signed by no key", oldProgram, newProgram,
            [] {
                return Release { newRelease().manifest, QByteArray(64, '\0') };
            } },
        { "a manifest changed after signing", oldProgram, newProgram,
            [] {
                return Release { withManifestField(newRelease().manifest, "version", "2.0.99.1"),
                    newRelease().signature };
            } },
        { "a manifest for another product", oldProgram, newProgram,
            [] { return key().edited(newRelease(), "product", "Marrow"); } },
        { "a manifest for another platform", oldProgram, newProgram,
            [] { return key().edited(newRelease(), "platform", "linux-sparc"); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestInstall install;
        ASSERT_TRUE(writeBytes(install.program(), c.installed, true));
        ASSERT_TRUE(install.trustKey(key().publicKeyPath()));
        const Release release = c.release();
        ASSERT_TRUE(install.placeDownload(c.download, release.manifest, release.signature));

        EXPECT_EQ(runUpdater(install, { QStringLiteral("*KESTREL UPDATE*") }), 0);
        EXPECT_EQ(readBytes(install.program()), c.installed);
        EXPECT_FALSE(QFile::exists(install.program() + QStringLiteral(".previous")));
        EXPECT_FALSE(QFile::exists(install.program() + QStringLiteral(".new")));
        EXPECT_EQ(QDir(install.updateDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        // The installed program, unchanged, is started again.
        const QByteArray version = c.installed == newProgram ? "2.0.10(Build 1)" : "2.0.3(Build 5)";
        ASSERT_TRUE(waitFor([&] { return !install.started().isEmpty(); }));
        EXPECT_EQ(install.started(), version + " --data-dir " + install.path().toLocal8Bit() + '\n');
    }
}

TEST_F(KestrelUpdate, InstallKinds)
{
    TestInstall portable;
    EXPECT_EQ(update::installKind(portable.path().toStdString()), update::InstallKind::Portable);
    // Root-owned system directories belong to the package manager, for every user.
    EXPECT_EQ(update::installKind("/usr/bin"), update::InstallKind::PackageManaged);
    TestInstall prefix(false);
    EXPECT_EQ(update::installKind(prefix.path().toStdString()),
        ::geteuid() == 0 ? update::InstallKind::PackageManaged : update::InstallKind::UserPrefix);
}

TEST_F(KestrelUpdate, LinksNoQt)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), { QStringLiteral(KESTREL_UPDATE_BINARY) });
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const QByteArray libraries = ldd.readAllStandardOutput();
    EXPECT_FALSE(libraries.contains("libQt")) << libraries.constData();
}

} // namespace
} // namespace kestrel::test
