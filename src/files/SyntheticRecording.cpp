// Generated recordings for tests, benchmarks and the DVR simulator, which serves large files from
// them at network speed: nothing here may depend on generating the file from its start.
#include "files/SyntheticRecording.h"

#include <QSaveFile>

#include <algorithm>
#include <cstring>

namespace kestrel::files {

namespace {

// Payload bytes depend only on (offset + salt) modulo this period, so a range reads the same
// however it is split.
constexpr std::uint64_t PatternPeriod = 1 << 16;
// The wanted frame count is approximateSize divided by this, but never below 4.
constexpr std::uint64_t NominalFrameBytes = 8192;
constexpr std::uint64_t MaxFramesPerBlock = 64;
constexpr std::uint64_t MinimumSize = 4096;
constexpr std::uint64_t MaximumSize = 4'000'000'000ULL; // positions in the index are 32-bit
constexpr int MaxOffsetSpread = 250; // time offsets are one byte

// SplitMix64 finaliser: a stateless 64-bit mix, so every derived value is a pure function of its
// inputs.
std::uint64_t splitmix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Draws a value from the key for a purpose number a and an index b; the different a values used
// below keep the header, type, length and payload streams apart.
std::uint64_t mix(std::uint64_t key, std::uint64_t a, std::uint64_t b = 0)
{
    return splitmix(key ^ splitmix(a * 0x9E3779B97F4A7C15ULL + b));
}

// FNV-1a over the UTF-16 code units, so one seed gives different recordings for different names.
std::uint64_t hashName(const QString &name)
{
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (QChar c : name) {
        h ^= c.unicode();
        h *= 0x100000001B3ULL;
    }
    return h;
}

} // namespace

SyntheticRecording::SyntheticRecording(std::uint64_t seed, const QString &name, const RecordingShape &shape)
    : m_shape(shape)
{
    // Clamping keeps the later modulos by the channel count and the spans non-negative and inside
    // one hour; lastSecond never precedes firstSecond.
    m_shape.channels = std::clamp(m_shape.channels, 1, format::ChannelSlots);
    m_shape.firstSecond = std::clamp(m_shape.firstSecond, 0, format::SecondsPerHour - 1);
    m_shape.lastSecond = std::clamp(m_shape.lastSecond, m_shape.firstSecond, format::SecondsPerHour - 1);
    m_shape.approximateSize = std::clamp(m_shape.approximateSize, MinimumSize, MaximumSize);
    m_key = splitmix(seed ^ hashName(name));

    // Header: what the shape gives, the rest from the key.
    RecordingHeader &h = m_header;
    h.littleEndian = m_shape.littleEndian;
    h.systemId = m_shape.systemId;
    h.channels = m_shape.channels;
    // An all-zero firmware array means the three numbers are drawn from the key.
    h.firmware = m_shape.firmware != std::array<int, 3> {}
        ? m_shape.firmware
        : std::array<int, 3> { int(1 + mix(m_key, 1) % 3), int(mix(m_key, 2) % 10), int(mix(m_key, 3) % 100) };
    h.mac = m_shape.mac;
    h.systemName = m_shape.systemName.isEmpty() ? name.left(int(format::TextFieldSize)) : m_shape.systemName;
    const QDate date = m_shape.date.isValid() ? m_shape.date : QDate(2007, 3, 1);
    h.year = date.year();
    h.month = date.month();
    h.day = date.day();
    h.hour = std::clamp(m_shape.hour, 0, 23);
    h.language = m_shape.language;
    h.ntsc = mix(m_key, 4) % 2 == 0;
    static constexpr std::uint8_t resolutions[] = { 1, 2, 3, 10, 4 };
    static constexpr std::uint8_t compressions[] = { 0, 8, 3, 16 };
    static constexpr std::uint8_t frameRates[] = { 120, 60, 4, 1, 0, 30 };
    static constexpr std::uint8_t preRecords[] = { 0, 255, 4, 1 };
    // Every slot gets settings, including slots beyond the channel count; derived audio goes only
    // to the first four existing channels.
    for (int c = 0; c < format::ChannelSlots; ++c) {
        ChannelSettings &s = h.channel[std::size_t(c)];
        const std::uint64_t r = mix(m_key, 100 + std::uint64_t(c));
        const bool eventChannel = m_shape.event && (m_shape.eventCameraMask >> c & 1);
        s.event = eventChannel ? std::uint8_t(1 + r % 2) : 0;
        s.resolution = resolutions[(r >> 8) % std::size(resolutions)];
        s.compression = compressions[(r >> 16) % std::size(compressions)];
        s.frameRate = frameRates[(r >> 24) % std::size(frameRates)];
        s.preRecord = preRecords[(r >> 32) % std::size(preRecords)];
        s.audioInput = (c < m_shape.channels && c < 4 && (r >> 40) % 2 == 0) ? std::uint8_t(c) : format::NoAudio;
        // Given settings replace the derived ones whole, except that audio is dropped for channels
        // beyond the count.
        if (m_shape.channelSettings) {
            s = (*m_shape.channelSettings)[std::size_t(c)];
            if (c >= m_shape.channels)
                s.audioInput = format::NoAudio; // no audio frames for channels the recorder lacks
        }
        // A cameraLabels entry wins; otherwise a given setting's non-empty label is kept, and any
        // other slot is named CAM1, CAM2 and so on.
        if (c < m_shape.cameraLabels.size() && !m_shape.cameraLabels[c].isEmpty())
            s.label = m_shape.cameraLabels[c];
        else if (s.label.isEmpty() || !m_shape.channelSettings)
            s.label = QStringLiteral("CAM%1").arg(c + 1);
        // frameType draws audio frames from this list; an input shared by several channels appears
        // once per channel, so it is drawn more often.
        if (s.audioInput < format::ChannelSlots)
            m_audioInputs.push_back(s.audioInput);
    }
    m_headerBytes = encodeHeader(h);

    // The index is taken modulo the period in 8-byte words, so the second period repeats the first
    // and a copy of up to one period from any start below the period stays inside the buffer.
    m_pattern.resize(2 * PatternPeriod);
    for (std::size_t i = 0; i < m_pattern.size(); i += 8) {
        const std::uint64_t v = mix(m_key, 7, i / 8 % (PatternPeriod / 8));
        std::memcpy(&m_pattern[i], &v, 8);
    }

    // Layout: m_blocks chunks of m_framesPerBlock frames, every chunk of the same length, so any
    // position maps to its chunk by division.
    m_extraSize = m_shape.extraData ? 16 + (mix(m_key, 5) % 200) * 4 : 0;
    const std::uint64_t span = std::uint64_t(m_shape.lastSecond - m_shape.firstSecond);
    // Example: the default 8 MiB gives wanted = 8388608 / 8192 = 1024 frames.
    const std::uint64_t wanted = std::max<std::uint64_t>(4, m_shape.approximateSize / NominalFrameBytes);
    std::uint64_t perBlock = MaxFramesPerBlock;
    std::uint64_t blocks = 1;
    // Tries the largest block first and shrinks it until every offset from a block's time base
    // fits a byte. With wanted 1024 and span 3599, perBlock 64 gives 16 blocks, and 63 * 3599 =
    // 226737 <= 250 * 1023 = 255750, so the first try holds; perBlock 1 always ends the loop.
    for (;; --perBlock) {
        blocks = std::max<std::uint64_t>(1, wanted / perBlock);
        const std::uint64_t frames = blocks * perBlock;
        // Offsets within a block must stay below one byte: (perBlock - 1) * span / (frames - 1).
        if (perBlock == 1 || (perBlock - 1) * span <= MaxOffsetSpread * (frames - 1))
            break;
    }
    m_blocks = blocks;
    m_framesPerBlock = perBlock;
    const std::uint64_t frames = m_blocks * m_framesPerBlock;
    // Header, extra run and every index block are taken off before the rest is shared among the
    // frames; when they reach the wanted size, payload is 0 and frames fall to the minimum length.
    const std::uint64_t overhead = format::HeaderSize + m_extraSize + m_blocks * indexBlockSize(m_framesPerBlock);
    const std::uint64_t payload = m_shape.approximateSize > overhead ? m_shape.approximateSize - overhead : 0;
    // Lengths vary by up to half the average either way; the longest must fit the 16-bit field.
    m_averageUnits = std::uint32_t(std::clamp<std::uint64_t>(payload / frames / 4, 4, 0xFFFF * 2 / 3));
    // Fixed for every chunk because layoutBlock's paired lengths always sum to perBlock times the
    // average.
    m_frameBytes = m_framesPerBlock * m_averageUnits * 4;
    m_chunkBytes = m_frameBytes + indexBlockSize(m_framesPerBlock);
    // The size differs from approximateSize by the rounding of the average length down to whole
    // units.
    m_size = format::HeaderSize + m_blocks * m_chunkBytes + m_extraSize;
}

// Spreads times linearly, frame 0 at firstSecond and the last frame at lastSecond; with 1024
// frames over 3599 seconds, frame 512 lands at firstSecond + 512 * 3599 / 1023 = firstSecond +
// 1801.
int SyntheticRecording::frameTime(std::uint64_t frame) const
{
    const std::uint64_t frames = m_blocks * m_framesPerBlock;
    const std::uint64_t span = std::uint64_t(m_shape.lastSecond - m_shape.firstSecond);
    // With a single frame the division below would be by zero.
    if (frames < 2)
        return m_shape.firstSecond;
    return m_shape.firstSecond + int(frame * span / (frames - 1));
}

std::uint8_t SyntheticRecording::frameType(std::uint64_t frame, int time) const
{
    const std::uint64_t frames = m_blocks * m_framesPerBlock;
    // One random word per frame picks both the kind and the type bits, so a frame's type never
    // depends on other frames.
    const std::uint64_t r = mix(m_key, 11, frame);
    // The first and last frames are video so that a recording's time range shows in its bars.
    const bool ends = frame == 0 || frame + 1 == frames;
    if (!ends) {
        // About one frame in eight is audio when any input exists, and about one in 32 each is
        // auxiliary or data; all others fall through to video.
        if (r % 8 == 0 && !m_audioInputs.empty())
            return frametype::audio(m_audioInputs[(r >> 8) % m_audioInputs.size()]);
        if (r % 8 == 1 && (r >> 16) % 4 == 0)
            return frametype::auxiliary(int((r >> 20) % std::uint64_t(m_shape.channels)));
        if (r % 8 == 1 && (r >> 16) % 4 == 1)
            return frametype::data();
    }
    // Video rotates over the channels by frame number, so channel c holds frames c, c + channels
    // and so on.
    const int channel = int(frame % std::uint64_t(m_shape.channels));
    const bool eventChannel = m_shape.event && (m_shape.eventCameraMask >> channel & 1);
    // Events come and go per 30-second column, two columns in three.
    if (eventChannel && mix(m_key, 13 + std::uint64_t(channel), std::uint64_t(time / 30)) % 3 != 0)
        return std::uint8_t((2 + (r >> 24) % 6) << 4 | channel);
    return std::uint8_t(((r >> 24) % 2) << 4 | channel);
}

void SyntheticRecording::layoutBlock(std::uint64_t block, std::vector<IndexSlot> &slots, std::uint32_t &timeBase) const
{
    // The time base is the time of the block's first frame, so slot offsets count from it and stay
    // within a byte by the constructor's choice of perBlock.
    const std::uint64_t first = block * m_framesPerBlock;
    timeBase = std::uint32_t(frameTime(first));
    slots.resize(m_framesPerBlock);
    // Lengths in pairs (average + d, average - d) so every chunk has the same length.
    for (std::uint64_t j = 0; j < m_framesPerBlock; ++j) {
        const int time = frameTime(first + j);
        std::uint32_t units = m_averageUnits;
        // With an odd frame count the last frame keeps the average; three frames, for example, get
        // average + d, average - d and average.
        if (j + 1 < m_framesPerBlock || j % 2 == 1) {
            // j & ~1 gives both frames of a pair the same d.
            const std::uint32_t d = std::uint32_t(mix(m_key, 17, first + (j & ~1ULL)) % (m_averageUnits / 2));
            units = j % 2 == 0 ? m_averageUnits + d : m_averageUnits - d;
        }
        slots[j] = { frameType(first + j, time), std::uint8_t(time - int(timeBase)), units * 4 };
    }
}

std::uint64_t SyntheticRecording::blockHeadPosition(std::uint64_t block) const
{
    // Each chunk is its frames followed by its index block, so the head comes m_frameBytes into
    // the chunk.
    return format::HeaderSize + block * m_chunkBytes + m_frameBytes;
}

std::vector<std::byte> SyntheticRecording::indexBlock(std::uint64_t block) const
{
    std::vector<IndexSlot> slots;
    std::uint32_t timeBase = 0;
    layoutBlock(block, slots, timeBase);
    // Chains to the previous block's head as a file position, which the size cap keeps within 32
    // bits.
    const std::uint32_t previous
        = block == 0 ? format::FirstBlockPrevious : std::uint32_t(blockHeadPosition(block - 1));
    // Grows by perBlock + 1 per block, the same count RecordingWriter keeps of slots plus one.
    const std::uint32_t running = std::uint32_t((block + 1) * (m_framesPerBlock + 1));
    return encodeIndexBlock(m_shape.littleEndian, previous, running, timeBase, slots);
}

void SyntheticRecording::fillPayload(std::uint64_t salt, std::uint64_t offset, std::span<std::byte> out) const
{
    // The start follows the absolute offset, so bytes come out the same however a range is split
    // across calls.
    std::uint64_t at = (offset + salt) % PatternPeriod;
    std::size_t done = 0;
    while (done < out.size()) {
        // Copies at most one period at a time; since at stays below the period, the doubled
        // pattern covers each copy.
        const std::size_t n = std::min<std::size_t>(out.size() - done, PatternPeriod);
        std::memcpy(out.data() + done, &m_pattern[at], n);
        done += n;
        at = (at + n) % PatternPeriod;
    }
}

void SyntheticRecording::read(std::uint64_t offset, std::span<std::byte> out) const
{
    // Regions in file order: header, chunks, extra run, then zeros past the end.
    const std::uint64_t chunksEnd = format::HeaderSize + m_blocks * m_chunkBytes;
    // These caches are locals of the call, so reading never changes the object.
    std::vector<std::byte> block;
    std::uint64_t cachedBlock = ~0ULL;
    std::vector<IndexSlot> slots;
    std::uint64_t slotsBlock = ~0ULL;
    while (!out.empty()) {
        std::size_t n = 0;
        if (offset < format::HeaderSize) {
            n = std::min<std::size_t>(out.size(), format::HeaderSize - offset);
            std::memcpy(out.data(), &m_headerBytes[offset], n);
        } else if (offset < chunksEnd) {
            const std::uint64_t k = (offset - format::HeaderSize) / m_chunkBytes;
            const std::uint64_t local = (offset - format::HeaderSize) % m_chunkBytes;
            // Frame bytes of chunk k: the pattern salted per chunk, with pictures laid on top when
            // given.
            if (local < m_frameBytes) {
                n = std::min<std::uint64_t>(out.size(), m_frameBytes - local);
                fillPayload(mix(m_key, 19, k), offset, out.first(n));
                if (m_shape.pictures)
                    overlayPictures(k, local, out.first(n), slots, slotsBlock);
            } else {
                // The whole index block is encoded even when only part of it is read.
                if (cachedBlock != k) {
                    block = indexBlock(k);
                    cachedBlock = k;
                }
                const std::uint64_t at = local - m_frameBytes;
                n = std::min<std::uint64_t>(out.size(), block.size() - at);
                std::memcpy(out.data(), block.data() + at, n);
            }
        } else if (offset < m_size) {
            n = std::min<std::uint64_t>(out.size(), m_size - offset);
            fillPayload(mix(m_key, 23), offset, out.first(n));
            // The run ends with its own length, little-endian, whatever the file's byte order.
            const std::uint64_t lengthAt = m_size - 4;
            for (std::uint64_t i = std::max(offset, lengthAt); i < offset + n; ++i)
                out[i - offset] = std::byte((m_extraSize >> (8 * (i - lengthAt))) & 0xFF);
        } else {
            // Past the end reads as zeros; readAt() rejects such ranges before calling read().
            n = out.size();
            std::memset(out.data(), 0, n);
        }
        out = out.subspan(n);
        offset += n;
    }
}

void SyntheticRecording::overlayPictures(std::uint64_t block, std::uint64_t local, std::span<std::byte> out,
    std::vector<IndexSlot> &slots, std::uint64_t &slotsBlock) const
{
    std::uint32_t timeBase = 0;
    // Slots cached from an earlier piece of the same chunk are reused, but the time base is not
    // kept with them, so it is recomputed from the block's first frame.
    if (slotsBlock != block) {
        layoutBlock(block, slots, timeBase);
        slotsBlock = block;
    } else {
        timeBase = std::uint32_t(frameTime(block * m_framesPerBlock));
    }
    const std::uint64_t end = local + out.size();
    std::uint64_t at = 0; // start of the frame within the chunk
    for (const IndexSlot &slot : slots) {
        const std::uint64_t frameEnd = at + slot.length;
        // Only video frames that overlap the window from local to end get a picture.
        if (frameEnd > local && at < end && frametype::kindOf(slot.type) == FrameKind::Video) {
            const int channel = slot.type & 0xF;
            const int time = int(timeBase) + slot.offset;
            const std::shared_ptr<const QByteArray> picture = m_shape.pictures->picture(channel, time);
            // A picture that does not fit the frame together with its head is left out, and the
            // frame keeps the pattern.
            if (picture && std::uint64_t(picture->size()) + picturepayload::HeadSize <= slot.length) {
                std::array<std::byte, picturepayload::HeadSize> head {};
                picturepayload::writeHead(head, std::uint32_t(picture->size()), channel, time);
                // Copies the part of a run that falls inside the window, translating chunk
                // positions into out and into the run.
                const auto copyRun = [&](std::uint64_t runStart, const std::byte *bytes, std::uint64_t length) {
                    const std::uint64_t from = std::max(runStart, local);
                    const std::uint64_t to = std::min(runStart + length, end);
                    if (from < to)
                        std::memcpy(out.data() + (from - local), bytes + (from - runStart), to - from);
                };
                copyRun(at, head.data(), head.size());
                copyRun(at + head.size(), reinterpret_cast<const std::byte *>(picture->constData()),
                    std::uint64_t(picture->size()));
            }
        }
        // Slots are in chunk order, so no later frame reaches into the window.
        if (frameEnd >= end)
            break;
        at = frameEnd;
    }
}

bool SyntheticRecording::readAt(std::uint64_t offset, std::span<std::byte> out) const
{
    // Checked in this order so that offset plus size cannot overflow; an empty read at exactly the
    // end succeeds.
    if (offset > m_size || out.size() > m_size - offset)
        return false;
    read(offset, out);
    return true;
}

bool SyntheticRecording::writeTo(const QString &path, QString *error) const
{
    // QSaveFile writes to a temporary file and replaces path only on commit(); an early return
    // discards the temporary file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Streams in 1 MiB pieces, so the whole file is never held in memory.
    std::vector<std::byte> buffer(std::size_t(1) << 20);
    for (std::uint64_t at = 0; at < m_size;) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(buffer.size(), m_size - at));
        read(at, std::span(buffer).first(n));
        if (file.write(reinterpret_cast<const char *>(buffer.data()), qint64(n)) != qint64(n)) {
            if (error)
                *error = file.errorString();
            return false;
        }
        at += n;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void SyntheticRecording::forEachFrame(const std::function<void(const SyntheticFrame &)> &visit) const
{
    std::vector<IndexSlot> slots;
    std::uint32_t timeBase = 0;
    for (std::uint64_t k = 0; k < m_blocks; ++k) {
        layoutBlock(k, slots, timeBase);
        // Positions advance by each slot's length from the chunk start, the same layout read()
        // serves, so tests can compare them with a reader's frame table.
        std::uint64_t position = format::HeaderSize + k * m_chunkBytes;
        for (const IndexSlot &s : slots) {
            visit({ s.type, int(timeBase) + s.offset, position, s.length });
            position += s.length;
        }
    }
}

} // namespace kestrel::files
