// The property list control on the offscreen platform: which editor opens on a click or a key,
// where the editors' keys move, what is stored and notified, the drop-down's prefix choice, the
// check list's notifications and the browse button.
#include "gui/config/PropertyList.h"
#include "gui/config/PropertyEditors.h"
#include "gui/config/WeekdayMarks.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kestrel::gui::config {
namespace {

using M = PropertyListModel;

// Each test gets a new list shown at 400 by 400. It waits until exposed so that visualRect, clicks
// and focus act as on screen.
class PropertyListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        list.resize(400, 400);
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    }

    /// 0 edit, 1 read-only, 2 edit, 3 MAC, 4 edit, 5 secret, 6 digits, 7 edit, 8 edit, 9 read-only
    void fillEditRows()
    {
        // Rows 1, 3 and 9 can't be edited. Rows 7 and 8 start empty, and row 9 being read-only
        // leaves row 8 as the last editable row.
        list.setRows({ { QStringLiteral("Name"), QStringLiteral("Gate"), style::limitedEdit(32) },
            { QStringLiteral("DVR Group"), QStringLiteral("G"), 0 },
            { QStringLiteral("IP Address/Host Name"), QStringLiteral("10.0.0.1"), style::limitedEdit(32) },
            { QStringLiteral("MAC Address"), QStringLiteral("000000"), style::Mac },
            { QStringLiteral("Login ID"), QStringLiteral("admin"), style::limitedEdit(8) },
            { QStringLiteral("Password"), QStringLiteral("1234"), style::limitedEdit(8, style::Secret) },
            { QStringLiteral("Port"), QStringLiteral("2710"), style::limitedEdit(4, style::Digits) },
            { QStringLiteral("Description"), QString(), style::limitedEdit(255) },
            { QStringLiteral("Note"), QString(), style::Edit }, { QStringLiteral("State"), QStringLiteral("x"), 0 } });
    }

    // Null when no editor is open or when the open editor is not a line edit.
    QLineEdit *editBox() const { return qobject_cast<QLineEdit *>(list.currentEditor()); }
    // Cell rectangles in viewport coordinates, used as click points.
    QRect valueCell(int row) const { return list.visualRect(list.rows()->index(row, M::ValueColumn)); }
    QRect titleCell(int row) const { return list.visualRect(list.rows()->index(row, M::TitleColumn)); }

    PropertyList list;
};

struct KeyCase
{
    const char *what;
    int from;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int expected; ///< the row whose editor is open afterwards, -1 none
};

TEST_F(PropertyListTest, EditorKeysStoreTheTextAndMoveToTheNextEditableRow)
{
    // Up from 2 passes the read-only row 1 and stops there, as the backward search does, so
    // nothing opens. Ctrl+End aims at row 9, which is read-only, and opens nothing rather than
    // searching back. Page Up from 2 stops at row 0 rather than going past the top.
    const KeyCase cases[] = {
        { "Tab skips the read-only group row", 0, Qt::Key_Tab, Qt::NoModifier, 2 },
        { "Enter moves on like Tab", 0, Qt::Key_Return, Qt::NoModifier, 2 },
        { "Down moves on", 0, Qt::Key_Down, Qt::NoModifier, 2 },
        { "Tab skips the MAC row", 2, Qt::Key_Tab, Qt::NoModifier, 4 },
        { "Up stops at row 1 and opens nothing", 2, Qt::Key_Up, Qt::NoModifier, -1 },
        { "Up skips the MAC row backwards", 4, Qt::Key_Up, Qt::NoModifier, 2 },
        { "Tab on the last editable row opens nothing", 8, Qt::Key_Tab, Qt::NoModifier, -1 },
        { "Ctrl+Home opens row 0", 7, Qt::Key_Home, Qt::ControlModifier, 0 },
        { "Ctrl+End on a read-only last row opens nothing", 0, Qt::Key_End, Qt::ControlModifier, -1 },
        { "Home alone stays in the box", 4, Qt::Key_Home, Qt::NoModifier, 4 },
        { "Page Up from near the top opens row 0", 2, Qt::Key_PageUp, Qt::NoModifier, 0 },
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Refilling puts every row back to its first value, so the "77" stored by one case doesn't
        // carry into the next.
        fillEditRows();
        QSignalSpy changed(&list, &PropertyList::valueChanged);
        list.openEditor(c.from);
        ASSERT_EQ(list.editingRow(), c.from);
        QLineEdit *box = editBox();
        ASSERT_NE(box, nullptr);
        // An opened editor selects all its text, so typing replaces it. Rows 7 and 8 have no text
        // to select.
        EXPECT_TRUE(box->hasSelectedText() || box->text().isEmpty()); // starts all selected
        box->setText(QStringLiteral("77"));
        QTest::keyClick(box, c.key, c.modifiers);
        EXPECT_EQ(list.editingRow(), c.expected);
        // When the key leaves the same editor open, nothing is stored yet, so commitEditor forces
        // the store. After this, every case has stored "77" in its starting row and sent
        // valueChanged with that row and the value column.
        if (c.expected == c.from) {
            EXPECT_EQ(changed.count(), 0);
            list.commitEditor();
        }
        EXPECT_EQ(list.rows()->value(c.from), QStringLiteral("77"));
        ASSERT_GE(changed.count(), 1);
        EXPECT_EQ(changed.first().at(0).toInt(), c.from);
        EXPECT_EQ(changed.first().at(1).toInt(), int(M::ValueColumn));
        // Closes any editor the key opened before the next case refills the rows.
        list.commitEditor();
    }
}

