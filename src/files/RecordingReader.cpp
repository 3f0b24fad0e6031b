// Reading the header and the index of a recording. The file comes from a backup disk or from
// anywhere the operator points at, so every number in it is checked before it is used as a
// position, a length or a count.
#include "files/RecordingReader.h"

#include <algorithm>
#include <array>

namespace kestrel::files {

namespace {

// The fields of one index block head as read, together with the block's absolute position in the
// file.
struct Block
{
    std::uint64_t head = 0; // absolute position of the block head
    std::uint32_t previous = 0;
    std::uint32_t slots = 0; // n, trailer included
    std::uint32_t running = 0;
    std::uint32_t timeBase = 0;
};

std::uint8_t byteAt(std::span<const std::byte> bytes, std::size_t i)
{
    return std::to_integer<std::uint8_t>(bytes[i]);
}

// Stops at the first NUL or after size bytes. A field filled with 16 characters and no terminator
// therefore yields all 16.
QString latin1Text(const std::byte *p, std::size_t size)
{
    const auto *c = reinterpret_cast<const char *>(p);
    return QString::fromLatin1(c, qsizetype(std::find(c, c + size, '\0') - c));
}

/// One opening attempt; fails with the first reason found.
class IndexBuilder
{
public:
    // Fills the reader's information and frame table in place. If run() fails they are left partly
    // filled, and load() resets them.
    IndexBuilder(const RecordingSource &source, FileInformation &info, std::vector<FrameRecord> &frames)
        : m_source(source)
        , m_info(info)
        , m_frames(frames)
    {
    }

    // Each stage relies on positions set by the one before it: m_d and m_end, then m_le, then
    // m_lastHead, then m_blocks. The && chain stops at the first failure, and m_reason holds that
    // failure's text.
    bool run() { return findContainer() && readHeader() && findLastBlock() && validateChain() && walkBlocks(); }
    const QString &reason() const { return m_reason; }

private:
    bool fail(const QString &why)
    {
        m_reason = why;
        return false;
    }
    bool read(std::uint64_t offset, std::span<std::byte> out) { return m_source.readAt(offset, out); }
    // Gives an offset from the recording start m_d, truncated to 32 bits. readBlock rejects heads
    // whose offset would not fit.
    std::uint32_t relative(std::uint64_t absolute) const { return std::uint32_t(absolute - m_d); }

    // A plain file keeps m_d and m_t at 0. A file starting with "MZ" or "ZM" takes the recording
    // offset from field 0x1C. If that field holds the extended marker, the offset comes from field
    // 0x2C and the trailing length from field 0x38 instead.
    bool findContainer()
    {
        const std::uint64_t length = m_source.size();
        std::array<std::byte, format::ContainerProbeSize> probe {};
        const bool exe = length >= 2 && read(0, std::span(probe).first(2))
            && ((probe[0] == std::byte('M') && probe[1] == std::byte('Z'))
                || (probe[0] == std::byte('Z') && probe[1] == std::byte('M')));
        if (exe) {
            if (!read(0, probe))
                return fail(QStringLiteral("executable header shorter than 64 bytes"));
            const std::uint32_t field = load32(&probe[format::ExeLengthOffset], true);
            if (field == format::ExeExtendedMarker) {
                m_d = load32(&probe[format::ExeExtendedOffsetField], true);
                m_t = load32(&probe[format::ExeExtendedTailField], true);
            } else {
                m_d = field;
                m_t = 0;
            }
        }
        // m_d > length is tested first, so length - m_d cannot wrap around in the second test.
        if (m_d > length || length - m_d < format::HeaderSize)
            return fail(
                QStringLiteral("recording offset %1 leaves no room for a header in %2 bytes").arg(m_d).arg(length));
        // Checks that the trailing bytes leave the header intact. m_end then marks where the
        // recording's own bytes stop.
        if (m_t > length - m_d - format::HeaderSize)
            return fail(QStringLiteral("trailing length %1 exceeds the file").arg(m_t));
        m_end = length - m_t;
        return true;
    }

