/*
 * Rectangle helpers for window placement: centring one rectangle in another, snapping edges that
 * are close to a monitor's edges, and centring a live window on its monitor.
 */
#include "gui/main/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cstdlib>

namespace kestrel::gui {

QRect centredIn(const QRect &rect, const QRect &area)
{
    QRect r = rect;
    r.moveCenter(area.center());
    return r;
}

QRect snappedToEdges(const QRect &rect, const QRect &monitor, int distance)
{
    QRect r = rect;
    // Left is tested before right, and top before bottom, so a rectangle near both edges snaps to
    // the left or the top. For example, with distance 5, a left edge 3 pixels off moves onto the
    // monitor's left.
    if (std::abs(r.left() - monitor.left()) < distance)
        r.moveLeft(monitor.left());
    else if (std::abs(r.right() - monitor.right()) < distance)
        r.moveRight(monitor.right());
    if (std::abs(r.top() - monitor.top()) < distance)
        r.moveTop(monitor.top());
    else if (std::abs(r.bottom() - monitor.bottom()) < distance)
        r.moveBottom(monitor.bottom());
    return r;
}

void centreOnMonitor(QWidget *window)
{
    // This is the screen under the frame's centre, falling back to the widget's own screen and
    // then the primary screen; with none the window stays where it is.
    QScreen *screen = QGuiApplication::screenAt(window->frameGeometry().center());
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect frame = window->frameGeometry();
    const QRect target = centredIn(frame, screen->geometry());
    window->move(target.topLeft());
}

} // namespace kestrel::gui
