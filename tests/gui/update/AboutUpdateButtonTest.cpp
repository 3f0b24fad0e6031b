// The About box's "Check for update" button: when it shows, and what pressing it does.
#include "gui/update/AboutUpdateButton.h"
#include "gui/main/AboutDialog.h"
#include "gui/update/UpdateChecker.h"
#include "lang/StringTable.h"

#include "UpdateNetworkFixture.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace kestrel::test {
namespace {

// Adds a string table to the network fixture; each case builds its About box from it and takes the
// button's text from it.
class AboutUpdateButtonTest : public UpdateNetworkTest
{
protected:
    lang::StringTable texts;
};

TEST_F(AboutUpdateButtonTest, ShownOnlyToALoggedInManagerWithTheSwitchOn)
{
    struct Case
    {
        const char *name;
        bool featuresOff;
        bool loggedIn;
        bool manager;
        bool visible;
    };
    // Each row pairs the features-off switch, the login state and the manager role with the
    // expected visibility; only the first row, a logged-in manager with the switch on, expects the
    // button shown.
    const Case cases[] = {
        { "manager", false, true, true, true },
        { "user", false, true, false, false },
        { "nobody logged in", false, false, true, false },
        { "update switch 2710", true, true, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QNetworkAccessManager network;
        // A fresh network manager and checker per case keep one case's state out of the next;
        // featuresOff alone must hide the button in the last row.
        gui::UpdateChecker checker(&network, serverAt(prefix("plain")), ThisBuild, c.featuresOff);
        gui::AboutDialog about(texts, QStringLiteral("2.0.3(Build 5)"));
        gui::attachUpdateButton(about, about.checkUpdateButton(), checker, c.loggedIn, c.manager, texts.text(20165));
        // Visibility is checked after show(), because isVisible() is false for any child of a
        // dialog that is not shown.
        about.show();
        EXPECT_EQ(about.checkUpdateButton()->isVisible(), c.visible);
    }
}

TEST_F(AboutUpdateButtonTest, PressingItChecksAtOnce)
{
    struct Case
    {
        const char *name;
        QByteArray versionFile;
        bool found;
    };
    // The server's version is compared with the build 2.0.3(Build 5): 02.00.10.0001 is newer and
    // raises updateFound, while 02.00.03.0005 is the same build and ends in the message box.
    const Case cases[] = {
        { "newer: the About box closes, the update dialog follows", "02.00.10.0001\n", true },
        { "equal: No new updates are available.", "02.00.03.0005\n", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString at = prefix("plain");
        ASSERT_TRUE(server().publishVersionFile(at, c.versionFile));
        QNetworkAccessManager network;
        gui::UpdateChecker checker(&network, serverAt(at), ThisBuild, false);
        bool found = false;
        QObject::connect(&checker, &gui::UpdateChecker::updateFound, &checker, [&found] { found = true; });
        gui::AboutDialog about(texts, QStringLiteral("2.0.3(Build 5)"));
        gui::attachUpdateButton(about, about.checkUpdateButton(), checker, true, true, texts.text(20165));
        about.show();
        // The message box is modal: note its text and close it when it comes.
        QString message;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, &closer, [&message] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                message = box->text();
                box->accept();
            }
        });
        // The timer fires from the event loop every 10 ms, so it still runs while the modal box
        // blocks in its own loop; it records the box's text before accepting it, and the wait
        // below ends on that text.
        closer.start(10);
        about.checkUpdateButton()->click();
        // The button is already disabled straight after the click, before any reply can have
        // arrived.
        EXPECT_FALSE(about.checkUpdateButton()->isEnabled());
        ASSERT_TRUE(waitFor([&] { return found || !message.isEmpty(); }, std::chrono::seconds(60)));
        EXPECT_EQ(found, c.found);
        // A found update closes the About box and leaves the checker busy; nothing newer keeps the
        // box open and frees the checker again.
        EXPECT_EQ(about.isVisible(), !c.found);
        EXPECT_EQ(message, c.found ? QString() : QStringLiteral("No new updates are available."));
        EXPECT_EQ(checker.busy(), c.found);
    }
}

} // namespace
} // namespace kestrel::test
