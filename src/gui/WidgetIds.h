#pragma once

class QWidget;
class QAction;
class QMenu;

namespace kestrel::gui {

/// The numbers a language file uses to name dialogs, their controls and menu items. Every dialog
/// carries its dialog number and every translatable control its control number, so that the
/// section "Dialog(n)" of a language file applies to it; menu items carry their command number for
/// the section "MenuString". Widgets without a number are never changed by a language file.
void setDialogId(QWidget *dialog, int id);
/// The dialog number, or 0 when the widget has none.
int dialogId(const QWidget *dialog);

void setControlId(QWidget *control, int id);
/// The control number, or 0 when the widget has none.
int controlId(const QWidget *control);

void setMenuId(QAction *action, int id);
/// The menu command number, or 0 when the action has none.
int menuId(const QAction *action);

} // namespace kestrel::gui
