/*
 * Paints a horizontal bar whose left part is filled in proportion to a percentage, with a centred
 * label. One free function does all the drawing, and two callers share it. The widget keeps the
 * percentage and a count of repaints, and picks active or inactive colours from its enabled state.
 * The item delegate reads the percentage from a model role and leaves cells without that role to
 * the default painting.
 */
#include "gui/main/PercentageBar.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace kestrel::gui {

void paintPercentageBar(
    QPainter *painter, const QRect &rect, int percent, const PercentageBarColours &colours, const QString &text)
{
    // Out-of-range input draws as 0 or 100, and the default label uses the clamped value, so 150
    // gives "100%".
    const int p = std::clamp(percent, 0, 100);
    const QString label = text.isEmpty() ? QStringLiteral("%1%").arg(p) : text;
    QRect inner = rect;
    painter->save();
    if (colours.frame.isValid()) {
        painter->setPen(colours.frame);
        // Shrinking by one pixel keeps the one-pixel outline inside `rect`; the bar then uses the
        // area within the frame.
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
        inner = rect.adjusted(1, 1, -1, -1);
    }
    // Integer division truncates: with width 157 and 50%, 78 pixels are filled and 79 remain; at
    // 100% `rest` has width 0.
    const int filled = inner.width() * p / 100;
    const QRect done(inner.left(), inner.top(), filled, inner.height());
    const QRect rest(inner.left() + filled, inner.top(), inner.width() - filled, inner.height());
    painter->fillRect(done, colours.fill);
    painter->fillRect(rest, colours.background);
    // The text twice, each clipped to its part, so that it reads over both colours.
    painter->setClipRect(done);
    painter->setPen(colours.background);
    painter->drawText(inner, Qt::AlignCenter, label);
    painter->setClipRect(rest);
    painter->setPen(colours.fill);
    painter->drawText(inner, Qt::AlignCenter, label);
    // Restoring undoes the pen and the clip, so the caller's painter is unchanged afterwards.
    painter->restore();
}

PercentageBar::PercentageBar(QWidget *parent)
    : QWidget(parent)
{
}

void PercentageBar::setPercent(int percent)
{
    // Clamping before the comparison makes 120 after 100 a no-op, so it neither repaints nor
    // counts.
    percent = std::clamp(percent, 0, 100);
    if (percent == m_percent)
        return;
    m_percent = percent;
    ++m_updates;
    update();
}

QSize PercentageBar::sizeHint() const
{
    // The height is the font's line height plus 6 pixels of room around the text.
    return { 160, fontMetrics().height() + 6 };
}

void PercentageBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintPercentageBar(
        &p, rect(), m_percent, isEnabled() ? PercentageBarColours::active() : PercentageBarColours::inactive());
}

void PercentageBar::changeEvent(QEvent *event)
{
    // `paintEvent` picks colours from `isEnabled()`, so an enable change needs a repaint; the base
    // class still handles the event.
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

PercentageBarDelegate::PercentageBarDelegate(int role, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_role(role)
{
}

PercentageBarColours PercentageBarDelegate::coloursFor(const QStyleOptionViewItem &option) const
{
    return option.state & QStyle::State_Enabled ? PercentageBarColours::active() : PercentageBarColours::inactive();
}

void PercentageBarDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant percent = index.data(m_role);
    // A cell without data under `m_role` is painted as an ordinary item.
    if (!percent.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The bar is inset 2 pixels inside the cell; an empty DisplayRole text falls back to "p%".
    paintPercentageBar(painter, option.rect.adjusted(2, 2, -2, -2), percent.toInt(), coloursFor(option),
        index.data(Qt::DisplayRole).toString());
}

} // namespace kestrel::gui
