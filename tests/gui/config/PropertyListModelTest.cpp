// The property list's rows without a window: the model's contract, what each cell shows and how
// it is drawn (through the roles the delegate paints from), and the search for an editable row.
#include "gui/config/PropertyListModel.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QFont>

#include <gtest/gtest.h>

namespace kestrel::gui::config {
namespace {

using M = PropertyListModel;

// The tester is built on the model before the first fill and, in fatal mode, stops the test at the
// first broken model rule it sees. Each fill, change and clear below therefore runs its signals
// past it as well as past the expectations.
TEST(PropertyListModelTest, PassesTheModelTesterThroughFillsChangesAndClears)
{
    M model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows({ { QStringLiteral("Name"), QStringLiteral("Gate"), style::limitedEdit(32) },
        { QStringLiteral("DVR Group"), QStringLiteral("G"), 0 } });
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), 2);
    model.setValue(0, QStringLiteral("Door"));
    EXPECT_TRUE(model.setData(model.index(0, M::ValueColumn), QStringLiteral("Yard")));
    EXPECT_FALSE(model.setData(model.index(0, M::TitleColumn), QStringLiteral("x")));
    EXPECT_EQ(model.value(0), QStringLiteral("Yard"));
    model.setStyle(1, style::DropDown);
    EXPECT_TRUE(model.flags(model.index(1, M::ValueColumn)).testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(model.flags(model.index(1, M::TitleColumn)).testFlag(Qt::ItemIsEditable));
    model.setHeaderTitles(QStringLiteral("Name"), QStringLiteral("Property"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Property"));
    // Row 7 lies past the two rows, so the model must neither grow nor trip the tester; clear then
    // leaves zero rows.
    model.setValue(7, QStringLiteral("outside")); // ignored
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
}

// One row of the table-driven test: the value and style word fed in, and what the value cell is
// expected to display, whether it is editable, grey and bold.
struct ShownCase
{
    const char *what;
    const char *value;
    std::uint32_t style;
    const char *shown;
    bool editable;
    bool grey; ///< read-only grey text
    bool bold;
};

TEST(PropertyListModelTest, CellsShowAndDrawByTheirStyleWord)
{
    // Secret cells show asterisks, as many as the limit (8 or 4) or eight with no limit, whatever
    // the value's length: "abc" and "abcdefghij" both show eight. The MAC "1a2b3c" shows
    // upper-cased after a fixed prefix, and "000000" shows "N/A". Secret and MAC cells are grey
    // even when editable.
    const ShownCase cases[] = {
        { "plain edit box", "Gate", style::limitedEdit(32), "Gate", true, false, false },
        { "read-only row", "Head Office", 0, "Head Office", false, true, false },
        { "secret limited to 8, short value", "abc", style::limitedEdit(8, style::Secret), "********", true, true,
            false },
        { "secret limited to 8, long value", "abcdefghij", style::limitedEdit(8, style::Secret), "********", true, true,
            false },
        { "secret limited to 4", "abcdefgh", style::limitedEdit(4, style::Secret), "****", true, true, false },
        { "secret without a limit", "x", style::Edit | style::Secret, "********", true, true, false },
        { "read-only secret", "1234", style::Secret, "********", false, true, false },
        { "MAC", "1a2b3c", style::Mac, "02-7E-91-1A-2B-3C", false, true, false },
        { "unknown MAC", "000000", style::Mac, "N/A", false, true, false },
        { "drop-down", "Yes", style::DropDown, "Yes", true, false, false },
        { "check list", "All", style::CheckList, "All", true, false, false },
        { "browse", "/opt/x.exe", style::Edit | style::Browse, "/opt/x.exe", true, false, false },
        { "bold read-only", "Disk", style::Bold, "Disk", false, false, true },
    };
    for (const ShownCase &c : cases) {
        SCOPED_TRACE(c.what);
        M model;
        model.setRows({ { QStringLiteral("Title"), QString::fromUtf8(c.value), c.style } });
        const QModelIndex title = model.index(0, M::TitleColumn), value = model.index(0, M::ValueColumn);
        EXPECT_EQ(value.data(Qt::DisplayRole).toString(), QString::fromUtf8(c.shown));
        EXPECT_EQ(value.data(Qt::EditRole).toString(), QString::fromUtf8(c.value)); // never masked for editing
        EXPECT_EQ(title.data(Qt::DisplayRole).toString(), QStringLiteral("Title"));
        EXPECT_EQ(value.data(M::StyleRole).value<std::uint32_t>(), c.style);
        EXPECT_EQ(model.flags(value).testFlag(Qt::ItemIsEditable), c.editable);
        // Grey means the value cell carries a foreground on a row that is not bold, so a bold row
        // may carry one without counting as grey.
        EXPECT_EQ(value.data(Qt::ForegroundRole).isValid() && !c.bold, c.grey);
        EXPECT_FALSE(title.data(Qt::ForegroundRole).isValid() && !c.bold); // titles keep the text colour
        EXPECT_EQ(value.data(Qt::FontRole).value<QFont>().bold(), c.bold);
        EXPECT_EQ(title.data(Qt::FontRole).value<QFont>().bold(), c.bold);
        // Bold rows get the bold font in both cells and a fixed background on the value cell.
        // Other rows return no background, so the delegate paints its default.
        if (c.bold)
            EXPECT_EQ(value.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 247, 145));
        else
            EXPECT_FALSE(value.data(Qt::BackgroundRole).isValid());
    }
}

TEST(PropertyListModelTest, MacTextsCarryTheVendorPrefix)
{
    // Each pair of hex digits is upper-cased and joined with dashes after the same three-pair
    // prefix; all zeros give "N/A" instead.
    EXPECT_EQ(macText(QStringLiteral("1A2B3C")), QStringLiteral("02-7E-91-1A-2B-3C"));
    EXPECT_EQ(macText(QStringLiteral("0a0b0c")), QStringLiteral("02-7E-91-0A-0B-0C"));
    EXPECT_EQ(macText(QStringLiteral("000000")), QStringLiteral("N/A"));
}

struct SearchCase
{
    int from;
    Direction direction;
    int expected;
};

TEST(PropertyListModelTest, TheEditorSearchSkipsReadOnlyRowsAndStopsBackwardsAtRowOne)
{
    // 0 edit, 1 read-only, 2 edit, 3 MAC, 4 secret, 5 read-only, 6 drop-down, 7 check list, 8 read-only
    const std::vector<std::uint32_t> styles = { style::limitedEdit(32), 0, style::limitedEdit(32), style::Mac,
        style::limitedEdit(8, style::Secret), 0, style::DropDown, style::CheckList, 0 };
    // styleOf lets editableRowFrom read styles without a model, and n bounds the search to rows 0
    // to 8.
    const auto styleOf = [&styles](int r) { return styles[static_cast<std::size_t>(r)]; };
    const int n = static_cast<int>(styles.size());
    // Forwards from 1 lands on 2, and from 3 (MAC) on the secret row 4, so secret edit rows count
    // and MAC rows don't. The read-only last row 8 and the outside starts 9 and -1 give -1.
    // Backwards, a start that is itself editable returns itself (0 gives 0, 2 gives 2), while from
    // 1 the search stops without reaching the editable row 0.
    const SearchCase cases[] = {
        { 0, Direction::Forwards, 0 },
        { 1, Direction::Forwards, 2 },
        { 3, Direction::Forwards, 4 },
        { 5, Direction::Forwards, 6 },
        { 7, Direction::Forwards, 7 },
        { 8, Direction::Forwards, -1 },
        { 9, Direction::Forwards, -1 },
        { -1, Direction::Forwards, -1 },
        { 0, Direction::Backwards, 0 },
        { 1, Direction::Backwards, -1 },
        { 3, Direction::Backwards, 2 },
        { 5, Direction::Backwards, 4 },
        { 8, Direction::Backwards, 7 },
        { 2, Direction::Backwards, 2 },
    };
    for (const SearchCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << (c.direction == Direction::Forwards ? " fw" : " bw"));
        EXPECT_EQ(editableRowFrom(c.from, c.direction, n, styleOf), c.expected);
    }
}

} // namespace
} // namespace kestrel::gui::config
