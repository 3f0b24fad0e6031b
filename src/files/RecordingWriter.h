#pragma once

#include "files/RecordingFormat.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestrel::files {

/// A frame to write: its type byte (see frametype), its time within the hour and its length.
struct FrameToWrite
{
    std::uint8_t type = 0;
    int time = 0;
    std::uint32_t length = 64; ///< bytes, a multiple of 4
};

/// Builds a small recording in memory chunk by chunk, for hand-made cases: exact frame kinds and
/// times, index blocks with their chain and running counts, and an optional extra-data run. For
/// large recordings use SyntheticRecording, which never holds the file.
class RecordingWriter
{
public:
    explicit RecordingWriter(const RecordingHeader &header);

    /// Appends the frames and the index block that describes them. The time base is the first
    /// frame's time unless given; every time must lie within 255 seconds after it.
    void addChunk(std::span<const FrameToWrite> frames, std::optional<std::uint32_t> timeBase = {});
    /// Appends a chunk with slots as given (raw offsets), for time bases the DVR rewrites.
    void addRawChunk(std::span<const IndexSlot> slots, std::uint32_t timeBase);
    /// Ends the recording with a run of `size` bytes (at least 4) whose last four give its length.
    void setExtraData(std::uint32_t size) { m_extra = size; }

    /// The recording so far.
    std::vector<std::byte> bytes() const;
    /// Position of the last index block's head (0 before the first chunk).
    std::uint64_t lastBlockPosition() const { return m_lastHead; }

private:
    bool m_littleEndian;
    std::vector<std::byte> m_data;
    std::uint64_t m_lastHead = 0;
    std::uint32_t m_running = 0;
    std::uint32_t m_extra = 0;
};

} // namespace kestrel::files
