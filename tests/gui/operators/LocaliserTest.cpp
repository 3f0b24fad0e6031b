/*
 * Tests localiseDialog, localiseMenu and localiseAll against widgets built in the test itself.
 * Dialogs and controls are numbered with setDialogId and setControlId, and menus with
 * setMenuNumber. Language files are parsed from literal text: a [Dialog(n)] section is keyed by
 * Caption or by a control number, and the [MenuString] section by the menu number followed by
 * underscore-joined positions. Each case localises fresh widgets and compares every text against a
 * built-in list, so the order of texts() must match BuiltIn and BuiltInMenu entry by entry.
 */
#include "gui/localise/Localiser.h"
#include "gui/WidgetIds.h"
#include "lang/LanguageFile.h"
#include "lang/StringTable.h"
#include "support/Sandbox.h"

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kestrel::gui::localise {
namespace {

/// The option page as a window: every kind of control with a number, and a numbered page inside.
struct OptionPage
{
    // The dialog is numbered 152, and the inner page is numbered 150 with a button that reuses
    // control number 4002, the same as Apply, so a test can tell which section reached which
    // button.
    OptionPage()
    {
        setDialogId(&dialog, 152);
        dialog.setWindowTitle(QStringLiteral("Option"));
        auto *layout = new QVBoxLayout(&dialog);
        label = add<QLabel>(layout, 4000, QStringLiteral("Option"));
        list = add<QListWidget>(layout, 4001);
        list->addItem(QStringLiteral("Language"));
        apply = add<QPushButton>(layout, 4002, QStringLiteral("Apply"));
        defaults = add<QPushButton>(layout, 4003, QStringLiteral("Default"));
        check = add<QCheckBox>(layout, 4004, QStringLiteral("Auto Exit"));
        radio = add<QRadioButton>(layout, 4005, QStringLiteral("On"));
        group = add<QGroupBox>(layout, 4006);
        group->setTitle(QStringLiteral("Start Up"));
        edit = add<QLineEdit>(layout, 4007);
        edit->setText(QStringLiteral("typed"));
        // The Help button gets no control number and keeps its text in every case.
        unnumbered = new QPushButton(QStringLiteral("Help"), &dialog);
        layout->addWidget(unnumbered);
        page = new QWidget(&dialog);
        setDialogId(page, 150);
        pageButton = new QPushButton(QStringLiteral("Save"), page);
        setControlId(pageButton, 4002);
        layout->addWidget(page);
    }
    // Creates W with the dialog as parent, passing the text when W has a (QString, QWidget*)
    // constructor (label, buttons, check box, radio button) and only the parent otherwise (list,
    // group box, line edit), then numbers it and adds it to the layout.
    template<typename W> W *add(QVBoxLayout *layout, int id, const QString &text = {})
    {
        W *w;
        if constexpr (std::is_constructible_v<W, QString, QWidget *>)
            w = new W(text, &dialog);
        else
            w = new W(&dialog);
        setControlId(w, id);
        layout->addWidget(w);
        return w;
    }
    // Index order: 0 title, 1 label, 2 list item, 3 Apply, 4 Default, 5 check box, 6 radio button,
    // 7 group box, 8 edit text, 9 Help, 10 page button; with() addresses these indices.
    QStringList texts() const
    {
        return { dialog.windowTitle(), label->text(), list->item(0)->text(), apply->text(), defaults->text(),
            check->text(), radio->text(), group->title(), edit->text(), unnumbered->text(), pageButton->text() };
    }

    QDialog dialog;
    QLabel *label;
    QListWidget *list;
    QPushButton *apply;
    QPushButton *defaults;
    QCheckBox *check;
    QRadioButton *radio;
    QGroupBox *group;
    QLineEdit *edit;
    QPushButton *unnumbered;
    QWidget *page;
    QPushButton *pageButton;
};

const QStringList BuiltIn = { QStringLiteral("Option"), QStringLiteral("Option"), QStringLiteral("Language"),
    QStringLiteral("Apply"), QStringLiteral("Default"), QStringLiteral("Auto Exit"), QStringLiteral("On"),
    QStringLiteral("Start Up"), QStringLiteral("typed"), QStringLiteral("Help"), QStringLiteral("Save") };

// base is taken by value, so a modified copy is returned; for example {3, u"Übernehmen"} swaps
// only the Apply text and leaves BuiltIn itself unchanged.
QStringList with(QStringList base, std::initializer_list<std::pair<int, const char16_t *>> changes)
{
    for (const auto &[i, text] : changes)
        base[i] = QString::fromUtf16(text);
    return base;
}

TEST(Localiser, DialogSectionsReplaceCaptionsButtonsAndLabelsOnly)
{
    // In the last case, index 10 stays "Save" even though [Dialog(150)] names Speichern:
    // localising dialog 152 leaves the page's button to the page's own section.
    const struct
    {
        const char *name;
        const char16_t *file; ///< nullptr: no language file
        QStringList expected;
    } cases[] = {
        { "no language file: built-in texts", nullptr, BuiltIn },
        { "an empty file: built-in texts", u"", BuiltIn },
        { "another dialog's section changes nothing", u"[Dialog(153)]\nCaption=Abmelden\n4002=Abbrechen\n", BuiltIn },
        { "caption and the Apply button", u"[Dialog(152)]\nCaption=Optionen\n4002=Übernehmen\n",
            with(BuiltIn, { { 0, u"Optionen" }, { 3, u"Übernehmen" } }) },
        { "section and key names ignore case", u"[dialog(152)]\ncaption=Optionen\n",
            with(BuiltIn, { { 0, u"Optionen" } }) },
        { "a key naming the list control or an edit box changes nothing", u"[Dialog(152)]\n4001=Liste\n4007=getippt\n",
            BuiltIn },
        { "label, check box, radio button and group box are replaced",
            u"[Dialog(152)]\n4000=Einstellung\n4004=Automatisch beenden\n4005=Ein\n4006=Start\n",
            with(BuiltIn, { { 1, u"Einstellung" }, { 5, u"Automatisch beenden" }, { 6, u"Ein" }, { 7, u"Start" } }) },
        { "an empty value replaces the text with nothing", u"[Dialog(152)]\nCaption=\n4003=\n",
            with(BuiltIn, { { 0, u"" }, { 4, u"" } }) },
        { "a missing key keeps the text", u"[Dialog(152)]\n4999=Nichts\n", BuiltIn },
        { "a page with its own number inside the dialog takes its own section",
            u"[Dialog(152)]\n4002=Übernehmen\n[Dialog(150)]\n4002=Speichern\n",
            with(BuiltIn, { { 3, u"Übernehmen" } }) },
    };
    // A fresh OptionPage for each case keeps texts from an earlier case from carrying over.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OptionPage page;
        const lang::LanguageFile file
            = c.file ? lang::LanguageFile::parse(QString::fromUtf16(c.file)) : lang::LanguageFile();
        // The no-file case passes a null pointer, while the empty-file case passes a parsed but
        // empty file; both must give the built-in texts.
        localiseDialog(&page.dialog, c.file ? &file : nullptr);
        EXPECT_EQ(page.texts(), c.expected);
        // Localising must neither add nor remove list rows, even when a key names the list
        // control.
        EXPECT_EQ(page.list->count(), 1);
    }
}

TEST(Localiser, ThePageInsideTakesItsOwnSection)
{
    OptionPage page;
    const lang::LanguageFile file = lang::LanguageFile::parse(QStringLiteral("[Dialog(150)]\n4002=Speichern\n"));
    // Localising the page directly applies section 150 to its button, while Apply, which lies
    // outside the page, keeps its built-in text.
    localiseDialog(page.page, &file);
    EXPECT_EQ(page.pageButton->text(), QStringLiteral("Speichern"));
    EXPECT_EQ(page.apply->text(), QStringLiteral("Apply"));
}

TEST(Localiser, LocalisingAgainGivesTheNewLanguageOrTheBuiltInTextNeverThePrevious)
{
    OptionPage page;
    const lang::LanguageFile german
        = lang::LanguageFile::parse(QStringLiteral("[Dialog(152)]\nCaption=Optionen\n4002=Übernehmen\n4003=\n"));
    const lang::LanguageFile partial = lang::LanguageFile::parse(QStringLiteral("[Dialog(152)]\n4003=Standard\n"));
    localiseDialog(&page.dialog, &german);
    EXPECT_EQ(page.texts(), with(BuiltIn, { { 0, u"Optionen" }, { 3, u"Übernehmen" }, { 4, u"" } }));
    // partial only sets 4003, yet the caption and Apply go back to their built-in texts rather
    // than keeping the German ones, so each call starts from the built-in texts.
    localiseDialog(&page.dialog, &partial);
    EXPECT_EQ(page.texts(), with(BuiltIn, { { 4, u"Standard" } }));
    // A null file restores every built-in text, including the Default text that German had
    // emptied.
    localiseDialog(&page.dialog, nullptr);
    EXPECT_EQ(page.texts(), BuiltIn);
}

/// Menu 128 as the main window has it, and the tree's menu 136 with its pop-up at position 10.
struct Menus
{
    // In bar, menu 128, the separator takes position 3, so Exit is at 128_0_4. The tree menu, 136,
    // holds ten items at positions 0 to 9 and the Import pop-up at position 10.
    Menus()
    {
        setMenuNumber(&bar, 128);
        QMenu *program = bar.addMenu(QStringLiteral("KestrelPRO2"));
        program->addAction(QStringLiteral("Login/Logout"));
        program->addAction(QStringLiteral("Log Viewer"));
        program->addAction(QStringLiteral("Configuration"));
        program->addSeparator();
        exit = program->addAction(QStringLiteral("Exit"));
        about = bar.addMenu(QStringLiteral("About"))->addAction(QStringLiteral("About KestrelPRO2"));

        setMenuNumber(&tree, 136);
        // first ends up pointing at the last action added, "item 9", which is the one the key
        // 136_0_9 targets.
        for (int i = 0; i < 10; ++i)
            first = tree.addAction(QStringLiteral("item %1").arg(i));
        QMenu *import = tree.addMenu(QStringLiteral("Import Log Database"));
        importItem = import->menuAction();
        inner = import->addAction(QStringLiteral("Marrow - DVR Log database"));
    }
    // Walks each top-level menu and then its items, with separators included as empty texts, which
    // produces the order of BuiltInMenu.
    QStringList texts() const
    {
        QStringList out;
        for (QAction *a : bar.actions()) {
            out << a->text();
            for (QAction *b : a->menu()->actions())
                out << b->text();
        }
        return out;
    }

    QMenuBar bar;
    QAction *exit;
    QAction *about;
    QMenu tree; ///< a context menu: the items of menu 136's first pop-up
    QAction *first;
    QAction *importItem;
    QAction *inner;
};

// The empty QString at index 4 is the separator.
const QStringList BuiltInMenu = { QStringLiteral("KestrelPRO2"), QStringLiteral("Login/Logout"),
    QStringLiteral("Log Viewer"), QStringLiteral("Configuration"), QString(), QStringLiteral("Exit"),
    QStringLiteral("About"), QStringLiteral("About KestrelPRO2") };

TEST(Localiser, MenuStringsNameItemsByPositionWithSeparatorsCounted)
{
    // Unlike dialog sections, an empty menu value keeps the built-in text rather than clearing it.
    const struct
    {
        const char *name;
        const char16_t *file;
        QStringList expected;
    } cases[] = {
        { "no file", nullptr, BuiltInMenu },
        { "top level and pop-up items; the separator has position 3",
            u"[MenuString]\n128_0=&Programm\n128_0_4=&Beenden\n128_1_0=Über KestrelPRO2\n",
            [] {
                QStringList l = BuiltInMenu;
                l[0] = QStringLiteral("&Programm");
                l[5] = QStringLiteral("&Beenden");
                l[7] = QStringLiteral("Über KestrelPRO2");
                return l;
            }() },
        { "an empty value keeps the built-in text", u"[MenuString]\n128_0=\n128_0_4=\n", BuiltInMenu },
        { "another menu's keys change nothing", u"[MenuString]\n136_0=Programm\n", BuiltInMenu },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Menus menus;
        const lang::LanguageFile file
            = c.file ? lang::LanguageFile::parse(QString::fromUtf16(c.file)) : lang::LanguageFile();
        localiseMenu(&menus.bar, c.file ? &file : nullptr);
        EXPECT_EQ(menus.texts(), c.expected);
    }
}

TEST(Localiser, APopUpInsideAPopUpKeepsItsItemsOnlyItsOwnTextChanges)
{
    Menus menus;
    const lang::LanguageFile file = lang::LanguageFile::parse(
        QStringLiteral("[MenuString]\n136_0_10=Protokolldatenbank importieren\n136_0_10_0=Marrow\n136_0_9=Neun\n"
                       "136_10=Zehn\n"));
    // The tree menu is addressed as pop-up 0 of menu 136, so 136_0_10 names the Import item and
    // 136_0_9 names the tenth plain item.
    localiseMenu(&menus.tree, &file);
    EXPECT_EQ(menus.importItem->text(), QStringLiteral("Protokolldatenbank importieren"));
    // The key one level deeper, 136_0_10_0, leaves the nested item's text unchanged.
    EXPECT_EQ(menus.inner->text(), QStringLiteral("Marrow - DVR Log database"));
    EXPECT_EQ(menus.first->text(), QStringLiteral("Neun"));
}

// Sandbox supplies path(), under which the language file is written.
class LocaliseAll : public test::Sandbox
{
};

TEST_F(LocaliseAll, ALanguageChangeReachesEveryOpenWindowAndMenuAndBack)
{
    // Two dialogs with different numbers and the menus exist at once, and localiseAll is handed
    // only the string table, yet it must reach all of them.
    QFile german(path("Language/Deutsch.ini"));
    // The Language directory is created before the file is opened, because opening for writing
    // does not create the directory.
    QDir().mkpath(path("Language"));
    ASSERT_TRUE(german.open(QIODevice::WriteOnly));
    german.write(QStringLiteral("[Dialog(152)]\nCaption=Optionen\n4002=Übernehmen\n"
                                "[Dialog(153)]\nCaption=Abmelden\n[MenuString]\n128_0_4=Beenden\n")
                     .toUtf8());
    german.close();

    lang::StringTable texts;
    OptionPage options;
    QDialog logout;
    setDialogId(&logout, 153);
    logout.setWindowTitle(QStringLiteral("Logout"));
    Menus menus;

    texts.setLanguageFile(german.fileName());
    localiseAll(texts);
    EXPECT_EQ(options.dialog.windowTitle(), QStringLiteral("Optionen"));
    EXPECT_EQ(options.apply->text(), QStringLiteral("Übernehmen"));
    EXPECT_EQ(logout.windowTitle(), QStringLiteral("Abmelden"));
    EXPECT_EQ(menus.exit->text(), QStringLiteral("Beenden"));

    // An empty language file name restores the built-in texts in every window and menu.
    texts.setLanguageFile({});
    localiseAll(texts);
    EXPECT_EQ(options.texts(), BuiltIn);
    EXPECT_EQ(logout.windowTitle(), QStringLiteral("Logout"));
    EXPECT_EQ(menus.texts(), BuiltInMenu);
}

} // namespace
} // namespace kestrel::gui::localise
