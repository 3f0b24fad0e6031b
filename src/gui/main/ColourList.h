#pragma once

#include <QStyledItemDelegate>
#include <QTreeView>

namespace kestrel::gui {

/// A report list that, while it has no rows, says so in its client area, and that can colour each
/// row by its image number (the log views use it). Colouring is drawn by `ColourListDelegate`.
class ColourList : public QTreeView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ColourList)

public:
    /// The role under which the model gives a row's image number (an int; none: grey).
    static constexpr int ImageRole = Qt::UserRole + 100;

    explicit ColourList(QWidget *parent = nullptr);

    void setColouring(bool on);
    bool colouring() const { return m_colouring; }
    /// The text shown while the list is empty.
    void setEmptyText(const QString &text);
    QString emptyText() const { return m_emptyText; }

    /// The colour of a row by its image number: none grey, 0 light blue, 1 black, 2 dark blue,
    /// 3 dark red, 4 red; any other the list's normal text colour (`normal`).
    static QColor rowColour(const QVariant &image, const QColor &normal);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_colouring = false;
    QString m_emptyText;
};

/// Draws a colour list's cells when colouring is on: clipped and shrunk by 2 pixels left and right
/// and 1 top and bottom, the first column's image at the left and its text 16 pixels further right,
/// the selected row filled with the row's colour and written in white, other rows white and written
/// in the row's colour.
class ColourListDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ColourListDelegate)

public:
    explicit ColourListDelegate(ColourList *list);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    ColourList *m_list;
};

} // namespace kestrel::gui
