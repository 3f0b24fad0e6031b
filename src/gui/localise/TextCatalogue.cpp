// The built-in texts of the numbered windows and menus: the English a language file replaces.
#include "gui/localise/TextCatalogue.h"

#include "gui/WidgetIds.h"
#include "gui/localise/Localiser.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace kestrel::gui::localise {

// Built once on first call and then shared. Entries are grouped by dialog number and then control
// number, with control 0 standing for the window title.
const std::vector<DialogText> &dialogTexts()
{
    // clang-format off
    static const std::vector<DialogText> table = {
        {100, 0, u"About KestrelPRO2"},
        {100, 1, u"OK"},
        {100, 4001, u"KestrelPRO2 Version"},
        {100, 4003, u"Check for update"},
        {132, 0, u"Login"},
        {132, 4004, u"&OK"},
        {132, 4005, u"&Cancel"},
        {139, 0, u"KestrelPRO2 CONFIGURATION"},
        {139, 4001, u"Cancel"},
        {139, 4002, u"OK"},
        {141, 4000, u"Save"},
        {141, 4001, u"Cancel"},
        {145, 0, u"Attempting Connection"},
        {147, 0, u"Date"},
        {147, 1, u"OK"},
        {147, 2, u"Cancel"},
        {148, 4000, u"Add Folder..."},
        {150, 4000, u"Save"},
        {150, 4001, u"Cancel"},
        {150, 4002, u"Information"},
        {150, 4004, u"User"},
        {152, 4000, u"Option"},
        {152, 4002, u"Apply"},
        {152, 4003, u"Default"},
        {153, 0, u"Logout"},
        {153, 4002, u"Cancel"},
        {182, 0, u"Log Viewer"},
        {182, 4004, u"&Search"},
        {182, 4005, u"&Reset"},
        {185, 0, u"Log Save"},
        {185, 4002, u"OK"},
        {185, 4003, u"Abort"},
        {185, 4004, u"Saving the log..."},
        {185, 4005, u"Saved the log..."},
        {188, 0, u"New updates are available!"},
        {188, 2, u"Cancel"},
        {188, 4001, u"Current Version:"},
        {188, 4002, u"New Version:"},
        {188, 4003, u"Do you want to update now?"},
        {188, 4006, u"Downloading... Please wait a minute!!"},
        {188, 4007, u"Update"},
        {188, 4010, u"Version"},
        {194, 0, u"File Information"},
        {194, 1, u"OK"},
        {199, 0, u"Convert File"},
        {199, 2, u"Cancel"},
        {199, 4002, u"Convert"},
        {199, 4003, u"Convert As"},
        {200, 0, u"Log Search"},
        {200, 4002, u"&Reset"},
        {200, 4003, u"&Search"},
        {200, 4004, u"&Save"},
        {200, 4011, u"&Delete All Logs"},
        {200, 4014, u"&Close"},
        {202, 4002, u"&Play"},
        {212, 1, u"OK"},
        {921, 0, u"New Password"},
        {921, 4001, u"New password"},
        {921, 4003, u"Confirm password"},
        {921, 4005, u"&OK"},
        {921, 4006, u"&Cancel"},
    };
    // clang-format on
    return table;
}

// Fields are menu, top, item, sub, command and text. Rows with item -1 are a menu bar's top-level
// pop-ups, and a null text marks a separator. Rows with sub >= 0 come last and describe the items
// of a pop-up inside a pop-up; for example, menu 136, top 0, item 10 opens two inner items. A
// command of 0 means no command number.
const std::vector<MenuItemText> &menuTexts()
{
    // clang-format off
    static const std::vector<MenuItemText> table = {
        {128, 0, -1, -1, 0, u"&KestrelPRO2"},
        {128, 0, 0, -1, 32786, u"&Login/Logout"},
        {128, 0, 1, -1, 32785, u"Log &Viewer"},
        {128, 0, 2, -1, 32784, u"&Configuration"},
        {128, 0, 3, -1, 0, nullptr},
        {128, 0, 4, -1, 32787, u"E&xit"},
        {128, 1, -1, -1, 0, u"&About"},
        {128, 1, 0, -1, 57664, u"&About KestrelPRO2"},
        {136, 0, 0, -1, 32772, u"Login"},
        {136, 0, 1, -1, 32773, u"Logout"},
        {136, 0, 2, -1, 0, nullptr},
        {136, 0, 3, -1, 32783, u"Refresh File List"},
        {136, 0, 4, -1, 32780, u"Start/Resume Backup"},
        {136, 0, 5, -1, 32779, u"Stop/Abort Backup"},
        {136, 0, 6, -1, 0, nullptr},
        {136, 0, 7, -1, 32781, u"Backup System Log"},
        {136, 0, 8, -1, 32774, u"Backup Event Log"},
        {136, 0, 9, -1, 32782, u"Log Search"},
        {136, 0, 10, -1, 0, u"Import Log Database"},
        {136, 0, 11, -1, 0, nullptr},
        {136, 0, 12, -1, 32775, u"Move First"},
        {136, 0, 13, -1, 32776, u"Move Up"},
        {136, 0, 14, -1, 32777, u"Move Down"},
        {136, 0, 15, -1, 32778, u"Move Last"},
        {144, 0, 0, -1, 0, u"Add Group"},
        {144, 0, 1, -1, 0, u"Edit Group"},
        {144, 0, 2, -1, 0, u"Delete Group"},
        {144, 0, 3, -1, 0, nullptr},
        {144, 0, 4, -1, 0, u"Add DVR"},
        {144, 0, 5, -1, 0, u"Edit DVR"},
        {144, 0, 6, -1, 0, u"Delete DVR"},
        {144, 0, 7, -1, 0, nullptr},
        {144, 0, 8, -1, 0, u"Import"},
        {149, 0, 0, -1, 0, u"Reset / Delete"},
        {151, 0, 0, -1, 32796, u"Add User"},
        {151, 0, 1, -1, 32797, u"Edit User"},
        {151, 0, 2, -1, 32798, u"Delete User"},
        {178, 0, 0, -1, 32816, u"File Information"},
        {178, 0, 1, -1, 32817, u"Play"},
        {178, 0, 2, -1, 32818, u"Convert to"},
        {178, 0, 3, -1, 0, nullptr},
        {178, 0, 4, -1, 32826, u"Delete File"},
        {136, 0, 10, 0, 32822, u"Marrow Log Database"},
        {136, 0, 10, 1, 32823, u"Old KestrelPRO Log Database"},
        {144, 0, 8, 0, 0, u"Marrow"},
        {144, 0, 8, 1, 0, u"Old KestrelPRO"},
    };
    // clang-format on
    return table;
}

