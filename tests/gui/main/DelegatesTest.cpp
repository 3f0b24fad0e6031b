// The reusable pieces of the main window: percentage bar, colour list, placement, tooltip markup,
// the bottom list's cell texts and the About box.
#include "gui/WidgetIds.h"
#include "gui/main/AboutDialog.h"
#include "gui/main/BottomListModel.h"
#include "gui/main/ColourList.h"
#include "gui/main/DvrTooltip.h"
#include "gui/main/PercentageBar.h"
#include "gui/main/WindowPlacement.h"
#include "lang/StringTable.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace kestrel::gui {
namespace {

// Each case paints a bar 100 pixels wide on a green canvas, so every column the painter reaches
// must be replaced by the fill or the background. The out-of-range percents 140 and -5 are
// expected to clamp to 100 and 0 filled columns.
TEST(PercentageBar, FillsItsShareAndWritesThePercentageInTheOtherColour)
{
    struct Case
    {
        int percent;
        int filledColumns; ///< of 100
    };
    // Because the width is 100, the filled column count equals the percent. For 37, columns 0 to
    // 36 are blue and column 37 is the first white one.
    for (const Case c : { Case { 0, 0 }, Case { 37, 37 }, Case { 100, 100 }, Case { 140, 100 }, Case { -5, 0 } }) {
        QImage image(100, 20, QImage::Format_RGB32);
        image.fill(Qt::green);
        QPainter p(&image);
        paintPercentageBar(&p, image.rect(), c.percent, PercentageBarColours::active());
        p.end();
        SCOPED_TRACE(c.percent);
        // Row 1 is above the text: fill on the left, background on the right.
        if (c.filledColumns > 0) {
            EXPECT_EQ(image.pixelColor(c.filledColumns - 1, 1), QColor(0, 0, 255));
        }
        if (c.filledColumns < 100) {
            EXPECT_EQ(image.pixelColor(c.filledColumns, 1), QColor(255, 255, 255));
        }
        // The text is drawn: some pixel of the middle row is neither pure fill nor pure background.
        int text = 0;
        // The middle row is compared with what the fill alone would leave there. The percentage
        // text lies on top of it, so at least one pixel must differ, even at 0 percent where the
        // whole row is background.
        for (int x = 0; x < 100; ++x) {
            const QColor px = image.pixelColor(x, 10);
            const QColor expected = x < c.filledColumns ? QColor(0, 0, 255) : QColor(255, 255, 255);
            text += px != expected ? 1 : 0;
        }
        EXPECT_GT(text, 0);
    }
}

// A bar 10 pixels wide at 50 percent, drawn with the inactive colours. The last argument is a
// single space, and the corners are checked against the two inactive colours.
TEST(PercentageBar, InactiveColoursAndRepeatedValues)
{
    QImage image(10, 10, QImage::Format_RGB32);
    QPainter p(&image);
    paintPercentageBar(&p, image.rect(), 50, PercentageBarColours::inactive(), QStringLiteral(" "));
    p.end();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(128, 128, 128));
    EXPECT_EQ(image.pixelColor(9, 0), QColor(192, 192, 192));

    // updatesRequested counts redraw requests. Three calls with one repeated value give 2, because
    // setting the same percent again requests no redraw.
    PercentageBar bar;
    bar.setPercent(10);
    bar.setPercent(10); // the same again: nothing to draw
    bar.setPercent(20);
    EXPECT_EQ(bar.updatesRequested(), 2);
    EXPECT_EQ(bar.percent(), 20);
}

TEST(ColourList, RowColourByImageNumber)
{
    const QColor normal(1, 2, 3);
    // With no image number the result is a fixed grey, whatever normal colour is passed.
    EXPECT_EQ(ColourList::rowColour({}, normal), QColor(172, 168, 153));
    // Numbers 0 to 4 have fixed colours. 5 and -1 fall back to the normal colour given as the
    // second argument.
    const std::pair<int, QColor> table[] = { { 0, { 87, 160, 233 } }, { 1, { 0, 0, 0 } }, { 2, { 0, 0, 112 } },
        { 3, { 127, 0, 0 } }, { 4, { 255, 0, 0 } }, { 5, normal }, { -1, normal } };
    for (const auto &[image, colour] : table)
        EXPECT_EQ(ColourList::rowColour(image, normal), colour) << image;
}

