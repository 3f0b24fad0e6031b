/*
 * Builds the three in-place editors a property list row uses: an edit box shaped by the row's
 * style word, a drop-down that reports when its list has closed, and a check list whose entries
 * carry marks. The edit box either holds a "..." button, whose click is passed on as
 * browseRequested, or widens with its text through fitText once a base width has been given. The
 * drop-down sends listClosed from hidePopup by a queued call, so the combo box has taken the
 * clicked entry first. The check list keeps its entries in its own item model and filters its
 * popup's mouse and Space events, so marking entries never closes the list.
 */
#include "gui/config/PropertyEditors.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QStandardItemModel>
#include <QToolButton>

#include "gui/config/PropertyStyle.h"

namespace kestrel::gui::config {

PropertyEditBox::PropertyEditBox(std::uint32_t word, QWidget *parent)
    : QLineEdit(parent)
{
    setFrame(true);
    // The pattern also matches the empty string, so a cleared box stays acceptable while only
    // ASCII digits can be typed.
    if (word & style::Digits)
        setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    if (word & style::Secret)
        setEchoMode(QLineEdit::Password);
    // A limit of zero or less leaves QLineEdit's own maximum length in place.
    if (const int n = style::limit(word); n > 0)
        setMaxLength(n);
    if (word & style::Browse) {
        m_browse = new QToolButton(this);
        m_browse->setText(QStringLiteral("..."));
        // NoFocus keeps the focus in the edit box when the button is pressed, since the list ends
        // an edit when its editor loses the focus.
        m_browse->setFocusPolicy(Qt::NoFocus);
        m_browse->setCursor(Qt::ArrowCursor);
        // Queued: the chooser ends this edit, which deletes the button; let its click return first.
        connect(m_browse, &QToolButton::clicked, this, &PropertyEditBox::browseRequested, Qt::QueuedConnection);
    } else {
        // Only boxes without a browse button grow with their text; a browse box keeps the width of
        // its cell.
        connect(this, &QLineEdit::textEdited, this, &PropertyEditBox::fitText);
    }
}

void PropertyEditBox::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    if (m_browse) {
        // The button takes a fifth of the box, never under 16 pixels: a 200-pixel box gets a
        // 40-pixel button at x 160, a 60-pixel box gets 16 rather than 12, and the right text
        // margin keeps typed text from running under it.
        const int w = qMax(width() / 5, 16);
        m_browse->setGeometry(width() - w, 0, w, height());
        setTextMargins(0, 0, w, 0);
    }
}

void PropertyEditBox::fitText()
{
    // Until setBaseWidth has given a positive width, or when the box has no parent, the box keeps
    // its size.
    if (m_baseWidth <= 0 || !parentWidget())
        return;
    // The text's width plus 5 pixels, plus the box's own frame and margins.
    constexpr int FrameAndMargins = 8;
    const int wanted = fontMetrics().horizontalAdvance(text()) + 5 + FrameAndMargins;
    const int room = parentWidget()->width() - x();
    // The width is at least the base width, at most the room left to the parent's right edge, and
    // never below 1: base 100, a 150-pixel text wants 163, and with 140 pixels of room the box
    // becomes 140.
    const int w = qMax(qMin(qMax(m_baseWidth, wanted), room), 1);
    if (w != width())
        resize(w, height());
}

PropertyDropDown::PropertyDropDown(QWidget *parent)
    : QComboBox(parent)
{
    // Thirty entries show before the popup has to scroll.
    setMaxVisibleItems(30);
}

void PropertyDropDown::hidePopup()
{
    QComboBox::hidePopup();
    // A click on an entry hides the list before the combo box takes the entry: report afterwards.
    QMetaObject::invokeMethod(this, &PropertyDropDown::listClosed, Qt::QueuedConnection);
}

PropertyCheckList::PropertyCheckList(const QStringList &entries, QWidget *parent)
    : PropertyDropDown(parent)
    , m_model(new QStandardItemModel(this))
{
    for (const QString &text : entries) {
        auto *item = new QStandardItem(text);
        // Entries can be checked and selected but not edited, and every mark starts cleared.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setData(Qt::Unchecked, Qt::CheckStateRole);
        m_model->appendRow(item);
    }
    setModel(m_model);
    // The viewport carries the mouse events and the view itself the key events of the open popup;
    // both reach eventFilter below.
    view()->viewport()->installEventFilter(this);
    view()->installEventFilter(this);
}

// One flag per entry, in model order; empty when the list has no entries.
std::vector<bool> PropertyCheckList::marks() const
{
    std::vector<bool> m;
    for (int i = 0; i < m_model->rowCount(); ++i)
        m.push_back(m_model->item(i)->checkState() == Qt::Checked);
    return m;
}

void PropertyCheckList::setMarks(const std::vector<bool> &marks)
{
    for (int i = 0; i < m_model->rowCount(); ++i) {
        // Entries past the end of the given vector are cleared, and extra flags in the vector are
        // ignored.
        const bool on = static_cast<std::size_t>(i) < marks.size() && marks[static_cast<std::size_t>(i)];
        m_model->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
}

void PropertyCheckList::toggle(int entry)
{
    // An entry outside the list, such as -1 from a combo box with no current entry, does nothing
    // and reports nothing.
    if (entry < 0 || entry >= m_model->rowCount())
        return;
    QStandardItem *item = m_model->item(entry);
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    // The toggled entry also becomes current in the combo box and in the popup, so the next Space
    // acts on the same entry.
    setCurrentIndex(entry);
    view()->setCurrentIndex(m_model->index(entry, 0));
    Q_EMIT entryActed(entry);
}

void PropertyCheckList::pick(int entry)
{
    if (entry < 0 || entry >= m_model->rowCount())
        return;
    setCurrentIndex(entry);
    view()->setCurrentIndex(m_model->index(entry, 0));
    Q_EMIT entryActed(entry);
}

bool PropertyCheckList::eventFilter(QObject *watched, QEvent *event)
{
    // Presses and double-clicks are swallowed whole so the view neither selects nor closes on
    // them; only the release acts.
    if (watched == view()->viewport()
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease
            || event->type() == QEvent::MouseButtonDblClick)) {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            const QModelIndex index = view()->indexAt(mouse->position().toPoint());
            if (index.isValid()) {
                const QRect cell = view()->visualRect(index);
                // The check box square: text height + leading + 6 pixels from the entry's left.
                const int square = fontMetrics().height() + fontMetrics().leading() + 6;
                if (mouse->position().x() < cell.left() + square)
                    toggle(index.row());
                else
                    pick(index.row());
            }
        }
        return true; // the list stays open
    }
    // Space inside the open popup toggles the popup's current entry.
    if (watched == view() && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
        toggle(view()->currentIndex().row());
        return true;
    }
    return PropertyDropDown::eventFilter(watched, event);
}

void PropertyCheckList::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space) {
        // With the popup closed, Space toggles the combo box's current entry and never reaches
        // QComboBox.
        toggle(currentIndex());
        return;
    }
    PropertyDropDown::keyPressEvent(event);
}

} // namespace kestrel::gui::config