    bool readHeader()
    {
        if (!read(m_d, m_header))
            return fail(QStringLiteral("header could not be read"));
        m_le = m_header[format::HByteOrder] != std::byte(0);
        return true;
    }

    // Reads the four bytes ending at end. The marker and count are read in the file's byte order,
    // and the same bytes are also read as a little-endian length for extra data. Returns false
    // without setting a reason when those bytes would start before the recording.
    bool readTrailerAt(std::uint64_t end, std::uint16_t &marker, std::uint16_t &count, std::uint32_t &asLength)
    {
        std::array<std::byte, 4> b {};
        if (end < m_d + 4 || !read(end - 4, b))
            return false;
        marker = load16(b.data(), m_le);
        count = load16(b.data() + 2, m_le);
        asLength = load32(b.data(), true);
        return true;
    }

    bool findLastBlock()
    {
        // The header plus an index block with only a trailer: 512 + 36 = 548 bytes.
        const std::uint64_t smallest = format::HeaderSize + indexBlockSize(0);
        if (m_end - m_d < smallest)
            return fail(QStringLiteral("no room for an index block"));
        std::uint16_t marker = 0, count = 0;
        std::uint32_t extra = 0;
        if (!readTrailerAt(m_end, marker, count, extra))
            return fail(QStringLiteral("end of the recording could not be read"));
        // When there is no marker, the last four bytes are taken as the length of the extra data
        // including themselves, hence the minimum of 4. For example, 100 moves m_end back 100
        // bytes and the trailer is looked for there.
        if (marker != format::TrailerMarker) {
            // A run of extra data ending with its own length may follow the last block.
            if (extra < 4 || extra > m_end - m_d - smallest)
                return fail(
                    QStringLiteral("no block trailer at the end and no valid extra-data length (%1)").arg(extra));
            m_end -= extra;
            m_info.extraDataSize = extra;
            if (!readTrailerAt(m_end, marker, count, extra) || marker != format::TrailerMarker)
                return fail(QStringLiteral("no block trailer before the extra data"));
        }
        // The trailer count is the block length in 4-byte units. A count of 12 means a 48-byte
        // block holding 3 frame slots.
        const std::uint64_t blockLength = std::uint64_t(count) * 4;
        if (blockLength < indexBlockSize(0) || blockLength > m_end - m_d - format::HeaderSize)
            return fail(QStringLiteral("last block length %1 out of range").arg(blockLength));
        m_lastHead = m_end - blockLength;
        return true;
    }

    // Accepts a block only if it lies after its previous block, has 1 to running slots, ends
    // within m_end, and has a trailer whose count equals slots + 8.
    bool readBlock(std::uint64_t head, Block &block)
    {
        std::array<std::byte, format::BlockHeadSize> b {};
        if (head - m_d > 0xFFFFFFFFULL)
            return fail(QStringLiteral("block at %1 lies beyond 32-bit positions").arg(head - m_d));
        if (!read(head, b))
            return fail(QStringLiteral("block head at %1 could not be read").arg(head - m_d));
        block = { head, load32(&b[0], m_le), load32(&b[4], m_le), load32(&b[8], m_le), load32(&b[12], m_le) };
        const std::uint32_t at = relative(head);
        if (block.previous >= at)
            return fail(QStringLiteral("block at %1: previous position %2 not before it").arg(at).arg(block.previous));
        if (block.slots == 0 || block.slots > block.running)
            return fail(QStringLiteral("block at %1: %2 slots with running count %3")
                            .arg(at)
                            .arg(block.slots)
                            .arg(block.running));
        const std::uint64_t end = head + indexBlockSize(block.slots - 1);
        // The second test keeps slots + 8 within the 16-bit trailer count, so the comparison below
        // cannot be met by a wrapped value.
        if (end > m_end || block.slots + format::TrailerCountExtra > 0xFFFF)
            return fail(QStringLiteral("block at %1 with %2 slots runs past the recording").arg(at).arg(block.slots));
        std::uint16_t marker = 0, count = 0;
        std::uint32_t unused = 0;
        if (!readTrailerAt(end, marker, count, unused) || marker != format::TrailerMarker
            || count != block.slots + format::TrailerCountExtra)
            return fail(QStringLiteral("block at %1: trailer does not match %2 slots").arg(at).arg(block.slots));
        return true;
    }

