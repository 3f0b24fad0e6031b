#pragma once

#include "files/FileInformation.h"
#include "files/FileRecordingSource.h"

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace kestrel::files {

/// One record of the frame table, numbered like the index slots.
struct FrameRecord
{
    std::uint8_t kind = 0xFF; ///< channel for video, channel + 16 auxiliary, 47 data, input + 64 audio, 0xFF trailer
    std::uint8_t flags = 0xFF; ///< the type's high nibble for video and audio, 1 for data records, 0 for trailers
    std::uint16_t time = 0xFFFF;
    std::uint32_t position = 0xFFFFFFFF; ///< relative to the start of the recording
};
static_assert(sizeof(FrameRecord) == 8);

namespace framekind {
inline constexpr std::uint8_t Auxiliary = 16;
inline constexpr std::uint8_t Data = 47;
inline constexpr std::uint8_t Audio = 64;
inline constexpr std::uint8_t Trailer = 0xFF;
} // namespace framekind

/// Opens a backed-up recording, plain or self-playing, validates its index and builds the frame
/// table and the file information. Any damage is refused with a reason for the log; nothing is
/// read beyond the file. Lives on one thread; the file stays open until close().
class RecordingReader
{
public:
    enum class OpenResult {
        Opened,
        CannotOpen, ///< the file could not be opened at all (not reported to the operator)
        IndexFailure, ///< "Failure the file index!"
    };

    RecordingReader() = default;
    RecordingReader(const RecordingReader &) = delete;
    RecordingReader &operator=(const RecordingReader &) = delete;

    /// Closes what is open, then opens `path`. `reason` receives why it failed.
    OpenResult open(const QString &path, QString *reason = nullptr);
    /// Indexes a recording from any source (the file is not kept); true on success.
    bool load(const RecordingSource &source, QString *reason = nullptr);
    void close();
    bool isOpen() const { return m_open; }

    const FileInformation &information() const { return m_info; }
    /// The frame table: one record per index slot plus a final record holding the end of the last block.
    std::span<const FrameRecord> frames() const { return m_frames; }

private:
    FileRecordingSource m_file;
    FileInformation m_info;
    std::vector<FrameRecord> m_frames;
    bool m_open = false;
};

} // namespace kestrel::files