// Sixty rows are more than one page holds. Page Down moves the editor by pageRows, Page Up comes
// back, and Page Down on the last row keeps the editor there instead of closing it.
TEST_F(PropertyListTest, PageDownMovesByTheRowsOnePageShows)
{
    std::vector<PropertyRow> rows;
    for (int i = 0; i < 60; ++i)
        rows.push_back({ QStringLiteral("Row %1").arg(i), QString::number(i), style::Edit });
    list.setRows(rows);
    const int page = list.pageRows();
    ASSERT_GT(page, 1);
    list.openEditor(3);
    QTest::keyClick(editBox(), Qt::Key_PageDown);
    EXPECT_EQ(list.editingRow(), 3 + page);
    QTest::keyClick(editBox(), Qt::Key_PageUp);
    EXPECT_EQ(list.editingRow(), 3);
    QTest::keyClick(editBox(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(list.editingRow(), 59);
    QTest::keyClick(editBox(), Qt::Key_PageDown);
    EXPECT_EQ(list.editingRow(), 59); // not beyond the last row
}

// The typed text replaces the selected "Gate" only in the box. Esc closes it without storing or
// signalling.
TEST_F(PropertyListTest, EscLeavesTheCellAsItWasAndSendsNothing)
{
    fillEditRows();
    QSignalSpy changed(&list, &PropertyList::valueChanged);
    list.openEditor(0);
    QTest::keyClicks(editBox(), QStringLiteral("Door"));
    QTest::keyClick(editBox(), Qt::Key_Escape);
    EXPECT_EQ(list.editingRow(), -1);
    EXPECT_EQ(list.rows()->value(0), QStringLiteral("Gate"));
    EXPECT_EQ(changed.count(), 0);
}

// Row 6 is limitedEdit(4, Digits), so only digits get in and typing stops at four: "1a2-b3 45"
// becomes "1234". Opening row 5 first stores row 6. Its Secret bit sets password echo and its
// limit sets the maximum length to 8.
TEST_F(PropertyListTest, EditBoxesFollowDigitsLimitAndSecretBits)
{
    fillEditRows();
    list.openEditor(6);
    QTest::keyClicks(editBox(), QStringLiteral("1a2-b3 45"));
    EXPECT_EQ(editBox()->text(), QStringLiteral("1234")); // letters ignored, four characters at most
    list.openEditor(5);
    EXPECT_EQ(editBox()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(editBox()->maxLength(), 8);
    EXPECT_EQ(list.rows()->value(6), QStringLiteral("1234")); // opening another editor stored the first
}

// A click on a read-only value cell only selects the row, and a click on an editable row's title
// cell opens nothing. Only the value cell of an editable row opens an editor. Enter on the list
// with read-only row 1 selected opens row 2, the next editable row.
TEST_F(PropertyListTest, ClicksOpenEditorsOnlyOnEditableValueCells)
{
    fillEditRows();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, valueCell(1).center());
    EXPECT_EQ(list.editingRow(), -1);
    EXPECT_EQ(list.currentIndex().row(), 1); // only selected
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, titleCell(2).center());
    EXPECT_EQ(list.editingRow(), -1);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, valueCell(2).center());
    EXPECT_EQ(list.editingRow(), 2);
    EXPECT_TRUE(list.hasFocus() || editBox()->hasFocus());
    // Enter on the list opens the selected row's editor.
    list.commitEditor();
    list.selectRow(1);
    QTest::keyClick(&list, Qt::Key_Return);
    EXPECT_EQ(list.editingRow(), 2);
}

// The title column, row 10 (one past the ten rows) and -1 all leave no editor open.
TEST_F(PropertyListTest, OpeningAskedForOnColumnZeroOrOutsideTheRowsDoesNothing)
{
    fillEditRows();
    list.openEditor(0, M::TitleColumn);
    EXPECT_EQ(list.editingRow(), -1);
    list.openEditor(10);
    EXPECT_EQ(list.editingRow(), -1);
    list.openEditor(-1);
    EXPECT_EQ(list.editingRow(), -1);
}

