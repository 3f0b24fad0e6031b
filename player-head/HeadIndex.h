// The self-playing head's own reader of the recording appended to it: the header, the chain of
// index blocks (validated from the last block back to the first) and, per channel and second, what
// was recorded. Plain C++ without a library, so the same code builds into the Windows head and
// into the native tests that compare it with the main reader.
#pragma once

#include <cstdint>
#include <cstring>

namespace headindex {

enum Mark : unsigned char { None = 0, Recorded = 1, Event = 2 };

constexpr int Channels = 16;
constexpr int Seconds = 3600;
constexpr std::uint32_t HeaderSize = 512;
constexpr std::uint32_t BlockHeadSize = 32;

/// Where the bytes come from: `read` fills `n` bytes at `offset` and answers false when it cannot.
struct Source
{
    void *context = nullptr;
    bool (*read)(void *context, std::uint64_t offset, void *out, std::uint32_t n) = nullptr;
    std::uint64_t size = 0;
};

struct Summary
{
    std::uint64_t recordingOffset = 0;
    bool littleEndian = false;
    int channels = 0;
    char systemName[17] = {};
    unsigned char mac[3] = {};
    int firmware[3] = {};
    int year = 0, month = 0, day = 0, hour = 0;
    bool ntsc = false;
    int firstTime = 0, lastTime = 0;
    std::uint64_t frames = 0; ///< frame slots (trailers not counted)
    std::uint64_t blocks = 0;
    std::uint16_t videoChannels = 0; ///< channels with at least one video frame
    unsigned char marks[Channels][Seconds] = {};
    char reason[96] = {};
};

/// Reads and checks the recording; false with `summary.reason` set when it is damaged. `scratch`
/// must hold 262,144 bytes (the largest index block's slots).
bool read(const Source &source, Summary &summary, unsigned char *scratch);

namespace detail {

inline std::uint32_t le32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::uint32_t get32(const unsigned char *p, bool le)
{
    return le ? le32(p) : std::uint32_t(p[3]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[0]) << 24;
}
inline std::uint16_t get16(const unsigned char *p, bool le)
{
    return std::uint16_t(le ? p[0] | p[1] << 8 : p[1] | p[0] << 8);
}
inline std::uint64_t blockSize(std::uint32_t slots) // slots including the trailer
{
    return BlockHeadSize + std::uint64_t(slots) * 4;
}
inline bool fail(Summary &s, const char *why)
{
    std::strncpy(s.reason, why, sizeof s.reason - 1);
    return false;
}

struct BlockHead
{
    std::uint32_t previous = 0, slots = 0, running = 0, timeBase = 0;
};

} // namespace detail

inline bool read(const Source &src, Summary &s, unsigned char *scratch)
{
    using namespace detail;
    const auto get = [&](std::uint64_t at, void *out, std::uint32_t n) {
        return at <= src.size && n <= src.size - at && src.read(src.context, at, out, n);
    };
    // The container: an executable in front gives the recording's offset at 0x1C.
    unsigned char probe[64] = {};
    std::uint64_t d = 0, tail = 0;
    if (src.size >= 2 && get(0, probe, 2) && ((probe[0] == 'M' && probe[1] == 'Z') || (probe[0] == 'Z' && probe[1] == 'M'))) {
        if (!get(0, probe, 64))
            return fail(s, "executable header shorter than 64 bytes");
        d = le32(probe + 0x1C);
        if (d == 0x77ABBA77) {
            d = le32(probe + 0x2C);
            tail = le32(probe + 0x38);
        }
    }
    if (d > src.size || src.size - d < HeaderSize)
        return fail(s, "no room for a recording header");
    if (tail > src.size - d - HeaderSize)
        return fail(s, "trailing length exceeds the file");
    std::uint64_t end = src.size - tail;
    s.recordingOffset = d;

    unsigned char h[HeaderSize];
    if (!get(d, h, HeaderSize))
        return fail(s, "header could not be read");
    const bool le = h[400] != 0;
    s.littleEndian = le;
    s.channels = (h[1] & 0xF) == 0 ? 16 : h[1] & 0xF;
    std::memcpy(s.systemName, h + 8, 16);
    s.systemName[16] = 0;
    std::memcpy(s.mac, h + 4, 3);
    s.firmware[0] = h[3] >> 4;
    s.firmware[1] = h[3] & 0xF;
    s.firmware[2] = h[2];
    s.year = le ? 1900 + h[376] : 1970 + h[376];
    s.month = le ? h[377] + 1 : h[377];
    s.day = h[378];
    s.hour = h[379];
    s.ntsc = (h[296] & 0x10) != 0;

    // The last block, found from the end (after an optional run of extra data).
    const std::uint64_t smallest = HeaderSize + blockSize(1);
    if (end - d < smallest)
        return fail(s, "no room for an index block");
    unsigned char t[4];
    if (!get(end - 4, t, 4))
        return fail(s, "end of the recording could not be read");
    if (get16(t, le) != 0xFFFF) {
        const std::uint32_t extra = le32(t);
        if (extra < 4 || extra > end - d - smallest)
            return fail(s, "no block trailer at the end");
        end -= extra;
        if (!get(end - 4, t, 4) || get16(t, le) != 0xFFFF)
            return fail(s, "no block trailer before the extra data");
    }
    const std::uint64_t lastLength = std::uint64_t(get16(t + 2, le)) * 4;
    if (lastLength < blockSize(1) || lastLength > end - d - HeaderSize)
        return fail(s, "last block length out of range");
    const std::uint64_t lastHead = end - lastLength;

    const auto readHead = [&](std::uint64_t head, BlockHead &b) {
        unsigned char bh[16];
        if (head - d > 0xFFFFFFFFull || !get(head, bh, 16))
            return fail(s, "block head could not be read");
        b = { get32(bh, le), get32(bh + 4, le), get32(bh + 8, le), get32(bh + 12, le) };
        if (b.previous >= head - d)
            return fail(s, "previous block not before its block");
        if (b.slots == 0 || b.slots > b.running || b.slots + 8 > 0xFFFF)
            return fail(s, "block slot count out of range");
        const std::uint64_t blockEnd = head + blockSize(b.slots);
        unsigned char bt[4];
        if (blockEnd > end || !get(blockEnd - 4, bt, 4) || get16(bt, le) != 0xFFFF || get16(bt + 2, le) != b.slots + 8)
            return fail(s, "block trailer does not match its slots");
        return true;
    };

    // Pass 1: the chain from the last block back to the first.
    BlockHead last {}, next {}, b {};
    std::uint64_t head = lastHead, nextHead = 0;
    for (std::uint64_t count = 0;; ++count) {
        if (!readHead(head, b))
            return false;
        if (count == 0) {
            if (head + blockSize(b.slots) != end)
                return fail(s, "last block does not end at the trailer");
            last = b;
        } else {
            if (head + blockSize(b.slots) > nextHead)
                return fail(s, "index blocks overlap");
            if (b.running > last.running || b.running != next.running - next.slots)
                return fail(s, "running counts do not add up");
        }
        s.blocks = count + 1;
        next = b;
        nextHead = head;
        if (b.previous == HeaderSize)
            break;
        if (b.previous < HeaderSize)
            return fail(s, "previous block before the first block");
        head = d + b.previous;
    }
    if (next.running != next.slots)
        return fail(s, "first block's running count does not match its slots");

    // Pass 2: the frames, block by block from the last one back.
    std::uint32_t laterBase = Seconds;
    bool first = true;
    head = lastHead;
    for (;;) {
        readHead(head, b);
        std::uint64_t floor = d + HeaderSize;
        if (b.previous != HeaderSize) {
            BlockHead before {};
            readHead(d + b.previous, before);
            floor = d + b.previous + blockSize(before.slots);
        }
        const std::uint32_t n = b.slots;
        if (!get(head + BlockHeadSize, scratch, n * 4))
            return fail(s, "block slots could not be read");
        if (scratch[(n - 1) * 4] != 0xFF)
            return fail(s, "last slot of a block is not a trailer");
        std::uint32_t base = b.timeBase;
        if (laterBase < base) {
            // Written before the hour began: the times start at 0, offsets of 128 on carry the old base.
            bool carry = false;
            for (std::uint32_t j = 0; j + 1 < n; ++j) {
                unsigned char &offset = scratch[j * 4 + 1];
                carry = carry || offset >= 128;
                offset = carry ? static_cast<unsigned char>(offset + (base & 0xFF)) : 0;
            }
            base = 0;
        }
        laterBase = base;
        const std::uint32_t trailerTime = base + (n >= 2 ? scratch[(n - 2) * 4 + 1] : 0);
        if (trailerTime >= Seconds)
            return fail(s, "a time outside the hour");
        std::uint64_t position = head;
        for (std::uint32_t j = n - 1; j-- > 0;) {
            const unsigned char type = scratch[j * 4];
            const std::uint32_t time = base + scratch[j * 4 + 1];
            const std::uint64_t length = std::uint64_t(get16(scratch + j * 4 + 2, le)) * 4;
            if (time >= Seconds)
                return fail(s, "a frame time outside the hour");
            if (length > position - floor)
                return fail(s, "a frame reaches before its block");
            position -= length;
            ++s.frames;
            if (first) {
                s.lastTime = int(time);
                first = false;
            }
            s.firstTime = int(time);
            const int high = type >> 4;
            if (high != 0xB && high != 0xD && !(high & 0x8)) {
                const int channel = type & 0xF;
                unsigned char &m = s.marks[channel][time];
                if ((type & 0x60) != 0)
                    m = Event;
                else if (m == None)
                    m = Recorded;
                s.videoChannels = std::uint16_t(s.videoChannels | 1u << channel);
            }
        }
        if (b.previous == HeaderSize)
            break;
        head = d + b.previous;
    }
    return true;
}

} // namespace headindex
