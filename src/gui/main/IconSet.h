#pragma once

#include <QIcon>
#include <QPixmap>

namespace kestrel::gui {

/// The window's icons: our own small set (SVG in the program's resources), and for the toolbar
/// commands the desktop theme's icon where the theme has one.
class IconSet
{
public:
    enum class Command { Login, Configuration, LogViewer, Exit, StartBackup, StopBackup, CheckAll, UncheckAll, About };

    /// The tree's icon by number: 0 "DVR Systems", 1 "Backup Systems", 2 group, 3 DVR not logged
    /// in, 4 logged in, 5 copying, 6 failed or lost, 7 halted, 8 day, 9 the day being copied.
    static QIcon tree(int number);
    static QIcon command(Command c);
    /// The bottom list's first-column icons: a disk, a running transfer.
    static QIcon disk();
    static QIcon transfer();
    /// The bottom list's background picture.
    static QString bottomListBackground();
};

} // namespace kestrel::gui