/// Pixels of the list's viewport that are not white.
int inkOf(ColourList &list)
{
    // grab renders the viewport into a pixmap, so the count works on the offscreen platform.
    const QImage shot = list.viewport()->grab().toImage();
    int ink = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            ink += shot.pixelColor(x, y) != QColor(Qt::white) ? 1 : 0;
    return ink;
}

TEST(ColourList, SaysWhenItIsEmptyAndColoursRows)
{
    QStandardItemModel model(0, 1);
    ColourList list;
    // Base is forced to white so that inkOf counts only what the list itself draws: first the
    // empty-model text, then nothing once that text is cleared.
    QPalette pal = list.palette();
    pal.setColor(QPalette::Base, Qt::white);
    list.setPalette(pal);
    list.setModel(&model);
    list.resize(300, 120);
    list.show();
    EXPECT_GT(inkOf(list), 0); // the empty text
    list.setEmptyText(QString());
    EXPECT_EQ(inkOf(list), 0);

    auto *row = new QStandardItem(QStringLiteral("Error entry"));
    // Image number 4 is red in the table of the previous test, which is the colour the selected
    // row is checked for below.
    row->setData(4, ColourList::ImageRole);
    model.appendRow(row);
    list.setColouring(true);
    list.setCurrentIndex(model.index(0, 0));
    const QRect r = list.visualRect(model.index(0, 0));
    const QImage shot = list.viewport()->grab().toImage();
    // Selected: filled with the row's colour (red) inside the 2/1-pixel margins.
    EXPECT_EQ(shot.pixelColor(r.right() - 3, r.center().y()), QColor(255, 0, 0));
}

