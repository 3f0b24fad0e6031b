// The update dialog against the local HTTPS update server: its texts, Update through to the new
// program running, Cancel during a download, and a package-managed install.
#include "gui/update/UpdateDialog.h"

#include "UpdateNetworkFixture.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace kestrel::test {
namespace {

// Gives each test one network manager that outlives its dialogs, plus helpers that build the
// dialog, find its children by name and save screenshots on request.
class UpdateDialogTest : public UpdateNetworkTest
{
protected:
    std::unique_ptr<gui::UpdateDialog> dialogFor(const TestInstall &install, const QString &at)
    {
        // The dialog offers 02.00.10.0001 from the given server path and checks signatures against
        // the test server's public key; the hand-over uses the install's path both as program
        // directory and as data directory.
        auto dialog = std::make_unique<gui::UpdateDialog>(&m_dialogNetwork, serverAt(at),
            update::ReleaseSignature::fromKeyFile(server().publicKeyPath()),
            update::UpdateHandOver(install.path(), install.path()), ThisBuild, QByteArray("02.00.10.0001"));
        dialog->show();
        return dialog;
    }
    /// With KESTREL_SCREENSHOTS set (scripts/screenshots.d/update.sh), the dialog is saved there.
    static void screenshot(QWidget *w, const char *name)
    {
        const QString dir = qEnvironmentVariable("KESTREL_SCREENSHOTS");
        // Nothing is saved unless the variable is set; the files go to that directory as
        // update-<name>.png.
        if (!dir.isEmpty())
            w->grab().save(dir + QStringLiteral("/update-") + QString::fromLatin1(name) + QStringLiteral(".png"));
    }
    template<typename T> static T *child(QWidget *w, const char *name)
    {
        // Children are found by object name, so these tests depend on the dialog naming its
        // widgets currentVersion, newVersion, update, cancel, progress, status and question; a
        // renamed widget gives a null pointer here.
        return w->findChild<T *>(QString::fromLatin1(name));
    }
    // Declared in the fixture, so it is destroyed only after the test body has destroyed the
    // dialog that uses it.
    QNetworkAccessManager m_dialogNetwork;
};

TEST_F(UpdateDialogTest, UpdateRunsTheNewProgram)
{
    TestInstall install;
    // The install trusts the server's public key before the update runs to the end; the cancel and
    // failure tests never complete a download and skip this step.
    ASSERT_TRUE(install.trustKey(server().publicKeyPath()));
    const QString at = prefix("plain");
    ASSERT_TRUE(server().publish(at, TestInstall::newProgram(), "02.00.10.0001\n"));
    auto dialog = dialogFor(install, at);
    EXPECT_EQ(child<QLabel>(dialog.get(), "currentVersion")->text(), QStringLiteral("2.0.3(Build 5)"));
    // The four-part server version 02.00.10.0001 is shown as 2.0.10(Build 1), in the same form as
    // the current version.
    EXPECT_EQ(child<QLabel>(dialog.get(), "newVersion")->text(), QStringLiteral("2.0.10(Build 1)"));
    bool started = false;
    QObject::connect(dialog.get(), &gui::UpdateDialog::updateStarted, dialog.get(), [&] { started = true; });
    auto *update = child<QPushButton>(dialog.get(), "update");
    ASSERT_TRUE(update->isVisible());
    screenshot(dialog.get(), "dialog");
    update->click();
    EXPECT_TRUE(child<QProgressBar>(dialog.get(), "progress")->isVisible());
    // Pressing Update swaps the button for the progress bar at once.
    EXPECT_FALSE(update->isVisible());
    // If the wait fails, the dialog's failure() text is printed to show why the update never
    // started.
    ASSERT_TRUE(waitFor([&] { return started; }, std::chrono::seconds(120))) << dialog->failure().toStdString();
    // The dialog hides itself once updateStarted has been emitted.
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_TRUE(waitFor([&] { return !install.started().isEmpty(); }, std::chrono::seconds(60)));
    // The new test program writes its version and arguments to started(); it must have been given
    // the install path as --data-dir.
    EXPECT_EQ(install.started(), "2.0.10(Build 1) --data-dir " + install.path().toLocal8Bit() + '\n');
    EXPECT_EQ(readBytes(install.program()), TestInstall::newProgram());
}

TEST_F(UpdateDialogTest, CancelDuringTheDownloadStartsNothing)
{
    TestInstall install;
    // The slow server path keeps the download running long enough for the progress bar to move and
    // for Cancel to be pressed halfway.
    const QString at = prefix("slow");
    ASSERT_TRUE(server().publish(at, TestInstall::newProgram(), "02.00.10.0001\n"));
    auto dialog = dialogFor(install, at);
    bool started = false;
    QObject::connect(dialog.get(), &gui::UpdateDialog::updateStarted, dialog.get(), [&] { started = true; });
    child<QPushButton>(dialog.get(), "update")->click();
    auto *progress = child<QProgressBar>(dialog.get(), "progress");
    ASSERT_TRUE(waitFor([&] { return progress->value() > 0; }, std::chrono::seconds(60)));
    screenshot(dialog.get(), "downloading");
    child<QPushButton>(dialog.get(), "cancel")->click();
    EXPECT_FALSE(dialog->isVisible());
    // Cancel closes the dialog as rejected straight away, without waiting for the download to
    // stop.
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    // Whatever the server still sends, nothing is kept and nothing runs.
    QCoreApplication::processEvents();
    EXPECT_FALSE(started);
    EXPECT_EQ(QDir(install.updateDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    EXPECT_EQ(readBytes(install.program()), TestInstall::oldProgram());
    EXPECT_EQ(install.started(), QByteArray());
}

TEST_F(UpdateDialogTest, AFailedDownloadIsShownAndStartsNothing)
{
    TestInstall install;
    // On the short server path the download fails: the dialog stays open, shows the failure in its
    // status label and enables Update again.
    const QString at = prefix("short");
    ASSERT_TRUE(server().publish(at, TestInstall::newProgram(), "02.00.10.0001\n"));
    auto dialog = dialogFor(install, at);
    child<QPushButton>(dialog.get(), "update")->click();
    ASSERT_TRUE(waitFor([&] { return !dialog->failure().isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(child<QLabel>(dialog.get(), "status")->text().contains(dialog->failure()));
    EXPECT_TRUE(child<QPushButton>(dialog.get(), "update")->isEnabled());
    EXPECT_EQ(QDir(install.updateDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    EXPECT_EQ(install.started(), QByteArray());
}

TEST_F(UpdateDialogTest, APackageManagedInstallIsToldToUpdateThePackage)
{
    // /usr/bin belongs to the package manager: the dialog offers no Update.
    TestInstall data;
    // No key file is given and nothing is published, yet the dialog must still show the new
    // version and the package hint instead of the Update button.
    auto dialog = std::make_unique<gui::UpdateDialog>(&m_dialogNetwork, serverAt(prefix("plain")),
        update::ReleaseSignature::fromKeyFile(QString()),
        update::UpdateHandOver(QStringLiteral("/usr/bin"), data.path()), ThisBuild, QByteArray("02.00.10.0001"));
    dialog->show();
    EXPECT_FALSE(child<QPushButton>(dialog.get(), "update")->isVisible());
    EXPECT_TRUE(child<QLabel>(dialog.get(), "question")->text().contains(QStringLiteral("package")));
    screenshot(dialog.get(), "package");
    EXPECT_EQ(child<QLabel>(dialog.get(), "newVersion")->text(), QStringLiteral("2.0.10(Build 1)"));
}

} // namespace
} // namespace kestrel::test