    // Walks backward from the last block through the previous positions. readBlock requires every
    // previous position to lie before its block, so the positions strictly decrease and the loop
    // ends. It stops at the block whose previous position is 512, meaning it starts right after
    // the header.
    bool validateChain()
    {
        std::uint64_t head = m_lastHead;
        for (;;) {
            Block block;
            if (!readBlock(head, block))
                return false;
            if (!m_blocks.empty()) {
                const Block &next = m_blocks.back();
                // The end of this block must not run past the head of the block after it.
                if (head + indexBlockSize(block.slots - 1) > next.head)
                    return fail(QStringLiteral("block at %1 overlaps the next block").arg(relative(head)));
                // The running counts must add up, or the frame table sized from the last block would
                // not hold the earlier blocks.
                if (block.running > m_blocks.front().running)
                    return fail(QStringLiteral("block at %1: running count %2 exceeds the last block's %3")
                                    .arg(relative(head))
                                    .arg(block.running)
                                    .arg(m_blocks.front().running));
                // The running counts must chain together. If the next block has running 10 and 4
                // slots, this block must have running 6.
                if (block.running != next.running - next.slots)
                    return fail(QStringLiteral("block at %1: running count %2 does not add up to the next block's")
                                    .arg(relative(head))
                                    .arg(block.running));
            } else if (head + indexBlockSize(block.slots - 1) != m_end) {
                return fail(QStringLiteral("last block: %1 slots do not end at the trailer").arg(block.slots));
            }
            m_blocks.push_back(block);
            if (block.previous == format::FirstBlockPrevious)
                break;
            if (block.previous < format::FirstBlockPrevious)
                return fail(QStringLiteral("block at %1: previous position %2 before the first block")
                                .arg(relative(head))
                                .arg(block.previous));
            // Previous positions are relative to the recording start, so the offset m_d is added
            // back.
            head = m_d + block.previous;
        }
        // The first block's running count must equal its own slot count, so the counts start from
        // zero.
        if (m_blocks.back().running != m_blocks.back().slots)
            return fail(QStringLiteral("first block: running count %1 for %2 slots")
                            .arg(m_blocks.back().running)
                            .arg(m_blocks.back().slots));
        return true;
    }

    // Each channel has 120 bits, one per 30 seconds. Time 1000 gives byte 1000 / 240 = 4 within
    // the channel and bit (1000 / 30) % 8 = 1.
    void markVideo(int channel, int time, bool event)
    {
        const std::size_t byte = std::size_t(channel * format::BitmapBytesPerChannel + time / 240);
        const auto bit = std::uint8_t(1u << ((time / 30) % 8));
        m_info.recorded[byte] |= bit;
        if (event)
            m_info.event[byte] |= bit;
        m_info.videoChannelMask |= std::uint16_t(1u << channel);
        ++m_info.videoFrames[std::size_t(channel)];
    }

