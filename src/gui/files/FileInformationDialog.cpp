/*
 * Builds the "File Information" window of one recording: a grid of six recorder lines, a tree with
 * one row per channel, and a colour legend beside OK. The cell texts come from
 * FileInformationTexts in a short or a long form. A click on any header section calls setLongForm,
 * which rewrites the titles, column widths and cells and resizes the window. Each recorded
 * channel's row also carries a status picture, drawn once by statusImage, stored under a custom
 * role and painted by StatusDelegate.
 */
#include "gui/files/FileInformationDialog.h"

#include "files/FileInformationTexts.h"
#include "gui/WidgetIds.h"
#include "lang/StringTable.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kestrel::gui::filelist {

namespace {

// Numbers given to the window and OK through setDialogId and setControlId. The Text constants are
// StringTable keys.
constexpr int DialogNumber = 194;
constexpr int OkNumber = 1;
constexpr int TextOk = 20110, TextNormal = 20132, TextMotion = 20182, TextSensor = 20183;
// The picture sits under its own role, so the standard painting does not treat it as a decoration.
constexpr int StatusRole = Qt::UserRole + 1;

// Each column's title and pixel width in both forms. setLongForm widens a width further when the
// title needs more room.
struct ColumnTitle
{
    const char16_t *shortTitle;
    int shortWidth;
    const char16_t *longTitle;
    int longWidth;
};
// clang-format off
constexpr std::array<ColumnTitle, FileInformationDialog::ColumnCount> Titles = {{
    {u"CH", 34, u"Channel", 90},
    {u"Event", 62, u"Event", 100},
    {u"Res.", 62, u"Resolution", 130},
    {u"Comp.", 61, u"Compression", 110},
    {u"FPS", 61, u"Frame / Sec", 100},
    {u"Audio", 61, u"Audio", 100},
    {u"Pre.", 61, u"Pre_Record", 100},
    {u"Label", 160, u"Camera Label", 160},
    {u"Status", 124, u"Record Status", 124},
}};
// The titles of the six lines, in the order of the Line enum and of the constructor's values
// array.
constexpr std::array<const char16_t *, FileInformationDialog::LineCount> LineTitles = {
    u"System Version :", u"System Language :", u"System Name :", u"MAC Address :", u"VGA Mode :", u"Record Time :",
};
// clang-format on

/// Draws the record status picture a cell carries, vertically centred, two pixels from the left.
class StatusDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The default cell is drawn first, then the picture on top. A row without a picture stays
        // as the default painting left it.
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        o.text.clear();
        QStyledItemDelegate::paint(painter, o, index);
        const QImage image = index.data(StatusRole).value<QImage>();
        if (image.isNull())
            return;
        // Example: a 20-pixel row and the 15-pixel picture put the picture's top at top + (20 -
        // 15) / 2 + 1 = top + 3.
        const QPoint at(option.rect.left() + 1, option.rect.top() + (option.rect.height() - image.height()) / 2 + 1);
        painter->drawImage(at, image);
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // Rows are at least ImageHeight + 4 = 19 pixels tall, so the picture and its ticks fit.
        s.setHeight(std::max(s.height(), FileInformationDialog::ImageHeight + 4));
        return s;
    }
};

/// A small swatch of a legend colour with its text.
QWidget *legendEntry(const QColor &colour, const QString &text, QWidget *parent)
{
    auto *entry = new QWidget(parent);
    auto *layout = new QHBoxLayout(entry);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // The frame is drawn at width - 1 and height - 1, so its right and bottom edges fall inside
    // the 14 by 10 pixmap.
    QPixmap swatch(14, 10);
    swatch.fill(colour);
    {
        QPainter p(&swatch);
        p.setPen(FileInformationDialog::frameColour());
        p.drawRect(0, 0, swatch.width() - 1, swatch.height() - 1);
    }
    auto *box = new QLabel(entry);
    box->setPixmap(swatch);
    layout->addWidget(box);
    layout->addWidget(new QLabel(text, entry));
    return entry;
}

} // namespace

