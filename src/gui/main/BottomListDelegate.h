#pragma once

#include "gui/main/PercentageBar.h"

namespace kestrel::gui {

/// Draws the bottom list over its dark background: white text (cyan in the selected row), sizes
/// right-aligned, percentages as framed bars.
class BottomListDelegate final : public PercentageBarDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BottomListDelegate)

public:
    explicit BottomListDelegate(QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    PercentageBarColours coloursFor(const QStyleOptionViewItem &option) const override;
};

} // namespace kestrel::gui