    bool walkBlocks()
    {
        const Block &last = m_blocks.front();
        // Holds one entry for every slot of every block, trailers included, plus a final entry
        // that only carries the end position.
        m_frames.assign(std::size_t(last.running) + 1, FrameRecord {});
        m_frames.back().position = relative(last.head + indexBlockSize(last.slots - 1));
        std::vector<std::byte> slots;
        // The initial value of 3600 means the block walked first, which is the last in the file,
        // never triggers the rebasing below.
        std::uint32_t laterBase = format::SecondsPerHour;
        for (std::size_t b = 0; b < m_blocks.size(); ++b) {
            const Block &block = m_blocks[b];
            const std::uint32_t at = relative(block.head);
            // Frames may start no earlier than the end of the block before (or the header).
            const std::uint64_t floor = b + 1 < m_blocks.size()
                ? relative(m_blocks[b + 1].head) + indexBlockSize(m_blocks[b + 1].slots - 1)
                : format::HeaderSize;
            slots.resize(std::size_t(block.slots) * format::SlotSize);
            if (!read(block.head + format::BlockHeadSize, slots))
                return fail(QStringLiteral("slots of block at %1 could not be read").arg(at));
            const std::size_t n = block.slots;
            // The trailer's type byte is 0xFF in either byte order, because the marker is 0xFFFF.
            if (byteAt(slots, (n - 1) * 4) != 0xFF)
                return fail(QStringLiteral("block at %1: last slot is not a trailer").arg(at));

            std::uint32_t base = block.timeBase;
            // Offsets before the first one of 128 or more become 0. From that one on, each offset
            // gets the old base's low byte added, wrapping in 8 bits. With base 3000 (low byte
            // 184) and offsets 10, 130 and 140, the results are 0, 58 and 68, and the base becomes
            // 0.
            if (laterBase < base) {
                // The block was recorded before the hour began: its times start at 0, and the offsets
                // from the first one of 128 or more on carry the old base.
                bool carry = false;
                for (std::size_t j = 0; j + 1 < n; ++j) {
                    std::uint8_t &offset = reinterpret_cast<std::uint8_t &>(slots[j * 4 + 1]);
                    carry = carry || offset >= 128;
                    offset = carry ? std::uint8_t(offset + (base & 0xFF)) : 0;
                }
                base = 0;
            }
            laterBase = base;

            // This block's entries occupy indices running - n to running - 1. The trailer takes
            // the top index, and the frames fill the entries below it in reverse order.
            std::size_t g = std::size_t(block.running) - 1;
            // The trailer gets the time of the block's last frame, or the base time alone when the
            // block has no frames.
            const std::uint32_t trailerTime = base + (n >= 2 ? byteAt(slots, (n - 2) * 4 + 1) : 0);
            if (trailerTime >= format::SecondsPerHour)
                return fail(QStringLiteral("block at %1: time %2 outside the hour").arg(at).arg(trailerTime));
            m_frames[g] = { framekind::Trailer, 0, std::uint16_t(trailerTime), at };
            std::uint64_t position = at;
            // Frames lie directly before their block and end to end, so each frame's start is
            // found by subtracting its length, working back from the block head.
            for (std::size_t j = n - 1; j-- > 0;) {
                const std::uint8_t type = byteAt(slots, j * 4);
                const std::uint32_t time = base + byteAt(slots, j * 4 + 1);
                const std::uint64_t length = std::uint64_t(load16(&slots[j * 4 + 2], m_le)) * 4;
                if (time >= format::SecondsPerHour)
                    return fail(QStringLiteral("block at %1: frame time %2 outside the hour").arg(at).arg(time));
                // Since position never drops below floor, the subtraction cannot wrap, and a frame
                // cannot reach into the previous block or the header.
                if (length > position - floor)
                    return fail(QStringLiteral("block at %1: frame %2 reaches before its chunk").arg(at).arg(j));
                position -= length;
                const std::uint8_t high = type >> 4, low = type & 0xF;
                FrameRecord &r = m_frames[--g];
                r.time = std::uint16_t(time);
                r.position = std::uint32_t(position);
                switch (frametype::kindOf(type)) {
                case FrameKind::Auxiliary:
                    r.kind = std::uint8_t(framekind::Auxiliary + low);
                    r.flags = 1;
                    ++m_info.auxiliaryFrames[low];
                    break;
                case FrameKind::Data:
                    r.kind = framekind::Data;
                    r.flags = 1;
                    ++m_info.dataFrames;
                    break;
                case FrameKind::Audio:
                    r.kind = std::uint8_t(framekind::Audio + low);
                    r.flags = high;
                    m_info.audioMask |= std::uint16_t(1u << low);
                    ++m_info.audioFrames[low];
                    break;
                case FrameKind::Video:
                    r.kind = low;
                    r.flags = high;
                    markVideo(low, int(time), frametype::isEventVideo(type));
                    break;
                }
            }
        }
        m_info.indexBlocks = m_blocks.size();
        fillInformation(last);
        return true;
    }

