// The whole update path of the windowed program against the local HTTPS update server: the About
// box's check opens the update dialog, Update hands a verified download to kestrel-update, which
// replaces a portable install and starts the new version; a cancelled dialog lets the next login
// check again and starts nothing.
#include "gui/update/UpdateFlow.h"
#include "gui/main/AboutDialog.h"
#include "gui/update/AboutUpdateButton.h"
#include "gui/update/UpdateChecker.h"
#include "gui/update/UpdateDialog.h"
#include "lang/StringTable.h"

#include "UpdateNetworkFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace kestrel::test {
namespace {

class UpdateFlowTest : public UpdateNetworkTest
{
protected:
    std::unique_ptr<gui::UpdateFlow> flowFor(const TestInstall &install, const QString &at)
    {
        return std::make_unique<gui::UpdateFlow>(
            gui::UpdateFlow::Setup { serverAt(at), update::ReleaseSignature::fromKeyFile(server().publicKeyPath()),
                update::UpdateHandOver(install.path(), install.path()), ThisBuild, false },
            &window);
    }
    QWidget window;
    lang::StringTable texts;
};

TEST_F(UpdateFlowTest, FromTheAboutBoxToTheNewProgramRunning)
{
    TestInstall install;
    ASSERT_TRUE(install.trustKey(server().publicKeyPath()));
    const QString at = prefix("plain");
    ASSERT_TRUE(server().publish(at, TestInstall::newProgram(), "02.00.10.0001\n"));
    window.show();
    auto flow = flowFor(install, at);
    bool started = false;
    QObject::connect(flow.get(), &gui::UpdateFlow::updateStarted, &window, [&started] { started = true; });

    gui::AboutDialog about(texts, QStringLiteral("2.0.3(Build 5)"), &window);
    gui::attachUpdateButton(about, about.checkUpdateButton(), *flow->checker(), true, true, texts.text(20165));
    about.show();
    ASSERT_TRUE(about.checkUpdateButton()->isVisible());
    about.checkUpdateButton()->click();
    ASSERT_TRUE(waitFor([&] { return flow->dialog() != nullptr; }, std::chrono::seconds(60)));
    EXPECT_FALSE(about.isVisible());
    gui::UpdateDialog *dialog = flow->dialog();
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("newVersion"))->text(), QStringLiteral("2.0.10(Build 1)"));

    dialog->findChild<QPushButton *>(QStringLiteral("update"))->click();
    ASSERT_TRUE(waitFor([&] { return started; }, std::chrono::seconds(120)));
    ASSERT_TRUE(waitFor([&] { return !install.started().isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(install.started(), "2.0.10(Build 1) --data-dir " + install.path().toLocal8Bit() + '\n');
    EXPECT_EQ(readBytes(install.program()), TestInstall::newProgram());
    EXPECT_FALSE(QFile::exists(install.download()));
}

TEST_F(UpdateFlowTest, ACancelledDialogStartsNothingAndTheNextLoginChecksAgain)
{
    TestInstall install;
    const QString at = prefix("plain");
    ASSERT_TRUE(server().publish(at, TestInstall::newProgram(), "02.00.10.0001\n"));
    window.show();
    auto flow = flowFor(install, at);

    // A User's login and a login without "Start Up" never check.
    flow->afterLogin(true, false, gui::UpdateChecker::UpdateModeStartUp);
    flow->afterLogin(true, true, 0);
    EXPECT_FALSE(flow->checker()->busy());

    for (int login = 1; login <= 2; ++login) {
        SCOPED_TRACE(login);
        flow->afterLogin(true, true, gui::UpdateChecker::UpdateModeStartUp);
        ASSERT_TRUE(waitFor([&] { return flow->dialog() != nullptr; }, std::chrono::seconds(60)));
        // While the dialog is up, another login does not check again.
        flow->afterLogin(true, true, gui::UpdateChecker::UpdateModeStartUp);
        flow->dialog()->findChild<QPushButton *>(QStringLiteral("cancel"))->click();
        EXPECT_FALSE(flow->checker()->busy());
        ASSERT_TRUE(waitFor([&] { return flow->dialog() == nullptr; }, std::chrono::seconds(60)));
    }
    EXPECT_TRUE(install.started().isEmpty());
    EXPECT_EQ(readBytes(install.program()), TestInstall::oldProgram());
}

} // namespace
} // namespace kestrel::test
