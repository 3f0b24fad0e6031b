/*
 * Draws one channel's tile: the frame last passed to showFrame(), scaled into the space above a
 * caption band, or a line of text when there is no picture, with a border that is thicker and
 * highlighted while selected. showFrame() and setSelected() only store their state and call
 * update(), so all drawing happens in paintEvent(). A left double-click reports the tile's
 * channel.
 */
#include "player/FrameTile.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

namespace kestrel::player {

FrameTile::FrameTile(int channel, QString label, QWidget *parent)
    : QWidget(parent)
    , m_channel(channel)
    , m_label(std::move(label))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void FrameTile::showFrame(const LoadedFrame &frame)
{
    m_frame = frame;
    m_hasFrame = true;
    update();
}

void FrameTile::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

QString FrameTile::caption() const
{
    // Channels are kept from 0 and shown from 1; the frame's seconds within the hour become
    // minutes and seconds, e.g. time 330 gives "05:30".
    QString text = QStringLiteral("CH%1  %2").arg(m_channel + 1).arg(m_label);
    if (m_hasFrame)
        text += QStringLiteral("  %1:%2")
                    .arg(m_frame.time / 60, 2, 10, QLatin1Char('0'))
                    .arg(m_frame.time % 60, 2, 10, QLatin1Char('0'));
    return text;
}

void FrameTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(24, 24, 28));
    // The caption on a band of its own along the bottom, the picture in the space above it.
    const int band = fontMetrics().height() + 4;
    // The picture area: a 2 px margin on every side, with the caption band taken off the bottom.
    const QRect inner = rect().adjusted(2, 2, -2, -2 - band);
    const QRect captionRect(inner.left(), inner.bottom() + 1, inner.width(), band);
    if (!m_frame.image.isNull()) {
        // Scaled to fit the picture area with its aspect ratio kept and centred in it, so the
        // spare width or height stays dark.
        QSize size = m_frame.image.size().scaled(inner.size(), Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), size);
        target.moveCenter(inner.center());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, m_frame.image);
    } else {
        p.setPen(QColor(200, 200, 200));
        QString text;
        // The first matching case wins: no frame yet, then a failed read, else a payload Qt could
        // not decode, shown with its byte count in the locale's number format.
        if (!m_hasFrame)
            text = tr("No video");
        else if (m_frame.readFailed)
            text = tr("Frame could not be read");
        else
            text = tr("Video frame\n%1 bytes").arg(QLocale().toString(qulonglong(m_frame.length)));
        p.drawText(inner, Qt::AlignCenter, text);
    }
    p.fillRect(captionRect, QColor(0, 0, 0));
    p.setPen(Qt::white);
    p.drawText(captionRect.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter,
        fontMetrics().elidedText(caption(), Qt::ElideRight, captionRect.width() - 12));
    // Selected tiles get a 3 px border in the palette's highlight colour; others a 1 px dark grey
    // one.
    p.setPen(QPen(m_selected ? palette().color(QPalette::Highlight) : QColor(60, 60, 66), m_selected ? 3 : 1));
    p.drawRect(rect().adjusted(1, 1, -2, -2));
}

void FrameTile::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT doubleClicked(m_channel);
}

} // namespace kestrel::player
