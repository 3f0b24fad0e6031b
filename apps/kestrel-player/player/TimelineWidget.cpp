/*
 * Draws one bar per channel across the hour from a per-second mark table built by setRecording,
 * with an hour scale above and a play head at the position set by setPosition. Marks are ordered
 * None, Recorded, Event, so std::max keeps the stronger one wherever seconds are combined. Clicks
 * and drags on the bars turn into seekRequested; nothing seeks before a recording is set, since
 * the channel count starts at zero.
 */
#include "player/TimelineWidget.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <array>

namespace kestrel::player {

namespace {
constexpr int Seconds = files::format::SecondsPerHour;
constexpr int ScaleHeight = 18; // hour scale above the rows
constexpr int FillSeconds = 30;

QString clock(int seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

TimelineWidget::TimelineWidget(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // With tracking off, move events arrive only while a button is held, which is when
    // mouseMoveEvent seeks.
    setMouseTracking(false);
}

void TimelineWidget::setRecording(const files::FileInformation &info, std::span<const files::FrameRecord> frames)
{
    m_channels = std::clamp(info.channelCount, 1, files::format::ChannelSlots);
    // Every second of every channel starts as None; each channel owns a run of Seconds entries.
    m_marks.assign(std::size_t(m_channels * Seconds), Mark::None);
    m_labels.clear();
    for (int c = 0; c < m_channels; ++c)
        m_labels << QStringLiteral("CH%1").arg(c + 1);
    // Between two frames of a channel at most FillSeconds apart the bar shows the weaker of their
    // two marks (an event stretch only where both are event frames): recorders
    // store a few frames a second or fewer, and the bar shows stretches, not single frames.
    std::array<int, files::format::ChannelSlots> lastTime;
    std::array<Mark, files::format::ChannelSlots> lastMark {};
    // -1 marks a channel with no frame seen yet, so the first frame fills nothing before it.
    lastTime.fill(-1);
    for (const files::FrameRecord &r : frames) {
        if (r.kind >= m_channels || r.time >= Seconds)
            continue; // not video, or the closing record
        const bool event = (r.flags & 0x6) != 0; // high nibble 0x2-0x7: recorded on an event
        const Mark mark = event ? Mark::Event : Mark::Recorded;
        Mark *row = &m_marks[std::size_t(r.kind * Seconds)];
        const int previous = lastTime[r.kind];
        // Only forward gaps of up to FillSeconds are filled: frames at 10 (Recorded) and 14
        // (Event) mark 11 to 13 Recorded and 14 Event, while a 40-second gap stays None and a
        // frame earlier than the last fills nothing.
        if (previous >= 0 && r.time > previous && r.time - previous <= FillSeconds)
            for (int s = previous + 1; s < r.time; ++s)
                row[s] = std::max(row[s], std::min(lastMark[r.kind], mark));
        row[r.time] = std::max(row[r.time], mark);
        lastTime[r.kind] = r.time;
        lastMark[r.kind] = mark;
    }
    // The preferred height depends on the channel count, so the layout is asked to recompute it.
    updateGeometry();
    update();
}

TimelineWidget::Mark TimelineWidget::mark(int channel, int second) const
{
    // Anything outside the table reads as None rather than failing.
    if (channel < 0 || channel >= m_channels || second < 0 || second >= Seconds)
        return Mark::None;
    return m_marks[std::size_t(channel * Seconds + second)];
}

void TimelineWidget::setPosition(double seconds)
{
    m_position = seconds;
    update();
}

void TimelineWidget::setSelectedChannel(int channel)
{
    m_selected = channel;
    update();
}

int TimelineWidget::rowHeight() const
{
    return std::max(10, fontMetrics().height() - 2);
}

QSize TimelineWidget::sizeHint() const
{
    // Each row takes its height plus one pixel of gap, below the scale, with at least one row
    // before a recording is set.
    return { 720, ScaleHeight + std::max(1, m_channels) * (rowHeight() + 1) + 4 };
}

QSize TimelineWidget::minimumSizeHint() const
{
    return { 240, sizeHint().height() };
}

QRect TimelineWidget::barArea() const
{
    const int labels = fontMetrics().horizontalAdvance(QStringLiteral("CH16")) + 10;
    return QRect(labels, ScaleHeight, std::max(1, width() - labels - 8), std::max(1, m_channels) * (rowHeight() + 1));
}

void TimelineWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const QRect bars = barArea();
    const int row = rowHeight();
    // Hour scale: a tick every five minutes, a time every ten.
    p.setPen(palette().color(QPalette::WindowText));
    for (int minute = 0; minute <= 60; minute += 5) {
        const int x = bars.left() + int(double(bars.width()) * minute / 60.0);
        p.drawLine(x, ScaleHeight - 4, x, ScaleHeight - 1);
        if (minute % 10 == 0) {
            // The last tick is labelled 59:59, the final second, not 60:00.
            const QString text = minute == 60 ? QStringLiteral("59:59") : clock(minute * 60);
            const int w = fontMetrics().horizontalAdvance(text);
            // Labels are kept inside the bar, so the 00:00 and end labels do not run past its
            // edges.
            const int tx = std::clamp(x - w / 2, bars.left(), bars.right() - w);
            p.drawText(tx, ScaleHeight - 6, text);
        }
    }
    const QColor none(70, 70, 70), recorded(60, 170, 80), event(235, 140, 30);
    for (int c = 0; c < m_channels; ++c) {
        const int y = bars.top() + c * (row + 1);
        QFont f = font();
        f.setBold(c == m_selected);
        p.setFont(f);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(0, y, bars.left() - 6, row), Qt::AlignRight | Qt::AlignVCenter, m_labels.value(c));
        p.fillRect(QRect(bars.left(), y, bars.width(), row), none);
        // One column per pixel: the strongest mark of the seconds it covers.
        for (int x = 0; x < bars.width(); ++x) {
            const int from = x * Seconds / bars.width();
            // For a 720-pixel bar over 3600 seconds, column x covers seconds 5x to 5x+4; on bars
            // wider than the hour the max keeps at least one second per column.
            const int to = std::max(from + 1, (x + 1) * Seconds / bars.width());
            Mark strongest = Mark::None;
            // Scanning stops at the first Event, since no mark is stronger.
            for (int s = from; s < to && strongest != Mark::Event; ++s)
                strongest = std::max(strongest, m_marks[std::size_t(c * Seconds + s)]);
            if (strongest != Mark::None)
                p.fillRect(bars.left() + x, y, 1, row, strongest == Mark::Event ? event : recorded);
        }
        if (c == m_selected) {
            p.setPen(QPen(palette().color(QPalette::Highlight), 2));
            p.drawRect(QRect(bars.left(), y, bars.width(), row).adjusted(1, 1, -1, -1));
        }
    }
    const int x = bars.left() + int(double(bars.width()) * m_position / Seconds);
    p.setPen(QPen(QColor(220, 30, 30), 2));
    p.drawLine(x, ScaleHeight - 2, x, bars.bottom());
}

void TimelineWidget::seekTo(int x)
{
    const QRect bars = barArea();
    // The offset is clamped to the bar, so a drag past either end seeks to its start or end.
    const double seconds = double(std::clamp(x - bars.left(), 0, bars.width())) * Seconds / bars.width();
    // The result stays just below the hour, so a drag to the right edge lands inside the last
    // second.
    Q_EMIT seekRequested(std::min(seconds, double(Seconds) - 0.001));
}

void TimelineWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_channels > 0)
        seekTo(event->position().toPoint().x());
}

void TimelineWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton && m_channels > 0)
        seekTo(event->position().toPoint().x());
}

} // namespace kestrel::player
