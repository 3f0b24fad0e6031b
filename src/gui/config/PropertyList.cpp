/*
 * Shows a PropertyListModel as a two-column table and edits its value column through a
 * PropertyListDelegate, with Qt's edit triggers off so editors open only through openEditor: on a
 * left click in an editable value cell, on Return or Enter over the selected row, from the
 * delegate's key moves, or from the page. Before any editor opens, commitEditor ends the open one
 * through the delegate, so its text is stored and the delegate's valueStored comes out as
 * valueChanged. A row's choices come back from requestChoices, which clears m_choices, emits
 * choicesRequested and returns whatever a handler set with setChoices during the emission. Browse
 * rows ask a replaceable chooser, by default the file dialogs of chooseWithDialogs.
 */
#include "gui/config/PropertyList.h"

#include "gui/config/PropertyEditors.h"
#include "gui/config/PropertyListDelegate.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

namespace kestrel::gui::config {

namespace {

// A chosen folder always ends with a slash ("C:/Video" becomes "C:/Video/"); a cancelled dialog
// gives an empty string, which browse treats as no change, and the file dialog offers .exe files
// first.
QString chooseWithDialogs(QWidget *parent, bool folder, const QString &current)
{
    if (folder) {
        QString dir = QFileDialog::getExistingDirectory(
            parent, QStringLiteral("Choose Destination Directory"), current, QFileDialog::ShowDirsOnly);
        if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
            dir += QLatin1Char('/');
        return dir;
    }
    return QFileDialog::getOpenFileName(parent, {}, current, QStringLiteral("Exe Files (*.exe);;All Files (*)"));
}

} // namespace

PropertyList::PropertyList(QWidget *parent)
    : QTableView(parent)
    , m_model(new PropertyListModel(this))
    , m_delegate(new PropertyListDelegate(this))
    , m_chooser(chooseWithDialogs)
{
    setModel(m_model);
    setItemDelegate(m_delegate);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers); // editors open on the rules below only
    setShowGrid(true);
    setWordWrap(false);
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Every row has the fixed height of the font's height plus 8 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionResizeMode(PropertyListModel::TitleColumn, QHeaderView::Interactive);
    // The value column takes whatever width the title column leaves.
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->resizeSection(PropertyListModel::TitleColumn, 120);
    connect(m_delegate, &PropertyListDelegate::valueStored, this, &PropertyList::valueChanged);
}

PropertyList::~PropertyList() = default;

void PropertyList::setRows(std::vector<PropertyRow> rows)
{
    // The title column is 120 pixels, or wider when a title would be cut.
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics plain(font()), strong(bold);
    int widest = 0;
    for (const PropertyRow &r : rows)
        widest = qMax(widest, ((r.style & style::Bold) ? strong : plain).horizontalAdvance(r.title));
    // Six pixels are added on each side of the widest title: a widest title of 130 pixels gives
    // 142, and anything up to 108 leaves the column at 120.
    horizontalHeader()->resizeSection(PropertyListModel::TitleColumn, qMax(120, widest + 6 + 6));
    m_model->setRows(std::move(rows));
}

void PropertyList::clearRows()
{
    m_model->clear();
}

QWidget *PropertyList::currentEditor() const
{
    const int row = editingRow();
    // The editor is the index widget of the editing row's value cell.
    return row < 0 ? nullptr : indexWidget(m_model->index(row, PropertyListModel::ValueColumn));
}

int PropertyList::editingRow() const
{
    // A current row counts as editing only while the view is in EditingState.
    if (state() != QAbstractItemView::EditingState)
        return -1;
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void PropertyList::openEditor(int row, int column, Direction direction)
{
    // The focus is taken even when nothing opens, as for a click in column 0.
    setFocus(Qt::OtherFocusReason);
    if (row < 0 || row >= m_model->rowCount() || column != PropertyListModel::ValueColumn)
        return;
    // editableRowFrom picks, from the requested row and direction and the style of each row, the
    // row to open; a negative result means none was found.
    const int target
        = editableRowFrom(row, direction, m_model->rowCount(), [this](int r) { return m_model->styleOf(r); });
    // The open editor is stored even when no row will open, so a key move past the last editable
    // row still keeps the typed text.
    commitEditor();
    if (target < 0)
        return;
    const QModelIndex index = m_model->index(target, PropertyListModel::ValueColumn);
    scrollTo(index);
    setCurrentIndex(index);
    // edit opens the delegate's editor even though the view's edit triggers are off.
    edit(index);
}

void PropertyList::commitEditor()
{
    // Ending through the delegate with cancelled false stores the text, which emits valueStored
    // and so valueChanged.
    if (QWidget *editor = currentEditor())
        m_delegate->endEdit(editor, false);
}

std::vector<bool> PropertyList::checkMarks() const
{
    // m_checkList is a QPointer, so once the check-list editor is deleted the marks read as empty
    // and setting them does nothing.
    return m_checkList ? m_checkList->marks() : std::vector<bool> {};
}

void PropertyList::setCheckMarks(const std::vector<bool> &marks)
{
    if (m_checkList)
        m_checkList->setMarks(marks);
}

int PropertyList::pageRows() const
{
    // Row 0's height is used, or the default section height when the list has no rows: a 200-pixel
    // viewport with 21-pixel rows gives 9, and the result is never below 1.
    const int h = rowHeight(0) > 0 ? rowHeight(0) : verticalHeader()->defaultSectionSize();
    return qMax(1, viewport()->height() / qMax(h, 1));
}

QStringList PropertyList::requestChoices(int row, int column)
{
    // Cleared first, so a request nobody answers gives an empty list rather than an earlier row's
    // choices.
    m_choices.clear();
    Q_EMIT choicesRequested(row, column);
    return m_choices;
}

void PropertyList::checkListOpened(PropertyCheckList *list, int row, int column)
{
    m_checkList = list;
    // JustOpened in place of an entry index says that no entry has been acted on yet.
    Q_EMIT checkListChanged(row, column, JustOpened);
}

void PropertyList::browse(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    // The edit box's text is stored first, so the chooser starts from the typed value and a cancel
    // keeps it.
    commitEditor();
    const std::uint32_t word = m_model->styleOf(row);
    // Without a chooser the result is empty and nothing changes.
    const QString chosen = m_chooser ? m_chooser(this, (word & style::Folder) != 0, m_model->value(row)) : QString();
    if (chosen.isEmpty())
        return; // cancelled: nothing changes
    // The path goes straight into the model, bypassing the delegate, so valueChanged is emitted
    // here.
    m_model->setValue(row, chosen);
    Q_EMIT valueChanged(row, PropertyListModel::ValueColumn);
}

void PropertyList::mousePressEvent(QMouseEvent *event)
{
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    QTableView::mousePressEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    // Only a left click on an editable row's value cell opens an editor, after the base class has
    // selected the row.
    if (event->button() == Qt::LeftButton && index.isValid() && index.column() == PropertyListModel::ValueColumn
        && style::editable(m_model->styleOf(index.row())))
        openEditor(index.row(), PropertyListModel::ValueColumn, Direction::Forwards);
}

void PropertyList::keyPressEvent(QKeyEvent *event)
{
    // Return or Enter opens the first selected row's editor only while no editor is open;
    // otherwise the key goes to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && state() != EditingState) {
        const QModelIndexList selected = selectionModel()->selectedRows();
        if (!selected.isEmpty()) {
            openEditor(selected.first().row(), PropertyListModel::ValueColumn, Direction::Forwards);
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

} // namespace kestrel::gui::config
