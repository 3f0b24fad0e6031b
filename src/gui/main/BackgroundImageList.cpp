#include "gui/main/BackgroundImageList.h"

#include <QIcon>
#include <QPainter>

namespace kestrel::gui {

BackgroundImageList::BackgroundImageList(const QString &imagePath, QWidget *parent)
    : QTreeView(parent)
    , m_imagePath(imagePath)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    viewport()->setAutoFillBackground(false);
}

void BackgroundImageList::paintEvent(QPaintEvent *event)
{
    const QSize size = viewport()->size();
    if (m_scaled.size() != size * devicePixelRatio() && !size.isEmpty()) {
        // The picture is scalable (SVG): rendered once per size, not per paint.
        const QPixmap picture = QIcon(m_imagePath).pixmap(size * 4); // the largest size the engine gives
        m_scaled = picture.scaled(size * devicePixelRatio(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_scaled.setDevicePixelRatio(devicePixelRatio());
    }
    {
        QPainter p(viewport());
        p.drawPixmap(0, 0, m_scaled);
    }
    QTreeView::paintEvent(event);
}

} // namespace kestrel::gui
