#pragma once

#include "gui/main/PercentageBar.h"

#include <QStyledItemDelegate>

namespace kestrel::gui::filelist {

/// Draws the file list over the theme's dark background: white text (cyan in selected rows),
/// sizes right-aligned, the check box of the marking modes in the first cell, and State
/// percentages as framed bars; a copy stopped part-way has the rest of its bar in grey.
class FileListDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileListDelegate)

public:
    explicit FileListDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    /// The bar's colours: a running copy, or one stopped part-way.
    static PercentageBarColours barColours(bool stopped);
    /// Where the check box of a first cell is drawn (and clicked).
    static QRect checkBoxRect(const QRect &cell);
    static QColor background() { return { 0x1d, 0x2a, 0x3a }; }
    static QColor textColour(bool selected) { return selected ? QColor(0, 255, 255) : QColor(255, 255, 255); }
};

} // namespace kestrel::gui::filelist
