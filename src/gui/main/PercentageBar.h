#pragma once

#include <QColor>
#include <QStyledItemDelegate>
#include <QWidget>

class QPainter;

namespace kestrel::gui {

/// The percentage bar: the left p/100 of the rectangle filled, "p%" centred, drawn in the
/// background colour over the filled part and in the fill colour over the rest. One painter for
/// every list and dialog that shows a percentage.
struct PercentageBarColours
{
    QColor fill;
    QColor background;
    QColor frame; ///< invalid: no frame

    static PercentageBarColours active() { return { QColor(0, 0, 255), QColor(255, 255, 255), {} }; }
    static PercentageBarColours inactive() { return { QColor(128, 128, 128), QColor(192, 192, 192), {} }; }
};

void paintPercentageBar(
    QPainter *painter, const QRect &rect, int percent, const PercentageBarColours &colours, const QString &text = {});

/// The percentage bar as a widget (dialogs). Setting the same percentage again does nothing.
class PercentageBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PercentageBar)

public:
    explicit PercentageBar(QWidget *parent = nullptr);

    int percent() const { return m_percent; }
    void setPercent(int percent);
    QSize sizeHint() const override;
    /// Repaints counted since creation (a repeated percentage causes none).
    int updatesRequested() const { return m_updates; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int m_percent = 0;
    int m_updates = 0;
};

/// Draws the cells whose model gives an integer under `role` as a percentage bar.
class PercentageBarDelegate : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PercentageBarDelegate)

public:
    explicit PercentageBarDelegate(int role, QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    /// The colours for a cell; active ones unless the view is disabled.
    virtual PercentageBarColours coloursFor(const QStyleOptionViewItem &option) const;

private:
    int m_role;
};

} // namespace kestrel::gui
