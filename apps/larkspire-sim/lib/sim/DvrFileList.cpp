/*
 * Builds the simulated DVR's recordings from the configuration and keeps them in time order. Each
 * file index is hashed with the list seed to choose its kind, its partial start or end, its
 * cameras and its target size. computeSizes then asks the recording generator for the exact byte
 * size, so listed sizes match what a transfer serves. add and finishRecording change the list at
 * run time. m_generated keeps a running index so later files get fresh, repeatable choices.
 */
#include "sim/DvrFileList.h"

#include "sim/SeedHash.h"

#include <algorithm>

namespace kestrel::sim {

namespace {
constexpr quint64 FileSalt = 0x46494c45ULL;

quint16 channelMask(int channels)
{
    // Bit per channel, for example 4 channels gives 0x000F; the constructor already clamps
    // channels to 1..16.
    return channels >= 16 ? quint16(0xFFFF) : quint16((1u << channels) - 1u);
}
} // namespace

// The minimum is raised to 4096 and the maximum to at least the minimum, so the size span in
// generate is never below 1; for example min 1000, max 2000 gives 4096 for both.
DvrFileList::DvrFileList(const DvrConfig &config)
    : m_seed(config.seed)
    , m_listSeed(seedHash(config.seed, FileSalt))
    , m_minSize(std::max<qint64>(4096, config.minFileSize))
    , m_maxSize(std::max(config.maxFileSize, std::max<qint64>(4096, config.minFileSize)))
    , m_channels(std::clamp(config.channels, 1, 16))
    , m_littleEndian(config.generation == Generation::LittleEndian)
    , m_systemId(config.modelCode >> 8)
    , m_mac(config.mac)
    , m_title(QString::fromLatin1(config.title))
    , m_firstHour(config.firstRecording)
    , m_pictures(config.pictures)
{
    // Files sit on whole hours, so the configured start loses its minutes.
    m_firstHour.setTime(QTime(m_firstHour.time().hour(), 0));
    m_files.reserve(size_t(std::max(0, config.fileCount)));
    // Only the last recordingNow indices become recordings: fileCount 10 with recordingNow 1 marks
    // index 9 alone, and recordingNow 0 marks none.
    for (int i = 0; i < config.fileCount; ++i)
        addGenerated(i >= config.fileCount - config.recordingNow);
}

const SimFile *DvrFileList::find(const QString &name) const
{
    auto it = std::find_if(m_files.begin(), m_files.end(), [&](const SimFile &f) { return f.name == name; });
    return it == m_files.end() ? nullptr : &*it;
}

// The index counts modulo 100, so index 7 and index 107 both end in "07"; uniqueness rests on the
// timestamp differing.
QString DvrFileList::makeName(const QDateTime &begin, int index, bool event)
{
    // "L" yyMMdd HHmm "_" kind nn: 15 characters, unique per DVR for 100 files a minute.
    return QStringLiteral("L%1_%2%3")
        .arg(begin.toString(QStringLiteral("yyMMddHHmm")))
        .arg(event ? QLatin1Char('E') : QLatin1Char('M'))
        .arg(index % 100, 2, 10, QLatin1Char('0'));
}

SimFile DvrFileList::generate(int index, const QDateTime &hour) const
{
    const quint64 h = seedHash(m_listSeed, quint64(index));
    SimFile f;
    f.hour = hour;
    const bool event = (h % 3) == 0;
    f.kind = event ? SimFile::Event : SimFile::Manual;
    f.finishedIsEvent = event;
    // Most files cover the whole hour; some start late or stop early (an event, a schedule change).
    if ((h >> 8) % 4 == 0) {
        // A late start falls in minutes 0..39.
        f.beginMinute = quint8((h >> 12) % 40);
        f.beginSecond = quint8((h >> 18) % 60);
    }
    if ((h >> 24) % 5 == 0) {
        // An early stop lands between minutes 30 and 58, and at least five minutes after the
        // start: a start at minute 39 ends at 44 or later.
        f.endMinute = quint8(std::max<int>(f.beginMinute + 5, 30 + int((h >> 28) % 29)));
        f.endSecond = quint8((h >> 34) % 60);
    }
    const quint16 all = channelMask(m_channels);
    // OR-ing with all>>1 and 1 keeps every channel but the top one, so only the top bit comes from
    // the hash: with 4 channels the mask is 0x7 or 0xF.
    f.cameraMask = quint16(all & ((h >> 40) | (all >> 1) | 1u)); // most cameras record
    f.eventMask = event ? quint16(f.cameraMask & (h >> 48)) : 0;
    // m & -m keeps the lowest set bit; bit 0 is always set here, so an event with no hashed
    // cameras falls back to channel 0.
    if (event && f.eventMask == 0)
        f.eventMask = quint16(f.cameraMask & (~f.cameraMask + 1u));
    const quint64 span = quint64(m_maxSize - m_minSize) + 1;
    f.targetSize = m_minSize + qint64(seedHash(m_listSeed ^ 0x53495a45ULL, quint64(index)) % span);
    QDateTime begin = hour;
    begin.setTime(QTime(hour.time().hour(), f.beginMinute));
    f.name = makeName(begin, index, event);
    return f;
}

files::RecordingShape DvrFileList::shape(const SimFile &file) const
{
    files::RecordingShape s;
    s.littleEndian = m_littleEndian;
    s.channels = m_channels;
    s.systemId = m_systemId;
    s.mac = m_mac;
    s.systemName = m_title;
    s.date = file.hour.date();
    s.hour = file.hour.time().hour();
    s.firstSecond = file.beginMinute * 60 + file.beginSecond;
    const bool recording = file.kind == SimFile::Recording;
    // finalLastSecond, once set, holds the full end, because computeSizes overwrites endMinute and
    // endSecond with the served end.
    const int last = std::max(s.firstSecond, file.finalLastSecond >= 0 ? file.finalLastSecond
                                                                        : file.endMinute * 60 + file.endSecond);
    // A recording serves a third of its span: first 600 and last 3000 give 1400.
    s.lastSecond = recording ? s.firstSecond + (last - s.firstSecond) / 3 : last;
    s.event = recording ? file.finishedIsEvent : file.kind == SimFile::Event;
    s.eventCameraMask = file.eventMask;
    // A recording in progress holds the part written so far: a shorter, complete recording.
    s.approximateSize = quint64(recording ? std::max<qint64>(4096, file.targetSize / 3) : file.targetSize);
    s.pictures = m_pictures;
    return s;
}

files::SyntheticRecording DvrFileList::recording(const SimFile &file) const
{
    return files::SyntheticRecording(m_seed, file.name, shape(file));
}

// The first call records the full end before endMinute and endSecond are replaced by the served
// end. This lets finishRecording restore the whole span later. finalSize comes from a copy with
// the finished kind.
void DvrFileList::computeSizes(SimFile &file) const
{
    if (file.finalLastSecond < 0)
        file.finalLastSecond = file.endMinute * 60 + file.endSecond;
    const int last = shape(file).lastSecond;
    file.endMinute = quint8(last / 60);
    file.endSecond = quint8(last % 60);
    file.size = qint64(recording(file).size());
    if (file.kind == SimFile::Recording) {
        SimFile done = file;
        done.kind = file.finishedIsEvent ? SimFile::Event : SimFile::Manual;
        file.finalSize = qint64(recording(done).size());
    } else {
        file.finalSize = file.size;
    }
}

QDateTime DvrFileList::nextHour() const
{
    // The gap is keyed on m_generated, so the same seed always yields the same hour sequence; this
    // needs a non-empty list, which addGenerated checks.
    const quint64 h = seedHash(m_listSeed ^ 0x47415021ULL, quint64(m_generated));
    // Recorders run around the clock with the odd gap (a power cut, an idle night).
    const int gap = (h % 7 == 0) ? 2 + int((h >> 8) % 5) : 1;
    return m_files.back().hour.addSecs(3600LL * gap);
}

const SimFile &DvrFileList::addGenerated(bool recording)
{
    const QDateTime hour = m_files.empty() ? m_firstHour : nextHour();
    SimFile f = generate(m_generated++, hour);
    if (recording) {
        f.kind = SimFile::Recording;
    }
    computeSizes(f);
    m_files.push_back(std::move(f));
    // The reference stays valid only until the next append moves the vector.
    return m_files.back();
}

bool DvrFileList::add(const SimFile &file)
{
    if (file.name.size() != 15 || find(file.name) || !file.hour.isValid())
        return false;
    SimFile f = file;
    if (f.targetSize <= 0)
        f.targetSize = (m_minSize + m_maxSize) / 2;
    if (f.kind != SimFile::Recording)
        f.finishedIsEvent = f.kind == SimFile::Event;
    computeSizes(f);
    m_files.push_back(std::move(f));
    // Advancing the counter keeps the hash index of later generated files distinct from earlier
    // ones.
    ++m_generated;
    return true;
}

bool DvrFileList::finishRecording(const QString &name)
{
    auto it = std::find_if(m_files.begin(), m_files.end(), [&](const SimFile &f) { return f.name == name; });
    if (it == m_files.end() || it->kind != SimFile::Recording)
        return false;
    it->kind = it->finishedIsEvent ? SimFile::Event : SimFile::Manual;
    computeSizes(*it);
    return true;
}

} // namespace kestrel::sim
