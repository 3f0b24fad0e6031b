/*
 * Paints the list's cells and builds, fills, stores and closes the in-place editors, picking the
 * editor from the row's style word read through StyleRole. Drop-down and check-list editors take
 * their entries from the list's requestChoices, open their popup by a queued call once shown, and
 * end the edit when the popup closes. The ways out of an editor shown here, closing a popup,
 * Escape, Enter and the move keys, lead into endEdit, which commits unless cancelled and closes
 * the editor only if the list still has it open. The event filter turns Escape into a cancel and
 * Tab, Return, the arrows, Page Up/Down and Ctrl+Home/End into a commit followed by openEditor on
 * the row the key names.
 */
#include "gui/config/PropertyListDelegate.h"

#include "gui/config/PropertyEditors.h"
#include "gui/config/PropertyList.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

namespace kestrel::gui::config {

namespace {

// Set on a check list by its first setEditorData, so later calls, which the view makes when the
// cell's data changes while the editor is open, neither reset its current entry nor announce it
// again.
constexpr const char *OpenedProperty = "kestrelCheckListOpened";

/// Where a key sends an edit box: the row to open next and the search direction.
struct Move
{
    bool valid = false;
    int row = 0;
    Direction direction = Direction::Forwards;
};

// The row may fall outside the list: Up on row 0 gives -1 and Down, Tab or Enter on the last row
// give rowCount; the caller skips a negative row and openEditor ignores one past the end. Home and
// End without Ctrl are no move, so the edit box keeps them for its cursor.
Move moveFor(const QKeyEvent *key, int row, int rowCount, int pageRows)
{
    const bool ctrl = key->modifiers().testFlag(Qt::ControlModifier);
    switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down:
        return { true, row + 1, Direction::Forwards };
    case Qt::Key_Up:
        return { true, row - 1, Direction::Backwards };
    case Qt::Key_PageUp:
        // Page Up stops at row 0: from row 3 with 10-row pages it goes to 0 and searches forwards
        // from there.
        return { true, qMax(row - pageRows, 0), Direction::Forwards };
    case Qt::Key_PageDown:
        return { true, qMin(row + pageRows, rowCount - 1), Direction::Forwards };
    case Qt::Key_Home:
        return ctrl ? Move { true, 0, Direction::Forwards } : Move {};
    case Qt::Key_End:
        return ctrl ? Move { true, rowCount - 1, Direction::Forwards } : Move {};
    default:
        return {};
    }
}

} // namespace

PropertyListDelegate::PropertyListDelegate(PropertyList *list)
    : QStyledItemDelegate(list)
    , m_list(list)
{
}

void PropertyListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The text is taken out of the option so the style draws only the background and selection;
    // the text is drawn by hand below.
    const QString text = opt.text;
    opt.text.clear();
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    const bool selected = opt.state & QStyle::State_Selected;
    QColor colour = opt.palette.color(QPalette::Text);
    // A selected cell uses the highlighted text colour; otherwise a ForegroundRole brush from the
    // model replaces the palette's text colour.
    if (selected)
        colour = opt.palette.color(QPalette::HighlightedText);
    else if (const QVariant fg = index.data(Qt::ForegroundRole); fg.canConvert<QBrush>())
        colour = fg.value<QBrush>().color();
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(colour);
    // From 6 pixels inside the left edge to 1 pixel inside the right edge.
    const QRect textRect = opt.rect.adjusted(6, 0, -1, 0);
    // Text wider than the cell is cut at the right with an ellipsis.
    const QString shown = opt.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter->restore();
}

QWidget *PropertyListDelegate::createEditor(
    QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The bits are tried in order, DropDown, then Edit or Browse, then CheckList, so a word with
    // several of them gets the first; a word with none gives no editor.
    const auto word = index.data(PropertyListModel::StyleRole).value<std::uint32_t>();
    const int row = index.row(), column = index.column();
    QWidget *editor = nullptr;
    if (word & style::DropDown) {
        auto *box = new PropertyDropDown(parent);
        box->addItems(m_list->requestChoices(row, column));
        editor = box;
    } else if (word & (style::Edit | style::Browse)) {
        auto *box = new PropertyEditBox(word, parent);
        // The cell's width becomes the width fitText never shrinks the box below.
        box->setBaseWidth(option.rect.width());
        // With the list as the connection's context, browse runs on the list for this row and the
        // connection ends with the list.
        connect(box, &PropertyEditBox::browseRequested, m_list, [list = m_list, row] { list->browse(row); });
        editor = box;
    } else if (word & style::CheckList) {
        auto *box = new PropertyCheckList(m_list->requestChoices(row, column), parent);
        connect(box, &PropertyCheckList::entryActed, m_list,
            [list = m_list, row, column](int entry) { Q_EMIT list->checkListChanged(row, column, entry); });
        editor = box;
    }
    // A check list is a PropertyDropDown too, so closing either kind of popup ends the edit.
    if (auto *box = qobject_cast<PropertyDropDown *>(editor)) {
        connect(box, &PropertyDropDown::listClosed, this,
            [self = const_cast<PropertyListDelegate *>(this), box] { self->endEdit(box, false); });
        // The list opens at once, once the box stands over its cell.
        QMetaObject::invokeMethod(
            box,
            [box] {
                // The queued call runs after the view has placed and shown the editor; a box that
                // is hidden by then gets no popup.
                if (box->isVisible())
                    box->showPopup();
            },
            Qt::QueuedConnection);
    }
    // Editors use the list's font so their text matches the painted cells.
    if (editor)
        editor->setFont(m_list->font());
    return editor;
}

void PropertyListDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const QString value = index.data(Qt::EditRole).toString();
    if (auto *box = qobject_cast<PropertyCheckList *>(editor)) {
        if (box->property(OpenedProperty).toBool())
            return;
        box->setProperty(OpenedProperty, true);
        // A check list opens on its first entry, or on none when it is empty, whatever the cell's
        // text.
        box->setCurrentIndex(box->count() > 0 ? 0 : -1);
        m_list->checkListOpened(box, index.row(), index.column());
    } else if (auto *box = qobject_cast<PropertyDropDown *>(editor)) {
        // The first entry that begins with the cell's text, regardless of case; none may match.
        box->setCurrentIndex(box->findText(value, Qt::MatchStartsWith));
    } else if (auto *box = qobject_cast<PropertyEditBox *>(editor)) {
        box->setText(value);
        // The whole text is selected so typing replaces the old value.
        box->selectAll();
    }
}

void PropertyListDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    QString text;
    // QComboBox covers both list kinds; a check list stores its current entry's text, while its
    // marks travel through checkListChanged.
    if (auto *box = qobject_cast<QComboBox *>(editor)) {
        if (box->currentIndex() < 0)
            return; // nothing chosen: nothing stored, nothing sent
        text = box->currentText();
    } else if (auto *box = qobject_cast<QLineEdit *>(editor)) {
        text = box->text();
    } else {
        return;
    }
    // valueStored follows setData, so a handler reads the stored value; the list passes it on as
    // valueChanged.
    model->setData(index, text, Qt::EditRole);
    Q_EMIT valueStored(index.row(), index.column());
}

void PropertyListDelegate::updateEditorGeometry(
    QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The value cell, cut at the right edge of the list's client area.
    QRect r = option.rect;
    if (QWidget *area = editor->parentWidget())
        r.setRight(qMin(r.right(), area->width() - 1));
    editor->setGeometry(r);
}

void PropertyListDelegate::endEdit(QWidget *editor, bool cancelled)
{
    // The page answers the stored value at once and may take the focus (a message box), which
    // ends the editor on its own: close it only if it is still the list's open editor.
    const QPointer<QWidget> guard(editor);
    if (!cancelled)
        Q_EMIT commitData(editor);
    // A cancel reverts the model cache; NoHint otherwise, so the view opens no other editor by
    // itself and key moves stay with openEditor.
    if (guard && m_list->currentEditor() == editor)
        Q_EMIT closeEditor(editor, cancelled ? QAbstractItemDelegate::RevertModelCache : QAbstractItemDelegate::NoHint);
}

bool PropertyListDelegate::eventFilter(QObject *watched, QEvent *event)
{
    auto *editor = qobject_cast<QWidget *>(watched);
    // Anything but a key press on a widget editor goes to the base filter.
    if (!editor || event->type() != QEvent::KeyPress)
        return QStyledItemDelegate::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    // The row is read before endEdit, since once the editor has closed editingRow returns -1.
    const int row = m_list->editingRow();
    if (key->key() == Qt::Key_Escape) {
        endEdit(editor, true);
        return true;
    }
    if (qobject_cast<QComboBox *>(editor)) {
        // Lists: Enter ends the edit, Tab also moves to the next row; other keys choose in the list.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            endEdit(editor, false);
            return true;
        }
        // In a list, keys other than Tab and Enter stay with the combo box for choosing entries.
        if (key->key() != Qt::Key_Tab)
            return QStyledItemDelegate::eventFilter(watched, event);
    }
    const Move move = moveFor(key, row, m_list->rows()->rowCount(), m_list->pageRows());
    if (!move.valid)
        return QStyledItemDelegate::eventFilter(watched, event);
    endEdit(editor, false);
    // A negative row, such as Up from row 0, only ends the edit.
    if (move.row >= 0)
        m_list->openEditor(move.row, PropertyListModel::ValueColumn, move.direction);
    return true;
}

} // namespace kestrel::gui::config
