/*
 * Paints the file list's cells by hand rather than through the style's item drawing. A cell whose
 * model gives a percentage becomes a bar with its text drawn on top. Any other cell gets an
 * optional check box, an optional icon and elided text, laid out left to right and each one
 * narrowing the text rectangle. The check box geometry comes from the static checkBoxRect, so code
 * that tests clicks can use the same rectangle.
 */
#include "gui/files/FileListDelegate.h"

#include "gui/files/FileListModel.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace kestrel::gui::filelist {

namespace {
constexpr int CheckSide = 13, Margin = 4;
} // namespace

FileListDelegate::FileListDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

PercentageBarColours FileListDelegate::barColours(bool stopped)
{
    // Only the second colour depends on whether the copy stopped part-way; the other two are
    // fixed.
    return { QColor(1, 135, 222), stopped ? QColor(100, 130, 130) : QColor(32, 94, 134), QColor(0, 0, 0) };
}

QRect FileListDelegate::checkBoxRect(const QRect &cell)
{
    // The box is a fixed square, Margin pixels in from the left and centred vertically. For a cell
    // at (0,0) that is 200×20, top = (20−13)/2 = 3, giving the rectangle (4,3,13,13).
    return { cell.left() + Margin, cell.top() + (cell.height() - CheckSide) / 2, CheckSide, CheckSide };
}

QSize FileListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // Rows are at least the font height plus 6 pixels; with a font 14 pixels high a smaller style
    // hint becomes 20.
    s.setHeight(std::max(s.height(), option.fontMetrics.height() + 6));
    return s;
}

void FileListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    // Selected rows get a translucent white wash under everything drawn afterwards.
    if (selected)
        painter->fillRect(option.rect, QColor(255, 255, 255, 40));
    const QVariant percent = index.data(FileListModel::PercentRole);
    if (percent.isValid()) {
        // The shared bar with a blank label; the label goes on top in the row's text colour so that
        // it reads over both parts.
        const QRect bar = option.rect.adjusted(2, 2, -2, -2);
        paintPercentageBar(painter, bar, percent.toInt(), barColours(index.data(FileListModel::StoppedRole).toBool()),
            QStringLiteral(" "));
        // The label on a bar is always white, unlike plain cells, which take textColour(selected).
        painter->setPen(QColor(255, 255, 255));
        painter->setFont(option.font);
        painter->drawText(bar, Qt::AlignCenter, index.data().toString());
        // The early return must restore the painter state saved above.
        painter->restore();
        return;
    }
    QRect r = option.rect.adjusted(Margin, 0, -Margin, 0);
    const QVariant check = index.data(Qt::CheckStateRole);
    if (check.isValid()) {
        QStyleOptionButton box;
        box.rect = checkBoxRect(option.rect);
        box.state = QStyle::State_Enabled | (check.toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
        box.palette = option.palette;
        QStyle *style = option.widget ? option.widget->style() : QApplication::style();
        // A light box, so that it shows on the dark list.
        painter->fillRect(box.rect, QColor(240, 244, 248));
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, option.widget);
        // QRect::right() is left + width − 1, hence the +1. A box spanning x 4 to 16 has right()
        // 16, so the text starts at 16 + 4 + 1 = 21.
        r.setLeft(box.rect.right() + Margin + 1);
    }
    const QVariant icon = index.data(Qt::DecorationRole);
    if (icon.canConvert<QIcon>() && !icon.value<QIcon>().isNull()) {
        // The icon is at most 16 pixels square, shrinks to fit shorter rows, and is centred
        // vertically.
        const int side = std::min(16, r.height());
        icon.value<QIcon>().paint(painter, QRect(r.left(), r.top() + (r.height() - side) / 2, side, side));
        r.setLeft(r.left() + side + Margin);
    }
    // The model's alignment is used for the horizontal position only; vertical centring and a
    // single line are always added below.
    const auto align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
    painter->setPen(textColour(selected));
    painter->setFont(option.font);
    // Text is elided to the width left over after the check box and the icon.
    const QString text = option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, r.width());
    painter->drawText(r, int(align | Qt::AlignVCenter | Qt::TextSingleLine), text);
    painter->restore();
}

} // namespace kestrel::gui::filelist
