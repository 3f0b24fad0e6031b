#pragma once

#include <QString>

#include <vector>

class QWidget;

namespace kestrel::gui::localise {

/// A built-in text of a numbered window: its title (control 0) or a button's or label's text.
struct DialogText
{
    int dialog;
    int control; ///< 0: the window's title ("Caption" in a language file)
    const char16_t *text;
};

/// One item of a numbered menu, by position as language files name it.
struct MenuItemText
{
    int menu;
    int top; ///< top-level position
    int item; ///< position within the top-level pop-up; -1: the top-level item itself
    int sub; ///< position within a pop-up inside that pop-up (not reached by language files); -1: none
    int command; ///< command number the item carries (gui::setMenuId); 0: none
    const char16_t *text; ///< nullptr: a separator
};

/// Every numbered window's built-in title and button and label texts that a language file may
/// replace, in dialog and control order. Windows take their built-in texts from here, so the
/// texts a translation must cover are exactly these.
const std::vector<DialogText> &dialogTexts();
/// Every numbered menu's items, in menu and position order. Menu 211 is not here: it always
/// shows its built-in text.
const std::vector<MenuItemText> &menuTexts();

/// The built-in text of a window's title (control 0) or control; empty when there is none.
QString builtinText(int dialog, int control);

/// Fills an empty menu bar (its top-level pop-ups and their items) or an empty context menu (the
/// items of the menu's pop-up 0) with the items of menu `number` in their positions, gives it
/// that menu number and each item its command number. Separators are items. Localise it
/// afterwards (localiseMenu), as every time it is shown.
void fillMenu(QWidget *menuOrBar, int number);

} // namespace kestrel::gui::localise
