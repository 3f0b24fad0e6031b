/*
 * Stores each number as a Qt dynamic property on the widget or action, under one fixed name per
 * kind of number. The getters read it back with toInt(), which gives 0 for a property never set;
 * that is where the documented 0 for none comes from.
 */
#include "gui/WidgetIds.h"

#include <QAction>
#include <QVariant>
#include <QWidget>

namespace kestrel::gui {

namespace {
// A setter and its getter must use the same name.
constexpr char DialogIdProperty[] = "kestrelDialogId";
constexpr char ControlIdProperty[] = "kestrelControlId";
constexpr char MenuIdProperty[] = "kestrelMenuId";
constexpr char MenuNumberProperty[] = "kestrelMenuNumber";
} // namespace

void setDialogId(QWidget *dialog, int id)
{
    dialog->setProperty(DialogIdProperty, id);
}
int dialogId(const QWidget *dialog)
{
    return dialog->property(DialogIdProperty).toInt();
}

void setControlId(QWidget *control, int id)
{
    control->setProperty(ControlIdProperty, id);
}
int controlId(const QWidget *control)
{
    return control->property(ControlIdProperty).toInt();
}

void setMenuId(QAction *action, int id)
{
    action->setProperty(MenuIdProperty, id);
}
int menuId(const QAction *action)
{
    return action->property(MenuIdProperty).toInt();
}

void setMenuNumber(QWidget *menu, int number)
{
    menu->setProperty(MenuNumberProperty, number);
}
int menuNumber(const QWidget *menu)
{
    return menu->property(MenuNumberProperty).toInt();
}

} // namespace kestrel::gui
