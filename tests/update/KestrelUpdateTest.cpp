// The update program kestrel-update, run as a real program on a portable install.
#include "TestInstall.h"
#include "support/WaitFor.h"
#include "update/InstallLocation.h"
#include "update/ProgramReplacement.h"

#include <QProcess>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace kestrel::test {
namespace {

/// Runs the install's kestrel-update in its Update directory with `arguments`; its exit code.
int runUpdater(const TestInstall &install, const QStringList &arguments)
{
    QProcess p;
    p.setWorkingDirectory(install.updateDir());
    p.start(install.updater(), arguments);
    EXPECT_TRUE(waitFor([&] { return p.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
    return p.exitCode();
}

TEST(KestrelUpdate, AnyOtherCommandLineChangesNothing)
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

TEST(KestrelUpdate, ReplacesAProgramHeldOpenOnALaterAttempt)
{
    TestInstall install;
    ASSERT_TRUE(writeBytes(install.download(), TestInstall::newProgram(), true));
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
    EXPECT_FALSE(QFile::exists(install.program() + QStringLiteral(".new")));
    EXPECT_TRUE(QFileInfo(install.program()).isExecutable());
    // The new program starts, in the same program directory.
    EXPECT_TRUE(waitFor([&] { return !install.started().isEmpty(); }));
    EXPECT_EQ(install.started(), "2.0.10(Build 1) --data-dir " + install.path().toLocal8Bit() + '\n');
}

TEST(KestrelUpdate, ProgramReplacementOutcomes)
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
    const Case cases[] = {
        { "portable install", true, false, TestInstall::newProgram(), update::ProgramReplacement::Result::Replaced,
            true, 1 },
        { "a download that does not run", true, false, QByteArray("not a program"),
            update::ProgramReplacement::Result::NewProgramFailed, false, 1 },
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
        ASSERT_TRUE(writeBytes(install.download(), c.download, true));
        const int held = ::open(install.program().toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        if (c.lockedThroughout) {
            ASSERT_EQ(::flock(held, LOCK_SH), 0);
        }
        update::ProgramReplacement replacement;
        replacement.paths
            = { install.download().toStdString(), install.program().toStdString(), install.path().toStdString() };
        replacement.attempts = 5;
        replacement.retry = std::chrono::milliseconds(1);
        EXPECT_EQ(replacement.run(), c.result);
        ::close(held);
        EXPECT_EQ(replacement.attemptsMade, c.attempts);
        EXPECT_EQ(readBytes(install.program()), c.replaced ? TestInstall::newProgram() : TestInstall::oldProgram());
        // The download is gone either way, and whichever program is installed was started.
        EXPECT_FALSE(QFile::exists(install.download()));
        EXPECT_FALSE(QFile::exists(install.program() + QStringLiteral(".new")));
        const QByteArray version = c.replaced ? "2.0.10(Build 1)" : "2.0.3(Build 5)";
        EXPECT_TRUE(waitFor([&] { return !install.started().isEmpty(); }));
        EXPECT_TRUE(install.started().startsWith(version)) << install.started().constData();
    }
}

TEST(KestrelUpdate, InstallKinds)
{
    TestInstall portable;
    EXPECT_EQ(update::installKind(portable.path().toStdString()), update::InstallKind::Portable);
    // Root-owned system directories belong to the package manager, for every user.
    EXPECT_EQ(update::installKind("/usr/bin"), update::InstallKind::PackageManaged);
    TestInstall prefix(false);
    EXPECT_EQ(update::installKind(prefix.path().toStdString()),
        ::geteuid() == 0 ? update::InstallKind::PackageManaged : update::InstallKind::UserPrefix);
}

TEST(KestrelUpdate, LinksNoQt)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), { QStringLiteral(KESTREL_UPDATE_BINARY) });
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const QByteArray libraries = ldd.readAllStandardOutput();
    EXPECT_FALSE(libraries.contains("libQt")) << libraries.constData();
}

} // namespace
} // namespace kestrel::test
