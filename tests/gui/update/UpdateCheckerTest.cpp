// When the windowed program checks for updates: after a manager's login with "Start Up", from the
// About box, never twice at once, never with the update switch off.
#include "gui/update/UpdateChecker.h"

#include "UpdateNetworkFixture.h"

namespace kestrel::test {
namespace {

// Uses the network fixture unchanged; the two tests differ only in what they publish and how they
// build the checker.
class UpdateCheckerTest : public UpdateNetworkTest
{
};

TEST_F(UpdateCheckerTest, AutomaticCheckOnlyForAManagerWithStartUp)
{
    const QString at = prefix("plain");
    // One newer version is published for every case, so only the checker's own rules decide
    // whether a check starts.
    ASSERT_TRUE(server().publishVersionFile(at, "02.00.10.0001\n"));
    struct Case
    {
        const char *name;
        bool featuresOff;
        bool loggedIn;
        bool manager;
        // The update mode passed to afterLogin: of 0, 1 and 2, only 1 starts a check.
        int mode;
        bool starts;
    };
    const Case cases[] = {
        { "manager, logged in, Start Up", false, true, true, 1, true },
        { "update switch 2710", true, true, true, 1, false },
        { "a User", false, true, false, 1, false },
        { "not logged in", false, false, true, 1, false },
        { "update mode off", false, true, true, 0, false },
        { "update mode 2", false, true, true, 2, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QNetworkAccessManager network;
        gui::UpdateChecker checker(&network, serverAt(at), ThisBuild, c.featuresOff);
        std::optional<update::UpdateCheckResult> found;
        QObject::connect(&checker, &gui::UpdateChecker::updateFound, &checker,
            [&found](const update::UpdateCheckResult &r) { found = r; });
        // afterLogin returns whether it started a check, and busy() is already true when it
        // returns, before any reply.
        EXPECT_EQ(checker.afterLogin(c.loggedIn, c.manager, c.mode), c.starts);
        EXPECT_EQ(checker.busy(), c.starts);
        if (!c.starts)
            continue;
        ASSERT_TRUE(waitFor([&] { return found.has_value(); }, std::chrono::seconds(60)));
        // serverText is the version file's content without its trailing newline.
        EXPECT_EQ(found->serverText, QByteArray("02.00.10.0001"));
        // A found update holds off further checks and hides the About box's button until dismissed.
        EXPECT_TRUE(checker.busy());
        EXPECT_FALSE(checker.afterLogin(true, true, 1));
        EXPECT_FALSE(checker.checkNow());
        EXPECT_FALSE(checker.aboutButtonVisible(true, true));
        // Only dismissed() frees the checker after a found update; until then neither afterLogin
        // nor checkNow starts anything, and the About button stays hidden.
        checker.dismissed();
        EXPECT_TRUE(checker.aboutButtonVisible(true, true));
    }
}

TEST_F(UpdateCheckerTest, AboutBoxButtonAndCheck)
{
    const QString at = prefix("plain");
    ASSERT_TRUE(server().publishVersionFile(at, "02.00.03.0005\n"));
    QNetworkAccessManager network;
    gui::UpdateChecker on(&network, serverAt(at), ThisBuild, false);
    // Both checkers share one network manager; the one with featuresOff true hides the button for
    // every login state and refuses checkNow.
    gui::UpdateChecker off(&network, serverAt(at), ThisBuild, true);
    struct Case
    {
        bool loggedIn;
        bool manager;
        bool visible;
    };
    // On the enabled checker only a logged-in manager sees the button.
    for (const Case &c : { Case { true, true, true }, Case { true, false, false }, Case { false, true, false } }) {
        EXPECT_EQ(on.aboutButtonVisible(c.loggedIn, c.manager), c.visible);
        EXPECT_FALSE(off.aboutButtonVisible(c.loggedIn, c.manager));
    }
    EXPECT_FALSE(off.checkNow());
    // Nothing newer: the About box says so, and the button comes back.
    bool nothing = false;
    QObject::connect(&on, &gui::UpdateChecker::nothingFromAbout, &on, [&nothing] { nothing = true; });
    ASSERT_TRUE(on.checkNow());
    // While a check runs the button is hidden, even for a logged-in manager.
    EXPECT_FALSE(on.aboutButtonVisible(true, true));
    ASSERT_TRUE(waitFor([&] { return nothing; }, std::chrono::seconds(60)));
    // Unlike a found update, a result with nothing newer frees the checker by itself, without a
    // call to dismissed().
    EXPECT_FALSE(on.busy());
    EXPECT_TRUE(on.aboutButtonVisible(true, true));
}

} // namespace
} // namespace kestrel::test
