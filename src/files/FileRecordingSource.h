#pragma once

#include "files/RecordingSource.h"

#include <QString>

namespace kestrel::files {

/// A recording file opened read-only (others may go on reading and writing it). Reads go through
/// pread, so the object keeps no file position.
class FileRecordingSource final : public RecordingSource
{
public:
    FileRecordingSource() = default;
    ~FileRecordingSource() override;
    FileRecordingSource(const FileRecordingSource &) = delete;
    FileRecordingSource &operator=(const FileRecordingSource &) = delete;

    /// Opens `path`; on failure returns false with the system's description in `error`.
    bool open(const QString &path, QString *error);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    std::uint64_t size() const override { return m_size; }
    bool readAt(std::uint64_t offset, std::span<std::byte> out) const override;

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

} // namespace kestrel::files