// The snap distance is under 5 pixels from any monitor edge. Right edge: 1116 + 800 = 1916 is 4
// from 1920, so x moves to 1120. For 1115, the gap is 5, so x stays. The bottom works the same way
// with 476 + 600 = 1076.
TEST(WindowPlacement, SnapsEdgesCloserThanFivePixels)
{
    const QRect monitor(0, 0, 1920, 1080);
    struct Case
    {
        QPoint at;
        QPoint expected;
    };
    const QSize size(800, 600);
    const Case cases[] = {
        { { 4, 4 }, { 0, 0 } },
        { { 5, 5 }, { 5, 5 } },
        { { -4, 300 }, { 0, 300 } },
        { { -5, 300 }, { -5, 300 } },
        { { 1116, 476 }, { 1120, 480 } },
        { { 1115, 475 }, { 1115, 475 } },
        { { 600, 200 }, { 600, 200 } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(snappedToEdges(QRect(c.at, size), monitor).topLeft(), c.expected) << c.at.x() << "," << c.at.y();
    // Snapping only moves the rectangle; the 800x600 size is kept.
    EXPECT_EQ(snappedToEdges(QRect({ 4, 4 }, size), monitor).size(), size);
}

TEST(WindowPlacement, CentresKeepingTheSize)
{
    // The target monitor starts at x = 1920, so centring must use its offset and not the origin.
    const QRect r = centredIn(QRect(0, 0, 800, 600), QRect(1920, 0, 1920, 1080));
    EXPECT_EQ(r.size(), QSize(800, 600));
    EXPECT_EQ(r.center(), QRect(1920, 0, 1920, 1080).center());
}

TEST(DvrTooltip, MarkupEscapesWhatTheDvrSays)
{
    // Both strings come from the DVR. Each is escaped, and the two are joined by a single line
    // break.
    const QString html = tooltipMarkup({ QStringLiteral("<img src=x>&"), QStringLiteral("a<br>b") });
    EXPECT_FALSE(html.contains(QStringLiteral("<img")));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;img src=x&gt;&amp;")));
    EXPECT_TRUE(html.contains(QStringLiteral("a&lt;br&gt;b")));
    EXPECT_EQ(html.count(QStringLiteral("<br/>")), 1); // the line break between the two lines only
}

TEST(BottomListText, DiskCells)
{
    lang::StringTable texts;
    engine::DiskSnapshot d;
    d.root = QStringLiteral("/media/backup/");
    d.type = backup::DriveType::Removable;
    d.present = true;
    // The shifts by 20 give mebibytes, shown as "MB". 500 free of 2000 gives the "25 %" state.
    d.totalBytes = std::int64_t(2000) << 20;
    d.freeBytes = std::int64_t(500) << 20;
    using M = BottomListModel;
    EXPECT_EQ(M::diskText(d, M::DiskName, texts), QStringLiteral("/media/backup/"));
    EXPECT_EQ(M::diskText(d, M::DiskType, texts), QStringLiteral("Removable"));
    EXPECT_EQ(M::diskText(d, M::DiskTotal, texts), QStringLiteral("2000 MB"));
    EXPECT_EQ(M::diskText(d, M::DiskFree, texts), QStringLiteral("500 MB"));
    EXPECT_EQ(M::diskText(d, M::DiskState, texts), QStringLiteral("25 %"));
    d.totalBytes = 0; // a disk that reports no size: no division by zero
    EXPECT_EQ(M::diskText(d, M::DiskState, texts), QStringLiteral("0 %"));
}

TEST(BottomListText, TransferCells)
{
    lang::StringTable texts;
    engine::TransferSnapshot t;
    t.group = QStringLiteral("Yard");
    t.dvrName = QStringLiteral("Gate 1");
    t.fileName = QStringLiteral("A0001");
    t.currentKbps = 812;
    // 3725 seconds is 1 h 2 min 5 s, hence "01:02:05". 25 * 3600 + 61 is 25 h 1 min 1 s, shown as
    // "01:01:01".
    t.elapsedSeconds = 3725;
    t.estimatedSeconds = 25 * 3600 + 61; // hours modulo 24
    // A negative remaining time is shown as zero.
    t.remainingSeconds = -3;
    t.size = 2048;
    t.bytes = 1024;
    t.percent = 50;
    using M = BottomListModel;
    EXPECT_EQ(M::transferText(t, M::TransferSpeed, texts), QStringLiteral("812 Kbps"));
    EXPECT_EQ(M::transferText(t, M::TransferElapsed, texts), QStringLiteral("01:02:05"));
    EXPECT_EQ(M::transferText(t, M::TransferEstimated, texts), QStringLiteral("01:01:01"));
    EXPECT_EQ(M::transferText(t, M::TransferRemaining, texts), QStringLiteral("00:00:00"));
    EXPECT_EQ(M::transferText(t, M::TransferState, texts), QStringLiteral("50 %"));
    // Only the unit of the size is checked, not its number.
    EXPECT_TRUE(M::transferText(t, M::TransferSize, texts).endsWith(QStringLiteral(" KB")));
    // Once every byte is copied, the state cell reads "OK" instead of "100 %".
    t.bytes = t.size;
    EXPECT_EQ(M::transferText(t, M::TransferState, texts), QStringLiteral("OK"));
}

TEST(AboutDialog, NumbersAndVersion)
{
    lang::StringTable texts;
    AboutDialog about(texts, QStringLiteral("2.0.3(Build 5)"));
    EXPECT_EQ(dialogId(&about), 100);
    EXPECT_EQ(controlId(about.versionTitle()), 4001);
    // Title and label are checked only joined together, so how the text is split between them is
    // free.
    EXPECT_EQ(about.versionTitle()->text() + about.versionLabel()->text(),
        QStringLiteral("KestrelPRO2 Version  2.0.3(Build 5)"));
    EXPECT_EQ(controlId(about.checkUpdateButton()), 4003);
    EXPECT_TRUE(about.checkUpdateButton()->isHidden()); // shown by the update check when it may be used
}

} // namespace
} // namespace kestrel::gui
