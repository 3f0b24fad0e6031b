/*
 * Builds the recording in one growing buffer: the constructor writes the encoded header, and each
 * chunk appends its frame payload followed by its index block, chained to the head of the block
 * before. bytes() returns a copy with the extra-data run appended, so chunks may still be added
 * afterwards.
 */
#include "files/RecordingWriter.h"

namespace kestrel::files {

RecordingWriter::RecordingWriter(const RecordingHeader &header)
    : m_littleEndian(header.littleEndian)
{
    const auto head = encodeHeader(header);
    m_data.assign(head.begin(), head.end());
}

void RecordingWriter::addChunk(std::span<const FrameToWrite> frames, std::optional<std::uint32_t> timeBase)
{
    const std::uint32_t base = timeBase.value_or(frames.empty() ? 0 : std::uint32_t(frames.front().time));
    std::vector<IndexSlot> slots;
    slots.reserve(frames.size());
    for (const FrameToWrite &f : frames)
        slots.push_back({ f.type, std::uint8_t(f.time - int(base)), f.length });
    addRawChunk(slots, base);
}

void RecordingWriter::addRawChunk(std::span<const IndexSlot> slots, std::uint32_t timeBase)
{
    // Frame payload: a recognisable byte pattern; nothing reads it.
    for (const IndexSlot &s : slots)
        for (std::uint32_t i = 0; i < s.length; ++i)
            m_data.push_back(std::byte(std::uint8_t(s.type + i)));
    // Read before m_lastHead moves to the new block, so each block points at the head of the one
    // before it; m_running grows by the slot count plus one per block.
    const std::uint32_t previous = m_lastHead ? std::uint32_t(m_lastHead) : format::FirstBlockPrevious;
    m_running += std::uint32_t(slots.size() + 1);
    m_lastHead = m_data.size();
    const auto block = encodeIndexBlock(m_littleEndian, previous, m_running, timeBase, slots);
    m_data.insert(m_data.end(), block.begin(), block.end());
}

std::vector<std::byte> RecordingWriter::bytes() const
{
    std::vector<std::byte> out = m_data;
    // A size below 4 adds nothing; otherwise size - 4 pattern bytes come first, then the size
    // itself, little-endian.
    if (m_extra >= 4) {
        for (std::uint32_t i = 0; i + 4 < m_extra; ++i)
            out.push_back(std::byte(std::uint8_t(0x5A ^ i)));
        for (int i = 0; i < 4; ++i)
            out.push_back(std::byte((m_extra >> (8 * i)) & 0xFF));
    }
    return out;
}

} // namespace kestrel::files
