/*
 * Serves a recording from a caller-owned byte span through the RecordingSource interface, copying
 * bytes only when readAt is called.
 */
#pragma once

#include "files/RecordingSource.h"

#include <cstring>

namespace kestrel::files {

/// A recording held in a buffer the caller owns and keeps alive.
class MemoryRecordingSource final : public RecordingSource
{
public:
    explicit MemoryRecordingSource(std::span<const std::byte> bytes)
        : m_bytes(bytes)
    {
    }

    std::uint64_t size() const override { return m_bytes.size(); }
    bool readAt(std::uint64_t offset, std::span<std::byte> out) const override
    {
        // Compares against the remaining length instead of adding offset and size, so a huge
        // offset cannot wrap around; a read that would run past the end returns false and leaves
        // out untouched.
        if (offset > m_bytes.size() || out.size() > m_bytes.size() - offset)
            return false;
        if (!out.empty())
            std::memcpy(out.data(), m_bytes.data() + offset, out.size());
        return true;
    }

private:
    std::span<const std::byte> m_bytes;
};

} // namespace kestrel::files
