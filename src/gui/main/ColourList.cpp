/*
 * A tree view used as a flat list that writes a message in its viewport while it has no rows, with
 * optional per-row colouring done by its delegate. The delegate reads the list's colouring flag at
 * every paint, so setColouring and setEmptyText only store the value and ask the viewport to
 * repaint.
 */
#include "gui/main/ColourList.h"

#include <QHeaderView>
#include <QPainter>

namespace kestrel::gui {

ColourList::ColourList(QWidget *parent)
    : QTreeView(parent)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    // The delegate is parented to the list, so it lives as long as the list does.
    setItemDelegate(new ColourListDelegate(this));
    // The built-in text; a window that has a string table sets its own (string 20215).
    m_emptyText = QStringLiteral("There are no items to show \nor Wait until complete processing.");
}

void ColourList::setColouring(bool on)
{
    m_colouring = on;
    viewport()->update();
}

void ColourList::setEmptyText(const QString &text)
{
    m_emptyText = text;
    viewport()->update();
}

QColor ColourList::rowColour(const QVariant &image, const QColor &normal)
{
    // Missing image data gives grey, which is distinct from an unknown number; an unknown number
    // falls back to the normal text colour.
    if (!image.isValid())
        return { 172, 168, 153 };
    switch (image.toInt()) {
    case 0:
        return { 87, 160, 233 };
    case 1:
        return { 0, 0, 0 };
    case 2:
        return { 0, 0, 112 };
    case 3:
        return { 127, 0, 0 };
    case 4:
        return { 255, 0, 0 };
    default:
        return normal;
    }
}

void ColourList::paintEvent(QPaintEvent *event)
{
    QTreeView::paintEvent(event);
    // The rows are painted first. The message is drawn only when there is no model or the root has
    // no rows, with 4-pixel side margins and 10 pixels from the top.
    if (model() && model()->rowCount(rootIndex()) > 0)
        return;
    QPainter p(viewport());
    p.setPen(Qt::black);
    const QRect area = viewport()->rect().adjusted(4, 10, -4, 0);
    p.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_emptyText);
}

ColourListDelegate::ColourListDelegate(ColourList *list)
    : QStyledItemDelegate(list)
    , m_list(list)
{
}

void ColourListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!m_list->colouring()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The colour comes from column 0's image number, so every cell of a row shares one colour.
    const QColor colour = ColourList::rowColour(
        index.siblingAtColumn(0).data(ColourList::ImageRole), option.palette.color(QPalette::Text));
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->fillRect(option.rect, selected ? colour : QColor(Qt::white));
    QRect r = option.rect.adjusted(2, 1, -2, -1);
    painter->setClipRect(r);
    if (index.column() == 0) {
        const QVariant icon = index.data(Qt::DecorationRole);
        if (icon.canConvert<QIcon>())
            icon.value<QIcon>().paint(painter, QRect(r.left(), r.top() + (r.height() - 16) / 2, 16, 16));
        // Column 0 reserves 16 pixels for the icon even when it has none, so the texts stay
        // aligned.
        r.setLeft(r.left() + 16);
    }
    painter->setPen(selected ? QColor(Qt::white) : colour);
    painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, index.data().toString());
    painter->restore();
}

} // namespace kestrel::gui
