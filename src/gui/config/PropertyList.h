#pragma once

#include "gui/config/PropertyListModel.h"

#include <QPointer>
#include <QStringList>
#include <QTableView>

#include <functional>

namespace kestrel::gui::config {

class PropertyCheckList;
class PropertyListDelegate;

/// The "Information" list of the configuration pages: one row per setting, its title and its
/// value, with the value edited in place by the editor the row's style word names (edit box,
/// drop-down list, check list, edit box with a browse button). It knows nothing of what the rows
/// mean: it asks its page for a row's choices (choicesRequested, answered at once with
/// setChoices) and tells it when a value was stored or a check mark acted on.
///
/// At most one editor is open; opening another, by a click, a key or the page, stores the open
/// one's text first. Window thread only.
class PropertyList final : public QTableView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PropertyList)

public:
    /// Asks for a file (folder false) or a folder; returns the chosen path, empty when cancelled.
    using Chooser = std::function<QString(QWidget *parent, bool folder, const QString &current)>;
    /// The entry index checkListChanged carries right after a check list has opened.
    static constexpr int JustOpened = -1;

    explicit PropertyList(QWidget *parent = nullptr);
    ~PropertyList() override;

    PropertyListModel *rows() const { return m_model; }
    void setRows(std::vector<PropertyRow> rows);
    void clearRows();
    void setHeaderTitles(const QString &title, const QString &value) { m_model->setHeaderTitles(title, value); }

    /// Opens the editor of `row` (column 1), or of the nearest editable row in the direction
    /// when that row is read-only; nothing for column 0 or a row outside the list.
    void openEditor(int row, int column = PropertyListModel::ValueColumn, Direction direction = Direction::Forwards);
    /// Ends the open editor, storing its text (as losing the focus does).
    void commitEditor();
    /// The open editor and its row (-1 when none).
    QWidget *currentEditor() const;
    int editingRow() const;

    /// The choices of the row being opened: called by the page while it handles choicesRequested.
    void setChoices(const QStringList &choices) { m_choices = choices; }
    const QStringList &choices() const { return m_choices; }
    /// The marks of the open check list (empty when none is open), and setting them.
    std::vector<bool> checkMarks() const;
    void setCheckMarks(const std::vector<bool> &marks);

    void setChooser(Chooser chooser) { m_chooser = std::move(chooser); }
    /// The rows one page of the list shows (Page Up/Down move by this many).
    int pageRows() const;

    // Used by the delegate.
    QStringList requestChoices(int row, int column);
    void checkListOpened(PropertyCheckList *list, int row, int column);
    void browse(int row);

Q_SIGNALS:
    void choicesRequested(int row, int column);
    void valueChanged(int row, int column);
    /// An entry of the open check list was toggled or selected (JustOpened after opening).
    void checkListChanged(int row, int column, int entry);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    PropertyListModel *m_model;
    PropertyListDelegate *m_delegate;
    QStringList m_choices;
    QPointer<PropertyCheckList> m_checkList;
    Chooser m_chooser;
};

} // namespace kestrel::gui::config
