#pragma once

#include "files/FramePictures.h"

#include <QImage>
#include <QMutex>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestrel::pictures {

/// Small JPEG pictures for the video frames of generated recordings: per channel a scene of its
/// own (colours and shapes from the seed), the channel ("CAM 3") and the time to the ten seconds
/// ("12:30") drawn on it, and a moving box so that playback visibly moves. Drawn without fonts
/// (a built-in 5x7 pixel font), so no display or font set is needed and the bytes are the same on
/// every run. Each picture is made once, when first asked for, and kept (at most 16 x 360).
class JpegFramePictures final : public files::FramePictures
{
public:
    static constexpr int Width = 160;
    static constexpr int Height = 120;
    static constexpr int StepSeconds = 10;

    explicit JpegFramePictures(std::uint64_t seed, int quality = 50);

    std::shared_ptr<const QByteArray> picture(int channel, int time) const override;

    /// The picture as drawn, before encoding.
    QImage render(int channel, int time) const;

private:
    std::uint64_t m_seed;
    int m_quality;
    mutable QMutex m_mutex;
    mutable std::vector<std::shared_ptr<const QByteArray>> m_cache;
};

} // namespace kestrel::pictures
