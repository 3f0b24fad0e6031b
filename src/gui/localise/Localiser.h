#pragma once

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace kestrel::lang {
class LanguageFile;
class StringTable;
} // namespace kestrel::lang

namespace kestrel::gui::localise {

/// Gives a menu bar or a menu the menu number a language file's "MenuString" section names it
/// by; its items are then found by position (top-level position, position within its pop-up).
void setMenuNumber(QWidget *menuOrBar, int number);
/// The menu number, or 0 when it has none.
int menuNumber(const QWidget *menuOrBar);

/// Applies the section "Dialog(n)" of the language file to a window carrying dialog number n
/// (gui::setDialogId): "Caption" becomes its title, and the value of a control number becomes
/// the text of the child carrying it when that child is a button (push button, check box, radio
/// button, group box) or a label. Edit boxes, lists, trees and other controls never change, even
/// when a key names them. A key that exists with an empty value empties the text; a missing
/// file, section or key gives the built-in text.
///
/// Built-in texts are remembered on each widget the first time it is localised, so a window
/// localised again after a language change shows the new language, or the built-in English when
/// the new language lacks a text, never the previous language. Windows without a dialog number
/// and controls without a control number are left alone. Runs on the window thread.
void localiseDialog(QWidget *dialog, const lang::StringTable &texts);

/// Applies "MenuString" to a menu bar or context menu carrying a menu number m. In a menu bar key
/// "m_i" names the item at top-level position i (separators count) and "m_i_j" the item at
/// position j of that item's pop-up. A context menu shows the menu's first pop-up, so its item
/// at position j is "m_0_j". An empty value or a missing key gives the built-in text; the items
/// of a pop-up inside a pop-up keep theirs (only its own text changes).
void localiseMenu(QWidget *menuOrBar, const lang::StringTable &texts);

/// After a language change: every open window with a dialog number and every menu bar and menu
/// with a menu number, with their children, is localised again.
void localiseAll(const lang::StringTable &texts);

/// The same, against a file already read (tests, tools). A null or unloaded file gives the
/// built-in texts.
void localiseDialog(QWidget *dialog, const lang::LanguageFile *file);
void localiseMenu(QWidget *menuOrBar, const lang::LanguageFile *file);

} // namespace kestrel::gui::localise
