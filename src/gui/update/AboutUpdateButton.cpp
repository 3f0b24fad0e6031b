/*
 * Wires an About dialog's button to an UpdateChecker. Visibility is decided once, when the button
 * is attached. A found update accepts the About dialog, and a nothing-newer answer re-enables the
 * button and shows noUpdatesText. The About dialog is the context of each connection, so they end
 * when it is destroyed.
 */
#include "gui/update/AboutUpdateButton.h"

#include "gui/update/UpdateChecker.h"

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

namespace kestrel::gui {

void attachUpdateButton(QDialog &about, QPushButton *button, UpdateChecker &checker, bool loggedIn, bool manager,
    const QString &noUpdatesText)
{
    button->setVisible(checker.aboutButtonVisible(loggedIn, manager));
    QObject::connect(button, &QPushButton::clicked, &about, [&about, button, &checker] {
        // Disabled only when the check really started, which avoids a button stuck disabled after
        // a refused check.
        if (checker.checkNow())
            button->setEnabled(false);
    });
    QObject::connect(&checker, &UpdateChecker::updateFound, &about, [&about] { about.accept(); });
    QObject::connect(&checker, &UpdateChecker::nothingFromAbout, &about, [&about, button, noUpdatesText] {
        button->setEnabled(true);
        QMessageBox::information(&about, about.windowTitle(), noUpdatesText);
    });
}

} // namespace kestrel::gui
