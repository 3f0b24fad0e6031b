// The translation shipped in Language/ covers every text the program has: nothing is left in code.
#include "gui/WidgetIds.h"
#include "gui/localise/Localiser.h"
#include "gui/localise/TextCatalogue.h"
#include "gui/operators/LoginDialog.h"
#include "gui/operators/LogoutDialog.h"
#include "lang/BuiltinStrings.h"
#include "lang/LanguageFile.h"
#include "lang/StringTable.h"
#include "store/DatabaseFiles.h"
#include "support/FakeClock.h"
#include "support/Sandbox.h"
#include "users/OperatorAccounts.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kestrel::gui::localise {
namespace {

// Relies on adjacent string literals joining, so the build must define the directory macro as a
// string literal.
const QString ShippedGerman = QStringLiteral(KESTREL_SHIPPED_LANGUAGE_DIR "/Deutsch.ini");

QString keyOf(const MenuItemText &t)
{
    // Builds the MenuString key from the menu and top index for a top-level entry, adding the item
    // index for an entry under it. Menu 128, top 0, item 4 gives 128_0_4; item -1 gives 128_0.
    return t.item < 0 ? QStringLiteral("%1_%2").arg(t.menu).arg(t.top)
                      : QStringLiteral("%1_%2_%3").arg(t.menu).arg(t.top).arg(t.item);
}

TEST(ShippedLanguage, EveryStringDialogTextAndMenuItemHasAValue)
{
    // Loads the German file directly, so each key is checked in the file itself.
    const lang::LanguageFile file = lang::LanguageFile::load(ShippedGerman);
    ASSERT_TRUE(file.isLoaded()) << ShippedGerman.toStdString();
    int strings = 0;
    for (const lang::BuiltinString &s : lang::builtinStrings()) {
        const auto value = file.value(QStringLiteral("StringTable"), QString::number(s.id));
        EXPECT_TRUE(value && !value->isEmpty()) << "string " << s.id;
        ++strings;
    }
    // Guards against an empty built-in list, which would let the loop above pass without checking
    // anything.
    EXPECT_GT(strings, 250);
    for (const DialogText &t : dialogTexts()) {
        // Control 0 stands for the dialog's caption, which is stored under the key Caption.
        const QString key = t.control == 0 ? QStringLiteral("Caption") : QString::number(t.control);
        const auto value = file.value(QStringLiteral("Dialog(%1)").arg(t.dialog), key);
        EXPECT_TRUE(value && !value->isEmpty()) << "dialog " << t.dialog << " control " << t.control;
    }
    for (const MenuItemText &t : menuTexts()) {
        if (!t.text || t.sub >= 0)
            continue; // separators have no text; items of inner pop-ups are never translated
        const auto value = file.value(QStringLiteral("MenuString"), keyOf(t));
        EXPECT_TRUE(value && !value->isEmpty()) << "menu item " << keyOf(t).toStdString();
    }
}

TEST(ShippedLanguage, TheCatalogueNamesEachTextOnceAndInOrder)
{
    const auto &dialogs = dialogTexts();
    for (std::size_t i = 1; i < dialogs.size(); ++i) {
        // Strict less-than on (dialog, control) pairs proves both the ordering and the absence of
        // duplicates.
        EXPECT_TRUE(
            std::pair(dialogs[i - 1].dialog, dialogs[i - 1].control) < std::pair(dialogs[i].dialog, dialogs[i].control))
            << dialogs[i].dialog << "/" << dialogs[i].control;
    }
    // builtinText gives the English text for a dialog and control; by the rule above, 132 with
    // control 0 is a caption.
    EXPECT_EQ(builtinText(132, 0), QStringLiteral("Login"));
    EXPECT_EQ(builtinText(152, 4002), QStringLiteral("Apply"));
    EXPECT_TRUE(builtinText(152, 4001).isEmpty()); // a list: never translated
}

class ShippedLanguageWindows : public test::Sandbox
{
protected:
    // Only the DVR database is prepared, because the login dialogs read accounts from it and this
    // test writes no log.
    ShippedLanguageWindows() { EXPECT_TRUE(files.prepareDvrDatabase()); }
    test::FakeClock clock;
    store::DatabaseFiles files { dir(), settings(), clock };
};

TEST_F(ShippedLanguageWindows, TheGermanFileChangesTheLoginWindowsAndMenus)
{
    lang::StringTable texts(ShippedGerman);
    users::OperatorAccounts accounts(files, settings());
    operators::LoginDialog login(accounts, texts);
    // The third argument gives the exit form of the login dialog, whose title the German file
    // turns into Beenden.
    operators::LoginDialog exit(accounts, texts, QStringLiteral("admin"));
    operators::LogoutDialog logout(texts, QStringLiteral("admin"));
    QMenuBar bar;
    // fillMenu builds the menu in built-in English, and localiseMenu then applies the file's
    // texts.
    fillMenu(&bar, 128);
    localiseMenu(&bar, texts);
    QMenu tree;
    fillMenu(&tree, 136);
    localiseMenu(&tree, texts);

    EXPECT_EQ(login.windowTitle(), QStringLiteral("Anmeldung"));
    EXPECT_EQ(login.cancelButton()->text(), QStringLiteral("&Abbrechen"));
    EXPECT_EQ(exit.windowTitle(), QStringLiteral("Beenden"));
    EXPECT_EQ(logout.windowTitle(), QStringLiteral("Abmelden - admin"));
    EXPECT_EQ(logout.lockButton()->text(), QStringLiteral("Sperren"));
    EXPECT_EQ(logout.cancelButton()->text(), QStringLiteral("Abbrechen"));
    ASSERT_EQ(bar.actions().size(), 2);
    EXPECT_EQ(bar.actions()[0]->text(), QStringLiteral("&KestrelPRO2"));
    const auto program = bar.actions()[0]->menu()->actions();
    ASSERT_EQ(program.size(), 5);
    EXPECT_TRUE(program[3]->isSeparator());
    EXPECT_EQ(program[4]->text(), QStringLiteral("&Beenden"));
    EXPECT_EQ(menuId(program[4]), 32787);
    const auto items = tree.actions();
    ASSERT_EQ(items.size(), 16);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Anmelden"));
    EXPECT_EQ(menuId(items[0]), 32772);
    EXPECT_EQ(items[10]->text(), QStringLiteral("Protokolldatenbank importieren"));
    ASSERT_NE(items[10]->menu(), nullptr);
    // This entry sits in an inner pop-up, so it keeps its English text, matching the first test's
    // skip of sub items.
    EXPECT_EQ(items[10]->menu()->actions()[0]->text(), QStringLiteral("Marrow Log Database"));
    EXPECT_EQ(menuId(items[10]->menu()->actions()[1]), 32823);

    // Back to the built-in English, everywhere at once.
    texts.setLanguageFile({});
    localiseAll(texts);
    EXPECT_EQ(login.windowTitle(), QStringLiteral("Login"));
    EXPECT_EQ(logout.cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(program[4]->text(), QStringLiteral("E&xit"));
    EXPECT_EQ(items[0]->text(), QStringLiteral("Login"));
}

} // namespace
} // namespace kestrel::gui::localise
