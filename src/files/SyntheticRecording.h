#pragma once

#include "files/FramePictures.h"
#include "files/RecordingFormat.h"
#include "files/RecordingSource.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kestrel::files {

/// What a DVR's recording looks like. Everything not given here is derived deterministically
/// from the seed and the name.
struct RecordingShape
{
    bool littleEndian = false; ///< generation: byte-order flag of header byte 400
    int channels = 4; ///< 1 to 16
    int systemId = 5;
    std::array<std::uint8_t, 3> mac {};
    QString systemName; ///< empty: taken from the name
    QDate date; ///< invalid: 2007-03-01
    int hour = 0;
    int firstSecond = 0; ///< time of the first frame within the hour
    int lastSecond = 3599; ///< time of the last frame within the hour
    std::uint64_t approximateSize = 8 << 20; ///< frame sizes are chosen to come close (capped below 4 GB)
    bool event = false; ///< event recording: channels of the mask get event frames
    std::uint16_t eventCameraMask = 0;
    bool extraData = false; ///< a run of extra data after the last index block

    // Optional header details; left at their defaults they are derived from the seed.
    std::array<int, 3> firmware {}; ///< first, second, third number; all zero: derived
    int language = 0; ///< language code of the recorder
    QStringList cameraLabels; ///< per channel; missing or empty entries are "CAM<n>"
    std::optional<std::array<ChannelSettings, format::ChannelSlots>> channelSettings; ///< setting codes as given

    /// Non-null: every video frame long enough carries its channel's picture for the frame's time
    /// (see picturepayload); the rest of the bytes are as without pictures. Null: payload is the
    /// random pattern only.
    std::shared_ptr<const FramePictures> pictures;
};

/// One frame as the generator lays it out (for tests that check what a reader finds).
struct SyntheticFrame
{
    std::uint8_t type = 0;
    int time = 0; ///< seconds within the hour
    std::uint64_t position = 0; ///< relative to the start of the recording
    std::uint32_t length = 0;
};

/// A generated, valid recording of any size, deterministic from a seed and a name. Any byte range
/// is computed on demand without holding the file: the header is kept, each index block is laid
/// out from its number alone (every chunk has the same length), and frame payload is copied from a
/// fixed random pattern. Immutable after construction, so reads may come from several threads.
class SyntheticRecording final : public RecordingSource
{
public:
    SyntheticRecording(std::uint64_t seed, const QString &name, const RecordingShape &shape);

    std::uint64_t size() const override { return m_size; }
    /// out.size() bytes from `offset`; bytes past the end read as zero (callers clamp).
    void read(std::uint64_t offset, std::span<std::byte> out) const;
    bool readAt(std::uint64_t offset, std::span<std::byte> out) const override;
    /// Writes the whole recording to `path` (replacing it); false with a reason on failure.
    bool writeTo(const QString &path, QString *error) const;

    const RecordingHeader &header() const { return m_header; }
    const RecordingShape &shape() const { return m_shape; }
    std::uint64_t frameCount() const { return m_blocks * m_framesPerBlock; }
    std::uint64_t blockCount() const { return m_blocks; }
    std::uint64_t framesPerBlock() const { return m_framesPerBlock; }
    std::uint64_t extraDataSize() const { return m_extraSize; }
    /// Calls `visit` for every frame in file order.
    void forEachFrame(const std::function<void(const SyntheticFrame &)> &visit) const;

private:
    void layoutBlock(std::uint64_t block, std::vector<IndexSlot> &slots, std::uint32_t &timeBase) const;
    std::vector<std::byte> indexBlock(std::uint64_t block) const;
    int frameTime(std::uint64_t frame) const;
    std::uint8_t frameType(std::uint64_t frame, int time) const;
    void fillPayload(std::uint64_t salt, std::uint64_t offset, std::span<std::byte> out) const;
    /// Lays the pictures of chunk `block` over `out`, which holds the chunk's bytes from `local`.
    void overlayPictures(std::uint64_t block, std::uint64_t local, std::span<std::byte> out,
        std::vector<IndexSlot> &slots, std::uint64_t &slotsBlock) const;
    std::uint64_t blockHeadPosition(std::uint64_t block) const;

    RecordingShape m_shape;
    RecordingHeader m_header;
    std::uint64_t m_key = 0;
    std::array<std::byte, format::HeaderSize> m_headerBytes {};
    std::vector<std::byte> m_pattern; // twice the period, so one memcpy serves any run up to a period
    std::vector<int> m_audioInputs;
    std::uint64_t m_blocks = 1;
    std::uint64_t m_framesPerBlock = 1;
    std::uint32_t m_averageUnits = 4; // average frame length in 4-byte units
    std::uint64_t m_frameBytes = 0; // frames of one chunk
    std::uint64_t m_chunkBytes = 0; // frames plus index block
    std::uint64_t m_extraSize = 0;
    std::uint64_t m_size = 0;
};

} // namespace kestrel::files
