/*
 * Applies language-file texts to numbered dialogs and menus, looking each text up by section and
 * key and falling back to the widget's built-in text. The built-in text is stored in a dynamic
 * property the first time a widget is touched, so every later pass starts from that text rather
 * than from a language applied earlier. A dialog pass walks all descendant controls but skips
 * those owned by a nested numbered dialog, while a menu pass addresses items by position. The
 * StringTable overloads fetch the current language file and delegate to the LanguageFile
 * overloads, and localiseAll runs both over every widget of the application.
 */
#include "gui/localise/Localiser.h"

#include "gui/WidgetIds.h"
#include "lang/LanguageFile.h"
#include "lang/StringTable.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QVariant>

#include <optional>

namespace kestrel::gui::localise {

namespace {

// Dynamic property holding the menu number; an unset property reads back as 0 through toInt(),
// which the callers treat as "not numbered".
constexpr char MenuNumberProperty[] = "kestrelMenuNumber";
// The text a widget or action had before any language was applied to it.
constexpr char BuiltinTextProperty[] = "kestrelBuiltinText";

// A null or unloaded file gives nullopt, which every caller turns into the built-in text;
// otherwise the file's answer for the section and key is passed through unchanged.
std::optional<QString> lookup(const lang::LanguageFile *file, const QString &section, const QString &key)
{
    if (!file || !file->isLoaded())
        return std::nullopt;
    return file->value(section, key);
}

// Only the first call stores what current() returns; every later call returns that stored text,
// even if the widget's text has changed since. So the text a widget holds when it is first
// localised becomes its permanent fallback.
template<typename Object, typename Getter> QString builtinText(Object *object, Getter current)
{
    const QVariant stored = object->property(BuiltinTextProperty);
    if (stored.isValid())
        return stored.toString();
    const QString text = current();
    object->setProperty(BuiltinTextProperty, text);
    return text;
}

/// Buttons (push buttons, check boxes, radio buttons), group boxes and labels: the controls whose
/// texts a language file may replace.
void applyControl(QWidget *control, const std::optional<QString> &value)
{
    // Widgets of any other type fall through all three branches and are left untouched, even when
    // the language file has a key for them.
    if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        const QString builtin = builtinText(button, [button] { return button->text(); });
        button->setText(value.value_or(builtin));
    } else if (auto *box = qobject_cast<QGroupBox *>(control)) {
        const QString builtin = builtinText(box, [box] { return box->title(); });
        box->setTitle(value.value_or(builtin));
    } else if (auto *label = qobject_cast<QLabel *>(control)) {
        const QString builtin = builtinText(label, [label] { return label->text(); });
        label->setText(value.value_or(builtin));
    }
}

void applyMenuItem(QAction *action, const std::optional<QString> &value)
{
    const QString builtin = builtinText(action, [action] { return action->text(); });
    // An empty value keeps the built-in text, unlike the dialogs' empty values.
    action->setText(value && !value->isEmpty() ? *value : builtin);
}

} // namespace

void setMenuNumber(QWidget *menuOrBar, int number)
{
    menuOrBar->setProperty(MenuNumberProperty, number);
}

int menuNumber(const QWidget *menuOrBar)
{
    return menuOrBar->property(MenuNumberProperty).toInt();
}

void localiseDialog(QWidget *dialog, const lang::LanguageFile *file)
{
    // A window with dialog number 0 is not numbered and is left alone.
    const int number = dialogId(dialog);
    if (number == 0)
        return;
    // Example: dialog 182 reads section "Dialog(182)", and its control 4004 is looked up under key
    // "4004".
    const QString section = QStringLiteral("Dialog(%1)").arg(number);
    const QString caption = builtinText(dialog, [dialog] { return dialog->windowTitle(); });
    dialog->setWindowTitle(lookup(file, section, QStringLiteral("Caption")).value_or(caption));
    // findChildren is recursive, so controls of nested numbered pages are found here too; the
    // ownership walk below filters them out.
    const auto children = dialog->findChildren<QWidget *>();
    for (QWidget *child : children) {
        const int id = controlId(child);
        if (id == 0)
            continue;
        // A control inside another numbered dialog (a page within a dialog) belongs to that one.
        const QWidget *owner = child->parentWidget();
        // Climbs until it reaches this dialog or the first ancestor carrying its own dialog
        // number; if it stops anywhere else, including a null parent, the control is skipped.
        while (owner && owner != dialog && dialogId(owner) == 0)
            owner = owner->parentWidget();
        if (owner != dialog)
            continue;
        applyControl(child, lookup(file, section, QString::number(id)));
    }
}

void localiseMenu(QWidget *menuOrBar, const lang::LanguageFile *file)
{
    const int number = menuNumber(menuOrBar);
    if (number == 0)
        return;
    const QString section = QStringLiteral("MenuString");
    // Any widget that is not a QMenuBar is handled as a context menu.
    if (!qobject_cast<QMenuBar *>(menuOrBar)) {
        // A context menu shows the items of its menu's first pop-up: keys "m_0_j". A pop-up among
        // them changes its own text only.
        const auto items = menuOrBar->actions();
        // Example: in context menu 178 the item at position 1 is looked up as "178_0_1".
        for (qsizetype j = 0; j < items.size(); ++j)
            applyMenuItem(items[j], lookup(file, section, QStringLiteral("%1_0_%2").arg(number).arg(j)));
        return;
    }
    const auto top = menuOrBar->actions();
    for (qsizetype i = 0; i < top.size(); ++i) {
        QAction *item = top[i];
        // Separators are actions too, so they take up positions. Example: in menu bar 128 the top
        // item 1 is "128_1" and the first item of its pop-up is "128_1_0".
        applyMenuItem(item, lookup(file, section, QStringLiteral("%1_%2").arg(number).arg(i)));
        QMenu *popup = item->menu();
        if (!popup)
            continue;
        // Only one level of pop-up is walked; the items of a menu inside this pop-up keep their
        // built-in texts.
        const auto inner = popup->actions();
        for (qsizetype j = 0; j < inner.size(); ++j)
            applyMenuItem(inner[j], lookup(file, section, QStringLiteral("%1_%2_%3").arg(number).arg(i).arg(j)));
    }
}

void localiseDialog(QWidget *dialog, const lang::StringTable &texts)
{
    // The file stays held in `file` for the duration of the delegated call.
    const auto file = texts.languageFile();
    localiseDialog(dialog, file.get());
}

void localiseMenu(QWidget *menuOrBar, const lang::StringTable &texts)
{
    const auto file = texts.languageFile();
    localiseMenu(menuOrBar, file.get());
}

void localiseAll(const lang::StringTable &texts)
{
    const auto file = texts.languageFile();
    // Nested numbered dialogs appear in this list too and are localised from their own number. A
    // widget carrying both a dialog number and a menu number gets both passes.
    const auto widgets = QApplication::allWidgets();
    for (QWidget *w : widgets) {
        if (dialogId(w) != 0)
            localiseDialog(w, file.get());
        if (menuNumber(w) != 0)
            localiseMenu(w, file.get());
    }
}

} // namespace kestrel::gui::localise