    void fillInformation(const Block &last)
    {
        using namespace format;
        const auto h = [this](std::size_t i) { return std::to_integer<std::uint8_t>(m_header[i]); };
        FileInformation &i = m_info;
        i.systemId = h(HSystemId);
        // A low nibble of 0 stands for 16 channels, matching how encodeHeader stores 16.
        i.channelCount = (h(HChannels) & 0xF) ? (h(HChannels) & 0xF) : 16;
        // 4 channels give variant 1, 8 give 2, and 16 give 0.
        i.modelVariant = (i.channelCount / 4) % 4;
        i.version = { h(HFirmware12) >> 4, h(HFirmware12) & 0xF, h(HFirmware3) };
        i.mac = { 0x02, 0x7E, 0x91, h(HMac), h(HMac + 1), h(HMac + 2) };
        i.languageCode = h(HLanguage);
        i.ntsc = (h(HResolution) & NtscBit) != 0;
        i.systemName = latin1Text(&m_header[HName], TextFieldSize);
        // This reverses the year and month encoding of encodeHeader for each byte order.
        i.year = m_le ? 1900 + h(HYear) : 1970 + h(HYear);
        i.month = m_le ? h(HMonth) + 1 : h(HMonth);
        i.day = h(HDay);
        i.hour = h(HHour);
        for (std::size_t c = 0; c < ChannelSlots; ++c) {
            ChannelSettings &s = i.channel[c];
            s.event = h(HEvent + c);
            s.resolution = h(HResolution + c);
            s.compression = h(HCompression + c);
            s.frameRate = h(HFrameRate + c);
            s.audioInput = h(HAudio + c);
            s.preRecord = h(HPreRecord + c);
            s.label = latin1Text(&m_header[HLabels + c * TextFieldSize], TextFieldSize);
        }
        i.firstTime = m_frames.front().time;
        // Entry running - 1 is the last block's trailer, which carries the time of that block's
        // last frame.
        i.lastTime = m_frames[last.running - 1].time;
        i.littleEndian = m_le;
        i.recordingOffset = m_d;
    }

    const RecordingSource &m_source;
    FileInformation &m_info;
    std::vector<FrameRecord> &m_frames;
    QString m_reason;
    std::array<std::byte, format::HeaderSize> m_header {};
    std::uint64_t m_d = 0, m_t = 0, m_end = 0, m_lastHead = 0;
    bool m_le = false;
    std::vector<Block> m_blocks; // from the last block to the first
};

} // namespace

// Closes any open file first. CannotOpen means the file itself failed to open; IndexFailure means
// the contents were rejected, and the file is closed again.
RecordingReader::OpenResult RecordingReader::open(const QString &path, QString *reason)
{
    close();
    if (!m_file.open(path, reason))
        return OpenResult::CannotOpen;
    if (!load(m_file, reason)) {
        m_file.close();
        return OpenResult::IndexFailure;
    }
    return OpenResult::Opened;
}

// Clears any earlier state before building. On failure the partly built information and frames are
// discarded, and m_open stays false.
bool RecordingReader::load(const RecordingSource &source, QString *reason)
{
    m_info = FileInformation {};
    m_frames.clear();
    m_open = false;
    IndexBuilder builder(source, m_info, m_frames);
    if (!builder.run()) {
        if (reason)
            *reason = builder.reason();
        m_info = FileInformation {};
        m_frames = {};
        return false;
    }
    m_open = true;
    return true;
}

void RecordingReader::close()
{
    m_file.close();
    m_info = FileInformation {};
    m_frames = {};
    m_open = false;
}

} // namespace kestrel::files
