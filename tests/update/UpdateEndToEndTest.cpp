// A complete update of a portable install: the check, the download, kestrel-update replacing the
// program, and the new program starting and reporting its version; and a download changed after
// it was checked, which kestrel-update refuses.
#include "UpdateNetworkFixture.h"

#include "core/ProgramDirectory.h"
#include "core/Settings.h"
#include "update/UpdateHandOver.h"

#include <QDir>
#include <QProcess>

namespace kestrel::test {
namespace {

TEST_F(UpdateNetworkTest, PortableInstallUpdatedEndToEnd)
{
    TestInstall install;
    const QString at = prefix("plain");
    ASSERT_TRUE(server().publish(at, TestInstall::newProgram(), "02.00.10.0001\n"));
    // The site's own update server, its authority and its signing key, as a site configures them.
    ASSERT_TRUE(writeBytes(install.dir.filePath(QStringLiteral("kestrelpro2.conf")),
        "[Update]\nServerUrl=" + server().url(at).toEncoded() + "\nPublicKey=" + server().publicKeyPath().toUtf8()
            + "\nCaCertificates=" + server().certificatePath().toUtf8() + '\n'));
    const core::ProgramDirectory programDir = core::ProgramDirectory::at(install.path() + u'/');
    const core::Settings settings = core::Settings::load(programDir);
    const update::UpdateServer site = update::UpdateServer::fromSettings(settings, programDir);
    ASSERT_TRUE(site.isUsable()) << site.error.toStdString();

    const update::UpdateCheckResult found = check(site);
    ASSERT_TRUE(found.newer) << found.error.toStdString();
    EXPECT_EQ(update::UpdateVersion::displayTextOf(found.serverText), QStringLiteral("2.0.10(Build 1)"));

    QNetworkAccessManager network;
    update::UpdateDownload download(&network, site, update::ReleaseSignature::fromKeyFile(settings.updatePublicKeyPath),
        ThisBuild, install.updateDir());
    std::optional<update::UpdateDownloadResult> result;
    QObject::connect(&download, &update::UpdateDownload::finished, &download,
        [&result](const update::UpdateDownloadResult &r) { result = r; });
    download.start();
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }, std::chrono::seconds(120)));
    ASSERT_EQ(result->outcome, update::UpdateDownloadResult::Outcome::Verified) << result->error.toStdString();

    const update::UpdateHandOver handOver(install.path(), install.path());
    EXPECT_EQ(handOver.installKind(), update::InstallKind::Portable);
    QString error;
    ASSERT_TRUE(handOver.start(&error)) << error.toStdString();

    // The update program replaces the program and starts the new one in the same program directory.
    ASSERT_TRUE(waitFor([&] { return !install.started().isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(install.started(), "2.0.10(Build 1) --data-dir " + install.path().toLocal8Bit() + '\n');
    EXPECT_EQ(readBytes(install.program()), TestInstall::newProgram());
    EXPECT_EQ(readBytes(install.program() + QStringLiteral(".previous")), TestInstall::oldProgram());
    EXPECT_FALSE(QFile::exists(install.download()));
    QProcess version;
    version.start(install.program(), { QStringLiteral("--version") });
    ASSERT_TRUE(version.waitForFinished(30000));
    EXPECT_EQ(version.readAllStandardOutput(), "KestrelPRO2 2.0.10(Build 1)\n");
}

TEST_F(UpdateNetworkTest, AProgramSwappedAfterTheDownloadIsNotInstalled)
{
    TestInstall install;
    ASSERT_TRUE(install.trustKey(server().publicKeyPath()));
    const QString at = prefix("plain");
    ASSERT_TRUE(server().publish(at, TestInstall::newProgram(), "02.00.10.0001\n"));
    const DownloadRun run = download(serverAt(at), install.updateDir());
    ASSERT_EQ(run.result.outcome, update::UpdateDownloadResult::Outcome::Verified) << run.result.error.toStdString();

    // Between the download and the update program, another program (here an older build of the
    // product itself) takes the download's place.
    ASSERT_TRUE(writeBytes(install.download(), TestInstall::oldProgram(), true));
    const update::UpdateHandOver handOver(install.path(), install.path());
    QString error;
    ASSERT_TRUE(handOver.start(&error)) << error.toStdString();

    // The update program refuses it before the rename and starts the installed program again.
    ASSERT_TRUE(waitFor([&] { return !install.started().isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(install.started(), "2.0.3(Build 5) --data-dir " + install.path().toLocal8Bit() + '\n');
    EXPECT_EQ(readBytes(install.program()), TestInstall::oldProgram());
    EXPECT_FALSE(QFile::exists(install.program() + QStringLiteral(".previous")));
    EXPECT_FALSE(QFile::exists(install.program() + QStringLiteral(".new")));
    EXPECT_EQ(QDir(install.updateDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

} // namespace
} // namespace kestrel::test
