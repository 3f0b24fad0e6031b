// The download of the new program against the local HTTPS server: a complete, correctly signed
// program is kept; every fault deletes what came, leaves the installed program as it was and
// gives the update program nothing to start.
#include "UpdateNetworkFixture.h"

#include "update/UpdateHandOver.h"

#include <QDir>

#include <functional>

namespace kestrel::test {
namespace {

TEST_F(UpdateNetworkTest, ACompleteSignedProgramIsKept)
{
    TestInstall install;
    const QString at = prefix("plain");
    ASSERT_TRUE(server().publish(at, TestInstall::newProgram(), "02.00.10.0001\n"));
    // Trusts the server's certificate and checks the manifest against the trusted release key.
    const DownloadRun run = download(serverAt(at), install.updateDir());
    ASSERT_EQ(run.result.outcome, update::UpdateDownloadResult::Outcome::Verified) << run.result.error.toStdString();
    EXPECT_EQ(run.result.programPath, install.download());
    EXPECT_EQ(readBytes(install.download()), TestInstall::newProgram());
    // Only the finished program remains; no partial file is left next to it.
    EXPECT_FALSE(QFile::exists(install.download() + QStringLiteral(".part")));
    // The checked manifest and its signature stay beside it, for the update program to check again.
    EXPECT_EQ(readBytes(install.manifest()), server().releaseFile(at, QStringLiteral("manifest.txt")));
    EXPECT_EQ(readBytes(install.manifestSignature()), server().releaseFile(at, QStringLiteral("manifest.txt.sig")));
    // At least two progress signals, so progress is reported while the body arrives and not only
    // once.
    EXPECT_GE(run.progressSignals, 2);
    // The program download is requested with the agent "Marrow", unlike the check's KestrelPRO2.
    EXPECT_TRUE(server().requests().contains('/' + at.toLatin1() + "/kestrel2/v1/KestrelPRO2.exe Marrow"));
}

TEST_F(UpdateNetworkTest, FaultyDownloadsStartNothingAndLeaveTheProgramAlone)
{
    // What the server did to the release it publishes, after the release script made it.
    using Change = std::function<void(const QString &at)>;
    static const QString manifest = QStringLiteral("manifest.txt");
    static const QString signature = QStringLiteral("manifest.txt.sig");
    static const QString program = QStringLiteral("KestrelPRO2.exe");
    // Rewrites a published file through `to` without signing again, so the manifest signature no
    // longer matches a changed manifest.
    auto replaced = [](const QString &file, std::function<QByteArray(QByteArray)> to) -> Change {
        return [file, to](const QString &at) {
            EXPECT_TRUE(server().replaceReleaseFile(at, file, to(server().releaseFile(at, file))));
        };
    };
    auto removed = [](const QString &file) -> Change {
        return [file](const QString &at) { EXPECT_TRUE(server().removeReleaseFile(at, file)); };
    };
    // A manifest field changed and signed again with the release key itself.
    auto signedWith = [](const QByteArray &field, const QByteArray &value) -> Change {
        return [field, value](const QString &at) {
            const QByteArray changed = withManifestField(server().releaseFile(at, manifest), field, value);
            EXPECT_TRUE(server().replaceReleaseFile(at, manifest, changed));
            EXPECT_TRUE(server().replaceReleaseFile(at, signature, server().signingKey().sign(changed)));
        };
    };
    // behaviour is the first word of the prefix and selects how the server answers; trusted picks
    // the certificate the client trusts; releaseVersion goes into the signed manifest.
    struct Case
    {
        const char *name;
        const char *behaviour;
        bool trusted;
        const char *releaseVersion;
        Change change;
        const char *why; ///< words of the error
    };
    const Case cases[] = {
        { "a body short of its content length", "short", true, "2.0.10.1", nullptr, "" },
        { "a content length short of the body", "long", true, "2.0.10.1", nullptr, "the release manifest names" },
        { "no content length", "nolength", true, "2.0.10.1", nullptr, "without its length" },
        { "a certificate nobody trusts", "plain", false, "2.0.10.1", nullptr, "" },
        // The release's signed version decides, whatever the unsigned version file says.
        { "an older signed release", "plain", true, "2.0.2.9", nullptr, "not newer" },
        { "the running release again", "plain", true, "2.0.3.5", nullptr, "not newer" },
        { "a manifest signed by another key", "plain", true, "2.0.10.1",
            [](const QString &at) {
                // The unchanged manifest, signed by the stranger key, which the client does not
                // trust.
                EXPECT_TRUE(server().replaceReleaseFile(
                    at, signature, server().strangerKey().sign(server().releaseFile(at, manifest))));
            },
            "signature does not check" },
        { "no manifest signature", "plain", true, "2.0.10.1", removed(signature), "signature could not be" },
        { "no manifest", "plain", true, "2.0.10.1", removed(manifest), "manifest could not be" },
        { "a manifest changed after signing", "plain", true, "2.0.10.1",
            replaced(manifest, [](const QByteArray &m) { return withManifestField(m, "version", "2.0.99.1"); }),
            "signature does not check" },
        { "a manifest for another product", "plain", true, "2.0.10.1", signedWith("product", "Marrow"), "product" },
        { "a manifest for another platform", "plain", true, "2.0.10.1", signedWith("platform", "linux-sparc"),
            "platform" },
        { "a manifest naming a program beyond the size limit", "plain", true, "2.0.10.1",
            signedWith("length", "1073741825"), "out of bounds" },
        { "a program of another length", "plain", true, "2.0.10.1",
            replaced(program, [](const QByteArray &p) { return p + 'x'; }), "the release manifest names" },
        { "a program with one byte changed", "plain", true, "2.0.10.1",
            replaced(program,
                [](QByteArray p) {
                    // Flips the lowest bit of the middle byte: the length stays the same, so only
                    // the SHA-256 comparison can catch it.
                    p[p.size() / 2] = static_cast<char>(p[p.size() / 2] ^ 1);
                    return p;
                }),
            "SHA-256" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestInstall install;
        // A program left by an earlier, interrupted update must not survive either.
        ASSERT_TRUE(install.placeDownload(TestInstall::newProgram(), "left", "over"));
        const QString at = prefix(c.behaviour);
        ASSERT_TRUE(
            server().publish(at, TestInstall::newProgram(), "02.00.10.0001\n", QString::fromLatin1(c.releaseVersion)))
            << server().error().toStdString();
        // The change is applied after the release script has published and before the download
        // starts.
        if (c.change)
            c.change(at);

        const DownloadRun run = download(serverAt(at, c.trusted), install.updateDir());
        EXPECT_EQ(run.result.outcome, update::UpdateDownloadResult::Outcome::Failed);
        EXPECT_FALSE(run.result.error.isEmpty());
        EXPECT_TRUE(run.result.error.contains(QString::fromLatin1(c.why))) << run.result.error.toStdString();
        // Nothing may remain in the update directory, neither the partial download nor the files
        // placed beforehand.
        EXPECT_EQ(QDir(install.updateDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        EXPECT_EQ(readBytes(install.program()), TestInstall::oldProgram());
        // The hand-over refuses without a verified download: no update program, no new program.
        QString error;
        // The install serves as both arguments, as for a portable install; with no verified
        // download, start() must refuse and explain why.
        EXPECT_FALSE(update::UpdateHandOver(install.path(), install.path()).start(&error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(install.started(), QByteArray());
    }
}

TEST_F(UpdateNetworkTest, CancelDeletesThePartialProgramAndStartsNothing)
{
    TestInstall install;
    // The "slow" behaviour keeps the transfer running long enough for the cancellation to arrive
    // mid-body.
    const QString at = prefix("slow");
    ASSERT_TRUE(server().publish(at, TestInstall::newProgram(), "02.00.10.0001\n"));
    // true cancels at the first progress signal with data received.
    const DownloadRun run = download(serverAt(at), install.updateDir(), true);
    EXPECT_EQ(run.result.outcome, update::UpdateDownloadResult::Outcome::Cancelled);
    EXPECT_EQ(QDir(install.updateDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    // start() without an error pointer must refuse in the same way.
    EXPECT_FALSE(update::UpdateHandOver(install.path(), install.path()).start());
    EXPECT_EQ(readBytes(install.program()), TestInstall::oldProgram());
    EXPECT_EQ(install.started(), QByteArray());
}

} // namespace
} // namespace kestrel::test
