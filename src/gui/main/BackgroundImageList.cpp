#include "gui/main/BackgroundImageList.h"

#include <QIcon>
#include <QImageReader>
#include <QPainter>

namespace kestrel::gui {

BackgroundImageList::BackgroundImageList(const QString &imagePath, QWidget *parent)
    : QTreeView(parent)
    , m_imagePath(imagePath)
    , m_natural(QImageReader(imagePath).size())
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    viewport()->setAutoFillBackground(false);
}

void BackgroundImageList::paintEvent(QPaintEvent *event)
{
    const QSize size = viewport()->size();
    const QSize target = size * devicePixelRatio();
    if (m_scaled.size() != target && !size.isEmpty()) {
        // The picture is scalable (SVG): rendered once per size, not per paint, just large enough
        // to cover the area with its own proportions, then squeezed to it. (Rendering far larger
        // and scaling down cost a visible pause of the window at each size.)
        const QSize cover = m_natural.isValid() ? m_natural.scaled(target, Qt::KeepAspectRatioByExpanding) : target;
        const QPixmap picture = QIcon(m_imagePath).pixmap(cover);
        m_scaled = picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_scaled.setDevicePixelRatio(devicePixelRatio());
    }
    {
        QPainter p(viewport());
        p.drawPixmap(0, 0, m_scaled);
    }
    QTreeView::paintEvent(event);
}

} // namespace kestrel::gui
