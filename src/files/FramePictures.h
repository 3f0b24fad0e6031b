#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace kestrel::files {

/// Pictures that generated recordings carry in their video frames. The generator stays free of
/// any image code: a picture source (see `pictures::JpegFramePictures`) hands it ready-made bytes.
/// Implementations must be safe to call from several threads at once.
class FramePictures
{
public:
    virtual ~FramePictures() = default;
    /// The encoded picture for `channel` (0-15) at `time` seconds within the hour; null when the
    /// source has none. The same arguments always give the same bytes.
    virtual std::shared_ptr<const QByteArray> picture(int channel, int time) const = 0;
};

/// The payload of a video frame that carries a picture: a 16-byte head, the picture, padding up
/// to the frame's length.
///
///   0  "KPIC"
///   4  picture length, 32-bit little-endian
///   8  channel (0-15)
///   9  0
///  10  time in seconds within the hour, 16-bit little-endian
///  12  0 0 0 0
///  16  the picture (JPEG), then padding of any value
namespace picturepayload {
inline constexpr std::size_t HeadSize = 16;

/// The 16 head bytes for a picture of `length` bytes.
void writeHead(std::span<std::byte, HeadSize> head, std::uint32_t length, int channel, int time);

struct Picture
{
    std::span<const std::byte> bytes; ///< the picture, inside the payload given
    int channel = 0;
    int time = 0;
};

/// The picture inside `payload`, or nothing when the payload does not start with a picture head
/// or the length it gives runs past the payload.
std::optional<Picture> find(std::span<const std::byte> payload);
} // namespace picturepayload

} // namespace kestrel::files
