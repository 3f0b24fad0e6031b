#include "gui/operators/OperatorIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kestrel::gui::operators {

namespace {

constexpr int Size = 64; // drawn once, scaled down by QIcon for smaller uses
const QColor Ink(52, 73, 94);
const QColor Metal(241, 196, 15);

QPixmap canvas()
{
    QPixmap pixmap(Size, Size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

QIcon lockIcon()
{
    QPixmap pixmap = canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Shackle, then the body over its feet, then the keyhole.
    p.setPen(QPen(Ink, 6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    shackle.moveTo(20, 30);
    shackle.lineTo(20, 20);
    shackle.arcTo(QRectF(20, 6, 24, 26), 180, -180);
    shackle.lineTo(44, 30);
    p.drawPath(shackle);
    p.setPen(QPen(Ink, 2));
    p.setBrush(Metal);
    p.drawRoundedRect(QRectF(10, 28, 44, 30), 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(Ink);
    p.drawEllipse(QPointF(32, 40), 4.5, 4.5);
    p.drawRect(QRectF(30, 42, 4, 9));
    p.end();
    return QIcon::fromTheme(QStringLiteral("system-lock-screen"), QIcon(pixmap));
}

QIcon logoutIcon()
{
    QPixmap pixmap = canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // An open door frame on the left, an arrow leaving it to the right.
    p.setPen(QPen(Ink, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF(
        { QPointF(34, 14), QPointF(34, 8), QPointF(10, 8), QPointF(10, 56), QPointF(34, 56), QPointF(34, 50) }));
    p.setPen(QPen(QColor(192, 57, 43), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(22, 32), QPointF(54, 32));
    p.drawPolyline(QPolygonF({ QPointF(44, 21), QPointF(55, 32), QPointF(44, 43) }));
    p.end();
    return QIcon::fromTheme(QStringLiteral("system-log-out"), QIcon(pixmap));
}

} // namespace kestrel::gui::operators
