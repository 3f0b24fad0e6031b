/*
 * A combo box whose model rows are checkable items, with row 0 standing for all the others. User
 * changes reach onItemChanged through the model's itemChanged signal; it keeps row 0 consistent
 * with the rest and then emits marksChanged. The m_applying flag stops both the nested itemChanged
 * calls this causes and the bulk updates (setMarks, setEntries) from running those rules.
 */
#include "gui/logs/CheckList.h"

#include <QListView>

namespace kestrel::gui::logs {

CheckList::CheckList(const QString &allText, const QStringList &entries, QWidget *parent)
    : QComboBox(parent)
    , m_model(new QStandardItemModel(this))
{
    // Row 0 holds allText, followed by the entries, all checked. They are appended before
    // itemChanged is connected, so no rules run during construction.
    QStringList all { allText };
    all << entries;
    for (const QString &text : all) {
        auto *item = new QStandardItem(text);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        m_model->appendRow(item);
    }
    setModel(m_model);
    setView(new QListView(this));
    connect(m_model, &QStandardItemModel::itemChanged, this, &CheckList::onItemChanged);
    // A click on an entry toggles its mark and leaves the list open.
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int row) {
        setChecked(row, !isChecked(row));
        showPopup();
    });
}

bool CheckList::isChecked(int entry) const
{
    const QStandardItem *item = m_model->item(entry);
    // A row outside the model gives a null item and so counts as unchecked.
    return item && item->checkState() == Qt::Checked;
}

bool CheckList::noneChecked() const
{
    for (int i = 0; i < m_model->rowCount(); ++i) {
        if (isChecked(i))
            return false;
    }
    return true;
}

std::vector<bool> CheckList::marks() const
{
    std::vector<bool> out;
    for (int i = 0; i < m_model->rowCount(); ++i)
        out.push_back(isChecked(i));
    return out;
}

void CheckList::setMarks(const std::vector<bool> &marks)
{
    m_applying = true;
    // Only the shorter of the two lengths is applied: surplus marks are ignored, and rows beyond
    // the vector keep their marks.
    for (int i = 0; i < m_model->rowCount() && i < static_cast<int>(marks.size()); ++i)
        m_model->item(i)->setCheckState(marks[static_cast<std::size_t>(i)] ? Qt::Checked : Qt::Unchecked);
    m_applying = false;
}

void CheckList::setEntries(const QStringList &entries)
{
    m_applying = true;
    // Row 0 and its current mark stay; only the rows after it are replaced.
    m_model->removeRows(1, m_model->rowCount() - 1);
    for (const QString &text : entries) {
        auto *item = new QStandardItem(text);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        m_model->appendRow(item);
    }
    m_applying = false;
}

void CheckList::setChecked(int entry, bool checked)
{
    if (QStandardItem *item = m_model->item(entry))
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked); // onItemChanged applies the rules
}

void CheckList::onItemChanged(QStandardItem *item)
{
    if (m_applying)
        return;
    // Set before the setCheckState calls below, because each of them emits itemChanged again and
    // must return early.
    m_applying = true;
    const bool checked = item->checkState() == Qt::Checked;
    // Changing row 0 copies its mark to every other row.
    if (item->row() == 0) {
        for (int i = 1; i < m_model->rowCount(); ++i)
            m_model->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    } else if (!checked) {
        m_model->item(0)->setCheckState(Qt::Unchecked);
    } else {
        // Example: entries A and B, both unmarked. Marking A leaves B unmarked, so "All" stays
        // unmarked; marking B then makes every entry marked, so "All" is marked.
        bool all = true;
        for (int i = 1; i < m_model->rowCount(); ++i)
            all = all && isChecked(i);
        if (all)
            m_model->item(0)->setCheckState(Qt::Checked);
    }
    m_applying = false;
    // Emitted once per user change, after the flag is cleared and row 0 has been adjusted.
    Q_EMIT marksChanged();
}

} // namespace kestrel::gui::logs