class DropDownTest : public PropertyListTest
{
protected:
    void SetUp() override
    {
        PropertyListTest::SetUp();
        // The handler records each request's row and column and answers at once with setChoices,
        // so the combo holds its three entries by the time openEditor returns.
        QObject::connect(&list, &PropertyList::choicesRequested, &list, [this](int row, int column) {
            asked.push_back({ row, column });
            list.setChoices(
                { QStringLiteral("Automatic"), QStringLiteral("Manual"), QStringLiteral("Auto-Delete Disk Full") });
        });
    }
    void fillDropDown(const QString &value)
    {
        list.setRows({ { QStringLiteral("Backup"), value, style::DropDown },
            { QStringLiteral("File Delete"), QStringLiteral("Manual"), style::DropDown } });
    }
    QComboBox *box() const { return qobject_cast<QComboBox *>(list.currentEditor()); }

    std::vector<std::pair<int, int>> asked;
};

struct PrefixCase
{
    const char *value;
    int selected;
};

TEST_F(DropDownTest, OpensWithTheFirstChoiceTheCellTextBegins)
{
    // The first choice the cell text begins with is selected, ignoring case. "auto" picks
    // "Automatic" at 0, not the later "Auto-Delete…". "Auto-D" matches only index 2, and "Weekly"
    // matches nothing, giving -1.
    const PrefixCase cases[] = { { "Manual", 1 }, { "auto", 0 }, { "Auto-D", 2 }, { "Weekly", -1 } };
    for (const PrefixCase &c : cases) {
        SCOPED_TRACE(c.value);
        asked.clear();
        fillDropDown(QString::fromUtf8(c.value));
        list.openEditor(0);
        ASSERT_NE(box(), nullptr);
        // Exactly one request per open, for row 0 and value column 1.
        EXPECT_EQ(asked, (std::vector<std::pair<int, int>> { { 0, 1 } }));
        EXPECT_EQ(box()->count(), 3);
        EXPECT_EQ(box()->currentIndex(), c.selected);
        list.commitEditor();
    }
}

