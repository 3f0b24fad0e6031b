#pragma once

#include <QComboBox>
#include <QStandardItemModel>

#include <vector>

namespace kestrel::gui::logs {

/// A drop-down list whose entries carry check marks, entry 0 being "All": marking or unmarking
/// "All" marks or unmarks every entry; marking another entry marks "All" too once every other
/// entry is marked; unmarking another entry unmarks "All". Used by the log dialogs' filters.
class CheckList final : public QComboBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CheckList)

public:
    /// `allText` is entry 0; every entry starts marked.
    CheckList(const QString &allText, const QStringList &entries, QWidget *parent = nullptr);

    /// Entries 1.. (not "All").
    int entryCount() const { return m_model->rowCount() - 1; }
    bool isChecked(int entry) const; ///< entry 0 is "All"
    /// Marks or unmarks one entry (0: "All") and applies the rules.
    void setChecked(int entry, bool checked);
    void setAll(bool checked) { setChecked(0, checked); }
    /// Nothing marked at all.
    bool noneChecked() const;
    /// Every entry's mark, "All" first.
    std::vector<bool> marks() const;
    /// Sets every entry's mark as given ("All" first) without applying the rules; marksChanged()
    /// is not emitted.
    void setMarks(const std::vector<bool> &marks);
    /// Replaces the entries after "All" (all unmarked until setMarks()).
    void setEntries(const QStringList &entries);

Q_SIGNALS:
    void marksChanged();

private:
    void onItemChanged(QStandardItem *item);

    QStandardItemModel *m_model; ///< a child: it outlives the combo box's own destructor
    bool m_applying = false;
};

} // namespace kestrel::gui::logs
