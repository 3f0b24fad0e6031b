#pragma once

#include "files/FileInformation.h"
#include "files/RecordingReader.h"

#include <QWidget>

#include <span>
#include <vector>

namespace kestrel::player {

/// One row per channel across the hour (00:00 to 59:59): recorded stretches in green, event
/// stretches in orange, nothing in grey, and the play head. A click or drag moves the play head.
class TimelineWidget final : public QWidget
{
    Q_OBJECT
public:
    enum class Mark : std::uint8_t { None, Recorded, Event };

    explicit TimelineWidget(QWidget *parent = nullptr);

    /// Takes the stretches of `frames` (one mark per second and channel).
    void setRecording(const files::FileInformation &info, std::span<const files::FrameRecord> frames);
    void setPosition(double seconds);
    void setSelectedChannel(int channel);
    /// What the row of `channel` shows at `second`.
    Mark mark(int channel, int second) const;
    int channelCount() const { return m_channels; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    Q_SIGNAL void seekRequested(double seconds);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QRect barArea() const;
    int rowHeight() const;
    void seekTo(int x);

    int m_channels = 0;
    std::vector<Mark> m_marks; // channel * 3600 + second
    QStringList m_labels;
    double m_position = 0;
    int m_selected = -1;
};

} // namespace kestrel::player