TEST_F(DropDownTest, NothingChosenStoresAndSendsNothing)
{
    fillDropDown(QStringLiteral("Weekly"));
    QSignalSpy changed(&list, &PropertyList::valueChanged);
    list.openEditor(0);
    // With no entry selected, Return closes the combo but stores and sends nothing, so the
    // unmatched "Weekly" survives.
    QTest::keyClick(box(), Qt::Key_Return);
    EXPECT_EQ(list.editingRow(), -1);
    EXPECT_EQ(list.rows()->value(0), QStringLiteral("Weekly"));
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(DropDownTest, AChoiceIsStoredWhenTheListCloses)
{
    fillDropDown(QStringLiteral("Automatic"));
    QSignalSpy changed(&list, &PropertyList::valueChanged);
    list.openEditor(0);
    QComboBox *combo = box();
    ASSERT_NE(combo, nullptr);
    // Opening a drop-down shows its list. Hiding the list ends editing, possibly later, hence the
    // waits before checking the stored choice and its single signal.
    ASSERT_TRUE(QTest::qWaitFor([combo] { return combo->view()->isVisible(); }));
    combo->setCurrentIndex(2);
    combo->hidePopup();
    ASSERT_TRUE(QTest::qWaitFor([this] { return list.editingRow() == -1; }));
    EXPECT_EQ(list.rows()->value(0), QStringLiteral("Auto-Delete Disk Full"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).toInt(), 0);
}

TEST_F(DropDownTest, EscCancelsAndTabStoresAndMovesOn)
{
    fillDropDown(QStringLiteral("Automatic"));
    QSignalSpy changed(&list, &PropertyList::valueChanged);
    list.openEditor(0);
    box()->setCurrentIndex(1);
    // Esc throws away the pick of index 1. Tab then stores "Manual" with one signal and opens row
    // 1, which is also a drop-down.
    QTest::keyClick(box(), Qt::Key_Escape);
    EXPECT_EQ(list.editingRow(), -1);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(list.rows()->value(0), QStringLiteral("Automatic"));
    list.openEditor(0);
    box()->setCurrentIndex(1);
    const int before = changed.count();
    QTest::keyClick(box(), Qt::Key_Tab);
    EXPECT_EQ(list.rows()->value(0), QStringLiteral("Manual"));
    EXPECT_EQ(changed.count(), before + 1);
    EXPECT_EQ(list.editingRow(), 1);
}

TEST_F(PropertyListTest, CheckListReportsOpeningEveryActionAndItsEnd)
{
    const QStringList days = { QStringLiteral("All"), QStringLiteral("Sunday"), QStringLiteral("Monday"),
        QStringLiteral("Tuesday"), QStringLiteral("Wednesday"), QStringLiteral("Thursday"), QStringLiteral("Friday"),
        QStringLiteral("Saturday") };
    list.setRows({ { QStringLiteral("Day of Week"), QStringLiteral("All"), style::CheckList } });
    // A page as the DVR page keeps it: its own marks, the "All" rules on every action.
    WeekdayMarks marks {};
    marks.fill(true);
    std::vector<int> entries;
    QObject::connect(&list, &PropertyList::choicesRequested, &list, [&] { list.setChoices(days); });
    QObject::connect(&list, &PropertyList::checkListChanged, &list, [&](int row, int column, int entry) {
        EXPECT_EQ(row, 0);
        EXPECT_EQ(column, 1);
        entries.push_back(entry);
        if (entry != PropertyList::JustOpened) {
            const std::vector<bool> shown = list.checkMarks();
            for (std::size_t i = 0; i < marks.size(); ++i)
                marks[i] = shown[i];
            marks = applyWeekdayRules(marks, entry);
        }
        // Every notification ends here, so the box always shows the marks after the rules.
        list.setCheckMarks(std::vector<bool>(marks.begin(), marks.end()));
    });
    // The close of the check list sends valueChanged, and the page writes the text built from its
    // marks into the row then.
    QObject::connect(&list, &PropertyList::valueChanged, &list,
        [&](int row) { list.rows()->setValue(row, weekdayText(marks, days)); });

    list.openEditor(0);
    auto *box = qobject_cast<PropertyCheckList *>(list.currentEditor());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(entries, std::vector<int> { PropertyList::JustOpened });
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(list.checkMarks(), std::vector<bool>(8, true));

    box->setCurrentIndex(2);
    // Space toggles the current entry (2, Monday) and reports its index; the rules also clear
    // "All" at 0.
    QTest::keyClick(box, Qt::Key_Space); // Monday off: "All" off
    EXPECT_EQ(entries.back(), 2);
    EXPECT_FALSE(list.checkMarks()[0]);
    EXPECT_FALSE(list.checkMarks()[2]);
    box->pick(0); // only selecting "All" checks everything again
    EXPECT_EQ(list.checkMarks(), std::vector<bool>(8, true));
    // Starting from all checked, each day is toggled once. Afterwards every mark is expected to be
    // checked again, as the rules keep it.
    for (int day = 1; day <= 7; ++day)
        box->toggle(day); // the last one unchecked: everything checked
    EXPECT_EQ(list.checkMarks(), std::vector<bool>(8, true));
    box->toggle(1);
    box->toggle(3);
    // Sunday (1) and Tuesday (3) are unchecked before Return closes the list and sends the final
    // valueChanged.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(list.editingRow(), -1);
    EXPECT_EQ(list.rows()->value(0),
        QStringLiteral("Monday, Wednesday, Thursday, Friday, Saturday")); // the page's text from the marks
}

TEST_F(PropertyListTest, BrowseButtonStoresTheChosenPath)
{
    list.setRows({ { QStringLiteral("Player"), QStringLiteral("/opt/a.exe"), style::Edit | style::Browse },
        { QStringLiteral("Folder"), QStringLiteral("/srv/"), style::Edit | style::Browse | style::Folder } });
    std::vector<bool> asked;
    QString answer = QStringLiteral("/opt/b.exe");
    // The chooser stands in for a file dialog: it records whether a folder was asked for and
    // returns answer, where an empty answer means cancelled.
    list.setChooser([&](QWidget *, bool folder, const QString &) {
        asked.push_back(folder);
        return answer;
    });
    QSignalSpy changed(&list, &PropertyList::valueChanged);
    list.openEditor(0);
    auto *box = qobject_cast<PropertyEditBox *>(list.currentEditor());
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->browseButton(), nullptr);
    // The browse button takes at most a fifth of the edit box's width, plus one pixel.
    EXPECT_LE(box->browseButton()->width(), box->width() / 5 + 1);
    QTest::mouseClick(box->browseButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.empty(); }));
    EXPECT_EQ(asked, std::vector<bool> { false });
    EXPECT_EQ(list.rows()->value(0), QStringLiteral("/opt/b.exe"));
    // Row 0 has no Folder bit, so the chooser is asked with false. The click first ends the edit
    // box, which sends one signal, then stores the returned path with a second.
    EXPECT_EQ(changed.count(), 2); // the edit box's own end, then the chosen path

    answer.clear(); // cancelled: nothing changes
    list.openEditor(1);
    box = qobject_cast<PropertyEditBox *>(list.currentEditor());
    QTest::mouseClick(box->browseButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.size() == 2; }));
    // Row 1 carries Folder, so the chooser is asked with true. The empty answer leaves "/srv/" as
    // it was.
    EXPECT_TRUE(asked[1]);
    EXPECT_EQ(list.rows()->value(1), QStringLiteral("/srv/"));
}

} // namespace
} // namespace kestrel::gui::config
