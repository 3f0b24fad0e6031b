#pragma once

#include "player/FrameLoader.h"

#include <QWidget>

namespace kestrel::player {

/// One channel's picture: the newest frame shown scaled to the tile, or, for a payload that is no
/// picture, the channel, the frame's time and its size.
class FrameTile final : public QWidget
{
    Q_OBJECT
public:
    explicit FrameTile(int channel, QString label, QWidget *parent = nullptr);

    int channel() const { return m_channel; }
    void showFrame(const LoadedFrame &frame);
    void setSelected(bool selected);
    bool hasFrame() const { return m_hasFrame; }
    bool showsPicture() const { return !m_frame.image.isNull(); }
    const LoadedFrame &frame() const { return m_frame; }
    /// The text drawn on the tile.
    QString caption() const;

    QSize sizeHint() const override { return { 240, 180 }; }
    QSize minimumSizeHint() const override { return { 80, 60 }; }

    Q_SIGNAL void doubleClicked(int channel);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    int m_channel;
    QString m_label;
    LoadedFrame m_frame;
    bool m_hasFrame = false;
    bool m_selected = false;
};

} // namespace kestrel::player
