#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrel::files {

/// Random access to the bytes of a recording file, whatever holds them: a file on disk, a buffer
/// (the fuzzer), or a generated recording. Used from one thread at a time.
class RecordingSource
{
public:
    virtual ~RecordingSource() = default;
    /// Total length in bytes.
    virtual std::uint64_t size() const = 0;
    /// Reads exactly out.size() bytes at `offset`; false when the range is not all inside the source
    /// or the read fails.
    virtual bool readAt(std::uint64_t offset, std::span<std::byte> out) const = 0;
};

} // namespace kestrel::files
