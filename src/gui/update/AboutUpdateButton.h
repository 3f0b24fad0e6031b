#pragma once

#include <QString>

class QDialog;
class QPushButton;

namespace kestrel::gui {

class UpdateChecker;

/// Gives the About box's "Check for update" button (control 4003) its rules: shown only to a
/// logged-in manager while no check is busy, never with the update switch off. Pressing it checks
/// at once: a newer version closes the About box (the update dialog follows through the checker's
/// updateFound), nothing newer shows `noUpdatesText` ("No new updates are available.").
void attachUpdateButton(QDialog &about, QPushButton *button, UpdateChecker &checker, bool loggedIn, bool manager,
    const QString &noUpdatesText);

} // namespace kestrel::gui
