/*
 * Builds the player's main window and keeps it in step with a PlayerSession: the tool bar drives
 * play, pause and speed, the session's frameReady, positionChanged and playingChanged signals
 * drive the tiles, the clock label and the play button, and the timeline's seekRequested goes
 * straight to the session's seek. openRequest is the one path into a recording: it opens the file
 * in the session, then rebuilds the tiles, the information panel and the timeline from the
 * session's information before starting playback. m_single is shared by the tile toggling and
 * reset on each open, since the tiles it refers to are rebuilt.
 */
#include "player/PlayerWindow.h"

#include "player/FrameTile.h"
#include "player/TimelineWidget.h"

#include "files/FileInformationTexts.h"
#include "lang/StringTable.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace kestrel::player {

namespace {
constexpr int FailureFileIndex = 32003;
constexpr int CouldNotOpen = 20230;
constexpr int ErrorCaption = 20134;

// Formats whole minutes and seconds after flooring, e.g. 125.7 gives 125, then "02:05"; the
// minutes are not wrapped at 60.
QString clock(double seconds)
{
    const int s = int(std::floor(seconds));
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

PlayerWindow::PlayerWindow(const lang::StringTable &strings, PlayerTiming timing, QWidget *parent)
    : QMainWindow(parent)
    , m_strings(strings)
    , m_session(timing)
{
    setWindowTitle(QStringLiteral("kestrel-player"));
    // The default report opens a window-modal box without blocking, and WA_DeleteOnClose frees it
    // when dismissed; setReport can replace it.
    m_report = [this](const QString &text, const QString &reason) {
        auto *box = new QMessageBox(QMessageBox::Warning, m_strings.text(ErrorCaption), text, QMessageBox::Ok, this);
        box->setInformativeText(reason);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };

    QToolBar *bar = addToolBar(tr("Playback"));
    bar->setObjectName(QStringLiteral("playback"));
    bar->setMovable(false);
    QAction *open = bar->addAction(style()->standardIcon(QStyle::SP_DialogOpenButton), tr("Open..."));
    open->setShortcut(QKeySequence::Open);
    connect(open, &QAction::triggered, this, &PlayerWindow::chooseFile);
    m_playAction = bar->addAction(style()->standardIcon(QStyle::SP_MediaPlay), tr("Play"));
    m_playAction->setShortcut(Qt::Key_Space);
    m_playAction->setEnabled(false);
    connect(m_playAction, &QAction::triggered, this, [this] {
        if (m_session.isPlaying())
            m_session.pause();
        else {
            // A session at or past the end of the hour restarts from 0 instead of playing from its
            // end.
            if (m_session.position() >= PlayerSession::HourEnd)
                m_session.seek(0);
            m_session.play();
        }
    });
    bar->addSeparator();
    bar->addWidget(new QLabel(tr("Speed "), bar));
    m_speed = new QComboBox(bar);
    m_speed->setObjectName(QStringLiteral("speed"));
    for (int s : PlayerSession::Speeds)
        m_speed->addItem(QStringLiteral("%1\u00D7").arg(s), s);
    bar->addWidget(m_speed);
    connect(m_speed, &QComboBox::currentIndexChanged, this,
        [this](int index) { m_session.setSpeed(m_speed->itemData(index).toInt()); });
    bar->addSeparator();
    m_time = new QLabel(bar);
    m_time->setObjectName(QStringLiteral("time"));
    // The minimum width fits the widest clock text, so the tool bar does not shift as the digits
    // change.
    m_time->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00:00 / 59:59  ")));
    m_time->setText(QStringLiteral("00:00 / 59:59"));
    bar->addWidget(m_time);

    // Information on the left: the recording's header lines and the channel settings.
    auto *info = new QWidget;
    auto *infoLayout = new QVBoxLayout(info);
    infoLayout->setContentsMargins(4, 4, 4, 4);
    m_summary = new QTreeWidget;
    m_summary->setObjectName(QStringLiteral("summary"));
    m_summary->setColumnCount(2);
    m_summary->setHeaderHidden(true);
    m_summary->setRootIsDecorated(false);
    m_summary->setSelectionMode(QAbstractItemView::NoSelection);
    m_summary->setFocusPolicy(Qt::NoFocus);
    m_channels = new QTreeWidget;
    m_channels->setObjectName(QStringLiteral("channels"));
    m_channels->setRootIsDecorated(false);
    m_channels->setHeaderLabels({ QStringLiteral("CH"), QStringLiteral("Event"), QStringLiteral("Res."),
        QStringLiteral("Comp."), QStringLiteral("FPS"), QStringLiteral("Audio"), QStringLiteral("Pre."),
        QStringLiteral("Label") });
    m_channels->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_channels->setSelectionMode(QAbstractItemView::SingleSelection);
    infoLayout->addWidget(m_summary, 0);
    infoLayout->addWidget(m_channels, 1);
    connect(m_channels, &QTreeWidget::itemDoubleClicked, this,
        [this](QTreeWidgetItem *item) { toggleSingle(m_channels->indexOfTopLevelItem(item)); });

    m_tileArea = new QWidget;
    m_tileArea->setObjectName(QStringLiteral("tiles"));
    m_grid = new QGridLayout(m_tileArea);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(2);
    m_timeline = new TimelineWidget;
    m_timeline->setObjectName(QStringLiteral("timeline"));
    connect(m_timeline, &TimelineWidget::seekRequested, &m_session, &PlayerSession::seek);

    auto *right = new QWidget;
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(m_tileArea, 1);
    rightLayout->addWidget(m_timeline, 0);

    auto *split = new QSplitter(Qt::Horizontal);
    split->addWidget(info);
    split->addWidget(right);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    setCentralWidget(split);
    resize(1280, 800);
    // Wide enough for the record time and the channel table in short form.
    const int infoWidth = fontMetrics().horizontalAdvance(
        QStringLiteral("System Language  2007-03-01   00:00:00  ~  00:59:59")) + 40;
    // The information pane gets its measured width and the tile and timeline side takes the rest
    // of the 1280-pixel window.
    split->setSizes({ infoWidth, width() - infoWidth });

    connect(&m_session, &PlayerSession::frameReady, this, &PlayerWindow::onFrame);
    connect(&m_session, &PlayerSession::positionChanged, this, &PlayerWindow::onPosition);
    connect(&m_session, &PlayerSession::playingChanged, this, [this](bool playing) {
        m_playAction->setText(playing ? tr("Pause") : tr("Play"));
        m_playAction->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    });
}

PlayerWindow::~PlayerWindow() = default;

bool PlayerWindow::openRequest(const files::PlayRequest &request)
{
    QString reason;
    // Playback is paused while the file is opened and resumed only if the open fails, so a refused
    // file leaves the previous recording playing as it was.
    const bool wasPlaying = m_session.isPlaying();
    m_session.pause();
    // The tiles are built before the first frames arrive, so open() must not have shown any yet:
    // frames come back through the event loop.
    const auto result = m_session.open(request.path, request.code, &reason);
    if (result != files::RecordingReader::OpenResult::Opened) {
        // An index failure reports its own text without the path; every other failure appends the
        // path to the could-not-open text.
        if (result == files::RecordingReader::OpenResult::IndexFailure)
            m_report(m_strings.text(FailureFileIndex), reason);
        else
            m_report(m_strings.text(CouldNotOpen) + request.path, reason);
        if (wasPlaying)
            m_session.play();
        return false;
    }
    setWindowTitle(QStringLiteral("%1 - kestrel-player").arg(QFileInfo(request.path).fileName()));
    // The old single-tile choice is cleared because buildTiles replaces every tile and channel
    // numbers may differ in the new file.
    m_single = -1;
    buildTiles();
    fillInformation();
    m_timeline->setRecording(m_session.information(), m_session.frames());
    m_timeline->setSelectedChannel(m_session.selectedChannel());
    // The clock and play head are set from the session's position now, before any positionChanged
    // arrives.
    onPosition(m_session.position());
    m_playAction->setEnabled(true);
    m_session.play();
    raise();
    activateWindow();
    return true;
}

void PlayerWindow::setSpeed(int speed)
{
    // A speed not among the combo's items is ignored; a match fires currentIndexChanged only if it
    // is not already current, and that handler passes the speed on to the session.
    const int index = m_speed->findData(speed);
    if (index >= 0)
        m_speed->setCurrentIndex(index);
}

void PlayerWindow::buildTiles()
{
    for (FrameTile *tile : m_tiles)
        delete tile;
    m_tiles.clear();
    const files::FileInformation &info = m_session.information();
    // At least one tile is built even for a channel count of zero, and at most ChannelSlots; the
    // timeline clamps the same way so rows match tiles.
    const int count = std::clamp(info.channelCount, 1, files::format::ChannelSlots);
    // The grid is as square as possible: 5 channels give ceil(sqrt(5)) = 3 columns, so channel 4
    // lands at row 1, column 1.
    const int columns = int(std::ceil(std::sqrt(double(count))));
    for (int c = 0; c < count; ++c) {
        auto *tile = new FrameTile(c, info.channel[std::size_t(c)].label, m_tileArea);
        tile->setObjectName(QStringLiteral("tile%1").arg(c + 1));
        tile->setSelected(c == m_session.selectedChannel());
        connect(tile, &FrameTile::doubleClicked, this, &PlayerWindow::toggleSingle);
        m_grid->addWidget(tile, c / columns, c % columns);
        m_tiles.push_back(tile);
    }
}

void PlayerWindow::toggleSingle(int channel)
{
    // Indexes outside the current tiles, such as from a row without a tile, are ignored.
    if (channel < 0 || channel >= int(m_tiles.size()))
        return;
    // Toggling the channel already shown alone returns to -1, showing all tiles; any other channel
    // becomes the only visible one.
    m_single = m_single == channel ? -1 : channel;
    for (FrameTile *tile : m_tiles)
        tile->setVisible(m_single < 0 || tile->channel() == m_single);
}

QStringList PlayerWindow::informationLines() const
{
    QStringList lines;
    for (int i = 0; i < m_summary->topLevelItemCount(); ++i)
        lines << m_summary->topLevelItem(i)->text(0) + QStringLiteral(" : ") + m_summary->topLevelItem(i)->text(1);
    for (int i = 0; i < m_channels->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < m_channels->columnCount(); ++c)
            cells << m_channels->topLevelItem(i)->text(c);
        lines << cells.join(QLatin1Char('|'));
    }
    return lines;
}

void PlayerWindow::fillInformation()
{
    const files::FileInformation &info = m_session.information();
    const files::FileInformationTexts texts(m_strings);
    m_summary->clear();
    const std::pair<QString, QString> rows[] = {
        { QStringLiteral("System Version"), texts.systemVersion(info) },
        { QStringLiteral("System Language"), texts.language(info.languageCode) },
        { QStringLiteral("System Name"), info.systemName },
        { QStringLiteral("MAC Address"), texts.macAddress(info) },
        { QStringLiteral("VGA Mode"), texts.videoMode(info) },
        { QStringLiteral("Record Time"), texts.recordTime(info) },
        { QStringLiteral("File"), QFileInfo(m_session.path()).fileName() },
    };
    for (const auto &[label, value] : rows) {
        auto *item = new QTreeWidgetItem(m_summary, { label, value });
        item->setToolTip(1, value);
    }
    m_summary->resizeColumnToContents(0);
    m_summary->resizeColumnToContents(1);
    // Fixed to the height of all seven rows plus frame and a small margin, so the summary never
    // scrolls and the channel table takes the remaining height.
    m_summary->setFixedHeight(m_summary->sizeHintForRow(0) * int(std::size(rows)) + 2 * m_summary->frameWidth() + 4);
    m_channels->clear();
    // Rows follow info.channelCount directly, while tiles use the clamped count.
    for (int c = 0; c < info.channelCount; ++c) {
        const files::ChannelSettings &s = info.channel[std::size_t(c)];
        auto *item = new QTreeWidgetItem(m_channels,
            { QString::number(c + 1), texts.event(s.event, false), texts.resolution(s.resolution, c, false),
                texts.compression(s.compression, false), texts.frameRate(s.frameRate, false),
                texts.audio(s.audioInput, false), texts.preRecord(s.preRecord, false), s.label });
        // Every cell of a channel row carries the same tooltip, the long forms of its settings,
        // while the cells show the short forms.
        const QString longText = QStringList { texts.event(s.event, true), texts.resolution(s.resolution, c, true),
            texts.compression(s.compression, true), texts.frameRate(s.frameRate, true),
            texts.audio(s.audioInput, true), texts.preRecord(s.preRecord, true) }
                                     .join(QStringLiteral(", "));
        for (int column = 0; column < m_channels->columnCount(); ++column)
            item->setToolTip(column, longText);
    }
}

void PlayerWindow::onFrame(const LoadedFrame &frame)
{
    // Frames for channels with no tile, including any that arrive before the first open, are
    // dropped.
    if (frame.channel >= 0 && frame.channel < int(m_tiles.size()))
        m_tiles[std::size_t(frame.channel)]->showFrame(frame);
}

void PlayerWindow::onPosition(double seconds)
{
    m_timeline->setPosition(seconds);
    // Only the current time changes; the total always reads 59:59, the end of the hour.
    m_time->setText(QStringLiteral("%1 / 59:59").arg(clock(seconds)));
}

void PlayerWindow::chooseFile()
{
    // The dialog starts in the folder of the open recording, and a cancelled dialog gives an empty
    // path, which opens nothing.
    const QString path = QFileDialog::getOpenFileName(this, tr("Open recording"), QFileInfo(m_session.path()).path(),
        tr("Recordings (*.lk3 *.exe);;All files (*)"));
    if (!path.isEmpty())
        openRequest({ path, 0 });
}

} // namespace kestrel::player
