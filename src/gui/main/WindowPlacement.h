#pragma once

#include <QRect>

class QWidget;

namespace kestrel::gui {

/// `rect` moved so that it is centred in `area`; its size never changes.
QRect centredIn(const QRect &rect, const QRect &area);
/// `rect` moved so that each of its edges that is less than `distance` pixels from the same edge of
/// `monitor` lies on that edge; its size never changes.
QRect snappedToEdges(const QRect &rect, const QRect &monitor, int distance = 5);
/// Centres a top-level window on the full rectangle of the monitor nearest to it.
void centreOnMonitor(QWidget *window);

} // namespace kestrel::gui
