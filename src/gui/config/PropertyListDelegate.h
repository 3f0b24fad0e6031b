#pragma once

#include <QStyledItemDelegate>

namespace kestrel::gui::config {

class PropertyList;

/// Draws the cells of a property list from their roles and creates the editor each row's style
/// word asks for. It also reads the editors' keys: Tab and Enter store and move on, Esc cancels,
/// the arrows, Page Up/Down and Ctrl+Home/End store and move to another row. Owned by its list.
class PropertyListDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PropertyListDelegate)

public:
    explicit PropertyListDelegate(PropertyList *list);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(
        QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    /// Ends an editor: stores its text (unless `cancelled`) and closes it.
    void endEdit(QWidget *editor, bool cancelled);

Q_SIGNALS:
    /// An editor's text was stored in the cell (not sent for a cancelled edit).
    void valueStored(int row, int column) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PropertyList *m_list;
};

} // namespace kestrel::gui::config
