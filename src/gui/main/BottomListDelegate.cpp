/*
 * Paints the cells of the bottom list. A cell whose model gives a percentage under PercentRole
 * goes to the base percentage-bar painting with fixed colours. Every other cell is drawn here as
 * an optional icon and an elided single line of white text, cyan when selected. A translucent
 * white wash marks the selected row before either path draws.
 */
#include "gui/main/BottomListDelegate.h"

#include "gui/main/BottomListModel.h"

#include <QPainter>

namespace kestrel::gui {

BottomListDelegate::BottomListDelegate(QObject *parent)
    : PercentageBarDelegate(BottomListModel::PercentRole, parent)
{
}

// The option is ignored, so every bar gets these same three colours, in the order
// PercentageBarColours takes them.
PercentageBarColours BottomListDelegate::coloursFor(const QStyleOptionViewItem &) const
{
    return { QColor(47, 127, 216), QColor(236, 240, 244), QColor(0, 0, 0) };
}

void BottomListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    if (selected)
        painter->fillRect(option.rect, QColor(255, 255, 255, 40));
    // A valid PercentRole marks a bar cell; the base delegate draws it over the wash and nothing
    // else is drawn here.
    if (index.data(BottomListModel::PercentRole).isValid()) {
        PercentageBarDelegate::paint(painter, option, index);
        return;
    }
    QRect r = option.rect.adjusted(4, 0, -4, 0);
    const QVariant icon = index.data(Qt::DecorationRole);
    if (icon.canConvert<QIcon>()) {
        // The icon is at most 16 pixels square, smaller in short rows, and centred vertically; the
        // text then starts 4 pixels past it.
        const int side = std::min(16, r.height());
        icon.value<QIcon>().paint(painter, QRect(r.left(), r.top() + (r.height() - side) / 2, side, side));
        r.setLeft(r.left() + side + 4);
    }
    // The model's alignment (right for sizes) is kept, and vertical centring is always added to
    // it.
    const auto align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
    painter->save();
    painter->setPen(selected ? QColor(0, 255, 255) : QColor(255, 255, 255));
    painter->setFont(option.font);
    const QString text = option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, r.width());
    painter->drawText(r, int(align | Qt::AlignVCenter | Qt::TextSingleLine), text);
    painter->restore();
}

} // namespace kestrel::gui
