#pragma once

#include <QComboBox>
#include <QLineEdit>

#include <cstdint>
#include <vector>

class QStandardItemModel;
class QToolButton;

namespace kestrel::gui::config {

/// The edit box of a property list row: digits only, hidden characters and a length limit as the
/// row's style word says, with a "..." button on the right fifth for browse rows. While the
/// operator types it widens to fit its text, up to the right edge of the list.
class PropertyEditBox final : public QLineEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PropertyEditBox)

public:
    PropertyEditBox(std::uint32_t style, QWidget *parent);
    /// The browse button, or null.
    QToolButton *browseButton() const { return m_browse; }
    /// The width the editor started with (the value column's width).
    void setBaseWidth(int width) { m_baseWidth = width; }

Q_SIGNALS:
    void browseRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitText();

    QToolButton *m_browse = nullptr;
    int m_baseWidth = 0;
};

/// The drop-down list of a property list row. It opens its list as soon as it is shown;
/// closing the list (by a choice or by dismissing it) reports `listClosed` once the choice has
/// been taken, which ends the edit.
class PropertyDropDown : public QComboBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PropertyDropDown)

public:
    explicit PropertyDropDown(QWidget *parent);
    void hidePopup() override;

Q_SIGNALS:
    void listClosed();
};

/// The drop-down check list of a property list row: each entry carries a check mark. Space
/// toggles the selected entry's mark; a click on an entry's check box toggles it, a click beside
/// it only selects the entry; both keep the list open and report the entry acted on.
class PropertyCheckList final : public PropertyDropDown
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PropertyCheckList)

public:
    PropertyCheckList(const QStringList &entries, QWidget *parent);

    std::vector<bool> marks() const;
    void setMarks(const std::vector<bool> &marks);
    /// Toggles one entry's mark and reports it, as Space or a click on its box does.
    void toggle(int entry);
    /// Selects an entry and reports it, as a click beside its box does.
    void pick(int entry);

Q_SIGNALS:
    /// An entry was toggled or selected.
    void entryActed(int entry);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QStandardItemModel *m_model;
};

} // namespace kestrel::gui::config
