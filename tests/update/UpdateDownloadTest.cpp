// The download of the new program against the local HTTPS server: a complete, correctly signed
// program is kept; every fault deletes what came, leaves the installed program as it was and
// gives the update program nothing to start.
#include "UpdateNetworkFixture.h"

#include "update/UpdateHandOver.h"

#include <QDir>

namespace kestrel::test {
namespace {

TEST_F(UpdateNetworkTest, ACompleteSignedProgramIsKept)
{
    TestInstall install;
    const QString at = prefix("plain");
    ASSERT_TRUE(server().publish(at, TestInstall::newProgram(), "02.00.10.0001\n"));
    const DownloadRun run = download(serverAt(at), install.updateDir());
    ASSERT_EQ(run.result.outcome, update::UpdateDownloadResult::Outcome::Verified) << run.result.error.toStdString();
    EXPECT_EQ(run.result.programPath, install.download());
    EXPECT_EQ(readBytes(install.download()), TestInstall::newProgram());
    EXPECT_FALSE(QFile::exists(install.download() + QStringLiteral(".part")));
    EXPECT_GE(run.progressSignals, 2);
    EXPECT_TRUE(server().requests().contains('/' + at.toLatin1() + "/kestrel2/v1/KestrelPRO2.exe Marrow"));
}

TEST_F(UpdateNetworkTest, FaultyDownloadsStartNothingAndLeaveTheProgramAlone)
{
    struct Case
    {
        const char *name;
        const char *behaviour;
        bool trusted;
        bool wrongSignature;
        bool noSignature;
    };
    const Case cases[] = {
        { "a body short of its content length", "short", true, false, false },
        { "a body beyond its content length", "long", true, false, false },
        { "no content length", "nolength", true, false, false },
        { "a signature by another key", "plain", true, true, false },
        { "no signature on the server", "plain", true, false, true },
        { "a certificate nobody trusts", "plain", false, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestInstall install;
        // A program left by an earlier, interrupted update must not survive either.
        ASSERT_TRUE(writeBytes(install.download(), TestInstall::newProgram(), true));
        const QString at = prefix(c.behaviour);
        ASSERT_TRUE(server().publish(at, TestInstall::newProgram(), "02.00.10.0001\n"));
        if (c.wrongSignature) {
            ASSERT_TRUE(server().replaceSignature(at, server().signatureBy(server().strangerSigningKeyPath(), at)));
        }
        if (c.noSignature) {
            ASSERT_TRUE(server().removeSignature(at));
        }

        const DownloadRun run = download(serverAt(at, c.trusted), install.updateDir());
        EXPECT_EQ(run.result.outcome, update::UpdateDownloadResult::Outcome::Failed);
        EXPECT_FALSE(run.result.error.isEmpty());
        EXPECT_EQ(QDir(install.updateDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        EXPECT_EQ(readBytes(install.program()), TestInstall::oldProgram());
        // The hand-over refuses without a verified download: no update program, no new program.
        QString error;
        EXPECT_FALSE(update::UpdateHandOver(install.path(), install.path()).start(&error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(install.started(), QByteArray());
    }
}

TEST_F(UpdateNetworkTest, CancelDeletesThePartialProgramAndStartsNothing)
{
    TestInstall install;
    const QString at = prefix("slow");
    ASSERT_TRUE(server().publish(at, TestInstall::newProgram(), "02.00.10.0001\n"));
    const DownloadRun run = download(serverAt(at), install.updateDir(), true);
    EXPECT_EQ(run.result.outcome, update::UpdateDownloadResult::Outcome::Cancelled);
    EXPECT_EQ(QDir(install.updateDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    EXPECT_FALSE(update::UpdateHandOver(install.path(), install.path()).start());
    EXPECT_EQ(readBytes(install.program()), TestInstall::oldProgram());
    EXPECT_EQ(install.started(), QByteArray());
}

} // namespace
} // namespace kestrel::test
