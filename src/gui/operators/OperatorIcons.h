#pragma once

#include <QIcon>

namespace kestrel::gui::operators {

/// The pictures of the login windows: the desktop theme's icon where it has one, else our own
/// drawing (a padlock; a door with an arrow leaving it), so they read the same on any desktop.
QIcon lockIcon();
QIcon logoutIcon();

} // namespace kestrel::gui::operators