FileInformationDialog::FileInformationDialog(
    const files::FileInformation &info, const lang::StringTable &texts, QWidget *parent)
    : QDialog(parent)
    , m_info(info)
    , m_texts(texts)
{
    setDialogId(this, DialogNumber);
    setWindowTitle(QStringLiteral("File Information"));

    const files::FileInformationTexts t(texts);
    // The values are in Line enum order. The system name is shown as stored, and
    // FileInformationTexts formats the others.
    const std::array<QString, LineCount> values
        = { t.systemVersion(info), t.language(info.languageCode), info.systemName, t.macAddress(info),
              t.videoMode(info), t.recordTime(info) };
    auto *lines = new QGridLayout;
    lines->setHorizontalSpacing(12);
    lines->setVerticalSpacing(4);
    for (int i = 0; i < LineCount; ++i) {
        lines->addWidget(new QLabel(QString::fromUtf16(LineTitles[std::size_t(i)]), this), i, 0);
        auto *value = new QLabel(values[std::size_t(i)], this);
        value->setTextFormat(Qt::PlainText); // the system name is the recorder's to choose
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Each value label is named line0 to line5 and kept in m_lines for lineText.
        value->setObjectName(QStringLiteral("line%1").arg(i));
        lines->addWidget(value, i, 1);
        m_lines[std::size_t(i)] = value;
    }
    lines->setColumnStretch(1, 1);

    m_channels = new QTreeWidget(this);
    m_channels->setObjectName(QStringLiteral("channels"));
    m_channels->setColumnCount(ColumnCount);
    m_channels->setRootIsDecorated(false);
    m_channels->setUniformRowHeights(true);
    m_channels->setSelectionMode(QAbstractItemView::NoSelection);
    m_channels->setFocusPolicy(Qt::NoFocus);
    m_channels->setItemDelegateForColumn(StatusColumn, new StatusDelegate(m_channels));
    QHeaderView *header = m_channels->header();
    header->setSectionsClickable(true);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignCenter);
    // A click on any section toggles the form, whichever column it was.
    connect(header, &QHeaderView::sectionClicked, this, [this](int) { setLongForm(!m_long); });
    // The row count is capped both by the recording's channel count and by the size of the channel
    // array, which fillCells indexes by row.
    for (int c = 0; c < info.channelCount && c < files::format::ChannelSlots; ++c) {
        auto *item = new QTreeWidgetItem(m_channels);
        for (int col = 0; col < LabelColumn; ++col)
            item->setTextAlignment(col, Qt::AlignCenter);
        // Only channels with their bit set in the video mask get a picture. Example: a mask of
        // 0b101 gives pictures in rows 1 and 3.
        if (info.videoChannelMask & (1u << c))
            item->setData(StatusColumn, StatusRole, statusImage(info, c));
    }

    auto *legend = new QHBoxLayout;
    legend->setSpacing(16);
    legend->addWidget(legendEntry(noneColour(), QStringLiteral("None"), this));
    legend->addWidget(legendEntry(normalColour(), texts.text(TextNormal), this));
    legend->addWidget(legendEntry(motionColour(), texts.text(TextMotion), this));
    legend->addWidget(legendEntry(sensorColour(), texts.text(TextSensor), this));
    legend->addStretch();
    auto *ok = new QPushButton(texts.text(TextOk), this);
    setControlId(ok, OkNumber);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    legend->addWidget(ok);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(lines);
    layout->addSpacing(6);
    layout->addWidget(m_channels, 1);
    layout->addLayout(legend);

    // Room for every channel row without scrolling.
    const int rows = std::max(1, m_channels->topLevelItemCount());
    const int rowHeight = std::max(m_channels->sizeHintForRow(0), ImageHeight + 4);
    // The height covers the header, the rows, both frame edges and two spare pixels. Example: a
    // 20-pixel header and four 19-pixel rows with a 1-pixel frame need 20 + 76 + 2 + 2 = 100.
    m_channels->setMinimumHeight(header->sizeHint().height() + rows * rowHeight + 2 * m_channels->frameWidth() + 2);
    // This call sets the short titles and widths and fills the cells, which have no text before
    // it.
    setLongForm(false);
}