// Linear search in which the first match wins. Example: builtinText(100, 4001) gives "KestrelPRO2
// Version", while builtinText(100, 2) finds no entry and gives an empty QString.
QString builtinText(int dialog, int control)
{
    for (const DialogText &t : dialogTexts()) {
        if (t.dialog == dialog && t.control == control)
            return QString::fromUtf16(t.text);
    }
    return {};
}

namespace {

// Actions are only created on a QMenu; for any other widget, including separators, nothing is
// added and null is returned. A command number is set only when it is non-zero.
QAction *addItem(QWidget *menu, const MenuItemText &t)
{
    auto *m = qobject_cast<QMenu *>(menu);
    if (!t.text)
        return m ? m->addSeparator() : nullptr;
    QAction *action = nullptr;
    if (m)
        action = m->addAction(QString::fromUtf16(t.text));
    if (action && t.command != 0)
        setMenuId(action, t.command);
    return action;
}

// True when any row (sub >= 0) sits under this item, meaning the item opens its own pop-up rather
// than being a plain action.
bool hasInner(int menu, int top, int item)
{
    for (const MenuItemText &t : menuTexts()) {
        if (t.menu == menu && t.top == top && t.item == item && t.sub >= 0)
            return true;
    }
    return false;
}

// Rows are taken in table order, so items appear in the order they are listed. Top-level rows
// (item < 0) and inner rows (sub >= 0) are skipped here.
void fillPopup(QMenu *popup, int number, int top)
{
    for (const MenuItemText &t : menuTexts()) {
        if (t.menu != number || t.top != top || t.item < 0 || t.sub >= 0)
            continue;
        // An item with text and inner rows becomes a sub-menu, and its command number is not set.
        // Example: menu 144, top 0, item 8 "Import" becomes a pop-up holding "Marrow" and "Old
        // KestrelPRO".
        if (t.text && hasInner(number, top, t.item)) {
            QMenu *inner = popup->addMenu(QString::fromUtf16(t.text));
            for (const MenuItemText &i : menuTexts()) {
                if (i.menu == number && i.top == top && i.item == t.item && i.sub >= 0)
                    addItem(inner, i);
            }
        } else {
            addItem(popup, t);
        }
    }
}

} // namespace

void fillMenu(QWidget *menuOrBar, int number)
{
    // The number is set first so that a later localiseMenu finds this widget; it is set even when
    // the widget is neither a menu bar nor a menu.
    setMenuNumber(menuOrBar, number);
    if (auto *bar = qobject_cast<QMenuBar *>(menuOrBar)) {
        // Each row with item < 0 adds a pop-up titled with its text and filled from the rows
        // sharing its top. Example: menu 128 gives "&KestrelPRO2", with four commands and one
        // separator, and "&About".
        for (const MenuItemText &t : menuTexts()) {
            if (t.menu == number && t.item < 0)
                fillPopup(bar->addMenu(QString::fromUtf16(t.text)), number, t.top);
        }
    } else if (auto *menu = qobject_cast<QMenu *>(menuOrBar)) {
        // A context menu takes pop-up 0 only, so rows with any other top are ignored.
        fillPopup(menu, number, 0);
    }
}

} // namespace kestrel::gui::localise