QString FileInformationDialog::lineText(Line line) const
{
    // A value outside the Line range returns an empty string instead of indexing past the array.
    return line >= 0 && line < LineCount ? m_lines[std::size_t(line)]->text() : QString();
}

void FileInformationDialog::setLongForm(bool longForm)
{
    m_long = longForm;
    QStringList titles;
    int width = 0;
    for (int c = 0; c < ColumnCount; ++c) {
        const ColumnTitle &t = Titles[std::size_t(c)];
        titles << QString::fromUtf16(m_long ? t.longTitle : t.shortTitle);
        const int w = m_long ? t.longWidth : t.shortWidth;
        // The given width, widened where this font needs more for the title.
        const int wanted = m_channels->header()->fontMetrics().horizontalAdvance(titles.back()) + 14;
        m_channels->setColumnWidth(c, std::max(w, wanted));
        // The width is read back, so the total is the width actually applied.
        width += m_channels->columnWidth(c);
    }
    m_channels->setHeaderLabels(titles);
    fillCells();
    // The list shows every column; the window grows with the long form and shrinks back.
    m_channels->setMinimumWidth(width + 2 * m_channels->frameWidth() + 2);
    if (isVisible())
        adjustSize();
}

void FileInformationDialog::fillCells()
{
    const files::FileInformationTexts t(m_texts);
    for (int c = 0; c < m_channels->topLevelItemCount(); ++c) {
        QTreeWidgetItem *item = m_channels->topLevelItem(c);
        // Row c reads m_info.channel[c], which stays in range because the constructor capped the
        // rows at ChannelSlots.
        const files::ChannelSettings &s = m_info.channel[std::size_t(c)];
        item->setText(ChannelColumn, QString::number(c + 1));
        item->setText(EventColumn, t.event(s.event, m_long));
        item->setText(ResolutionColumn, t.resolution(s.resolution, c, m_long));
        item->setText(CompressionColumn, t.compression(s.compression, m_long));
        item->setText(FrameRateColumn, t.frameRate(s.frameRate, m_long));
        item->setText(AudioColumn, t.audio(s.audioInput, m_long));
        item->setText(PreRecordColumn, t.preRecord(s.preRecord, m_long));
        item->setText(LabelColumn, s.label);
    }
}

QImage FileInformationDialog::statusImage(const files::FileInformation &info, int channel)
{
    // The picture is transparent outside the bar, so only the frame, the columns and the ticks
    // show over the cell.
    QImage image(BarWidth, ImageHeight, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.fillRect(0, 0, BarWidth, BarHeight, noneColour());
    p.setPen(frameColour());
    p.drawRect(0, 0, BarWidth - 1, BarHeight - 1);
    // statusBar gives one character per column: '=' normal, 'M' motion, 'S' sensor. Any other
    // character leaves the column white.
    const QString bar = files::FileInformationTexts::statusBar(info, channel);
    for (int c = 0; c < bar.size(); ++c) {
        QColor colour;
        switch (bar[c].unicode()) {
        case u'=':
            colour = normalColour();
            break;
        case u'M':
            colour = motionColour();
            break;
        case u'S':
            colour = sensorColour();
            break;
        default:
            continue;
        }
        // Column c is one pixel wide at x = 1 + c, between the frame's top and bottom lines.
        p.fillRect(1 + c, 1, 1, BarHeight - 2, colour);
    }
    // Ticks every 10 minutes, a longer one at the half hour.
    for (int c = 0; c <= files::format::BitmapColumns; c += 20) {
        // The last tick is pulled inside the picture: with 120 columns, c = 120 gives x = 121,
        // which is drawn at BarWidth - 2 = 120.
        const int x = std::min(1 + c, BarWidth - 2);
        // The ticks start at the bar's bottom edge in the frame colour. The one at c = 60 is 4
        // pixels long, the others 2.
        p.drawLine(x, BarHeight, x, BarHeight + (c == 60 ? 4 : 2));
    }
    return image;
}

} // namespace kestrel::gui::filelist
