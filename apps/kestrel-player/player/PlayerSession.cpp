/*
 * Plays one recording on the GUI thread. open() loads the frame table through a RecordingReader
 * and seeks to the start code's offset; while playing, a timer calls onTick(), which moves the
 * play head by elapsed wall time times the speed through advance(). seek() and advance() pick at
 * most one frame per channel and hand them to request(), which merges them into m_pending.
 * sendPending() sends one batch at a time to the FrameLoader on m_thread, and onLoaded() emits the
 * frames and sends whatever was merged in the meantime. Batch numbers let answers that arrive
 * after a newer file was opened be dropped.
 */
#include "player/PlayerSession.h"

#include <algorithm>
#include <cmath>

namespace kestrel::player {

PlayerSession::PlayerSession(PlayerTiming timing, QObject *parent)
    : QObject(parent)
    , m_timing(timing)
{
    // Registered so that jobs and frames can be carried by the queued connections between the two
    // threads.
    qRegisterMetaType<FrameJob>();
    qRegisterMetaType<LoadedFrame>();
    qRegisterMetaType<QVector<FrameJob>>();
    qRegisterMetaType<QVector<LoadedFrame>>();
    // Created without a parent, as an object with a parent cannot be moved to another thread; it
    // is deleted once the worker thread finishes.
    m_loader = new FrameLoader;
    m_loader->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_loader, &QObject::deleteLater);
    connect(this, &PlayerSession::loadRequested, m_loader, &FrameLoader::load, Qt::QueuedConnection);
    connect(m_loader, &FrameLoader::loaded, this, &PlayerSession::onLoaded, Qt::QueuedConnection);
    m_thread.setObjectName(QStringLiteral("frame loader"));
    m_thread.start();
    m_timer.setInterval(m_timing.tick);
    connect(&m_timer, &QTimer::timeout, this, &PlayerSession::onTick);
}

PlayerSession::~PlayerSession()
{
    // The worker thread is stopped and joined before the members go, which is when the finished
    // connection deletes the loader.
    m_thread.quit();
    m_thread.wait();
}

files::RecordingReader::OpenResult PlayerSession::open(const QString &path, std::uint32_t code, QString *reason)
{
    // A fresh reader is opened so that a failure leaves m_reader, and with it the current
    // recording, untouched.
    auto reader = std::make_unique<files::RecordingReader>();
    const auto result = reader->open(path, reason);
    if (result != files::RecordingReader::OpenResult::Opened)
        return result;
    // The reader keeps its file open (so the file shown is the file indexed); frames are read by
    // the loader through its own handle.
    m_reader = std::move(reader);
    m_path = path;
    ++m_opened;
    m_pending = {};
    m_outstanding = false;
    ++m_batch; // whatever the loader still sends of the previous file is dropped
    m_framesShown = 0;
    const int channel = files::playStartChannel(code);
    // Channels 1 to ChannelSlots in the code select a tile counted from 0; 0 or anything larger
    // selects none. E.g. code 0x0002014a gives channel 2, selected tile 1.
    m_selectedChannel = channel >= 1 && channel <= files::format::ChannelSlots ? channel - 1 : -1;
    Q_EMIT opened();
    // The start second from the code, capped at HourEnd; 0x014a is 330, so playback starts at
    // 05:30.
    seek(std::min<double>(files::playStartSecond(code), HourEnd));
    return result;
}

void PlayerSession::play()
{
    if (m_path.isEmpty() || m_playing)
        return;
    m_playing = true;
    // The clock is restarted here so that the first tick measures only time since play, not the
    // pause before it.
    m_clock.start();
    m_timer.start();
    Q_EMIT playingChanged(true);
}

void PlayerSession::pause()
{
    if (!m_playing)
        return;
    m_playing = false;
    m_timer.stop();
    Q_EMIT playingChanged(false);
}

void PlayerSession::setSpeed(int speed)
{
    // Any speed other than 1, 2, 4, 8 or 16 is ignored and the current one kept.
    if (std::find(Speeds.begin(), Speeds.end(), speed) != Speeds.end())
        m_speed = speed;
}

void PlayerSession::onTick()
{
    // Wall time since the last tick rather than the timer interval, so a late tick still moves the
    // play head by the right amount: 40 ms at speed 4 moves it 0.16 s.
    const double elapsed = double(m_clock.restart()) / 1000.0;
    advance(elapsed * m_speed);
    if (m_position >= HourEnd)
        pause();
}

std::size_t PlayerSession::dueIndex(double seconds) const
{
    const auto table = frames();
    if (table.empty())
        return 0;
    // The final record only gives the length of the one before it (see jobFor), so it is never
    // due.
    const auto records = table.first(table.size() - 1); // the final record only marks the end
    // partition_point needs the records ordered by time.
    const int second = int(std::floor(seconds));
    const auto before = [&](int s) {
        return std::size_t(std::partition_point(records.begin(), records.end(), [s](const files::FrameRecord &r) {
            return r.time < s;
        }) - records.begin());
    };
    const std::size_t from = before(second);
    const std::size_t to = before(second + 1);
    // Frames within one second are spread evenly: if second 10 holds records 100 up to 120 and
    // `seconds` is 10.5, then from = 100, to = 120 and the result is 110.
    return from + std::size_t(double(to - from) * (seconds - second));
}

FrameJob PlayerSession::jobFor(std::size_t index) const
{
    const auto table = frames();
    const files::FrameRecord &r = table[index];
    // The length is the distance to the next record; index + 1 always exists because every caller
    // passes an index before the final record.
    const std::uint32_t length = table[index + 1].position - r.position;
    // The record's position is within the recording, so the recording's offset is added to get the
    // position in the file.
    return { r.kind, r.time, information().recordingOffset + r.position, length };
}

void PlayerSession::seek(double seconds)
{
    m_position = std::clamp(seconds, 0.0, HourEnd);
    m_cursor = dueIndex(m_position);
    // The newest frame of every channel up to the play head, looking back at most a few thousand
    // records so that a seek stays quick on any file.
    std::array<std::optional<FrameJob>, 16> jobs {};
    const auto table = frames();
    int missing = information().channelCount;
    std::size_t lookedAt = 0;
    // Walks back from the play head, stopping once channelCount channels have a frame or after
    // 20000 records.
    for (std::size_t i = m_cursor; i-- > 0 && missing > 0 && lookedAt < 20000; ++lookedAt) {
        const std::uint8_t kind = table[i].kind;
        if (kind < files::format::ChannelSlots && !jobs[kind]) {
            jobs[kind] = jobFor(i);
            --missing;
        }
    }
    // Channels with nothing yet show their first frame after the play head.
    for (std::size_t i = m_cursor; missing > 0 && i + 1 < table.size() && i < m_cursor + 20000; ++i) {
        const std::uint8_t kind = table[i].kind;
        if (kind < files::format::ChannelSlots && !jobs[kind]) {
            jobs[kind] = jobFor(i);
            --missing;
        }
    }
    Q_EMIT positionChanged(m_position);
    request(jobs);
}

void PlayerSession::advance(double seconds)
{
    if (m_path.isEmpty())
        return;
    m_position = std::clamp(m_position + seconds, 0.0, HourEnd);
    const std::size_t due = dueIndex(m_position);
    const auto table = frames();
    // Only the newest frame of each channel is read: found from the end of the run.
    std::array<std::optional<FrameJob>, 16> jobs {};
    int found = 0;
    // Only records between the old cursor and the due index were passed; walking back gives each
    // channel's newest first, and the walk stops once all ChannelSlots channels are found.
    for (std::size_t i = due; i-- > m_cursor && found < files::format::ChannelSlots;) {
        const std::uint8_t kind = table[i].kind;
        if (kind < files::format::ChannelSlots && !jobs[kind]) {
            jobs[kind] = jobFor(i);
            ++found;
        }
    }
    // The cursor never moves back, so an advance by a negative amount asks for no frames; seek()
    // is what moves it back.
    m_cursor = std::max(m_cursor, due);
    Q_EMIT positionChanged(m_position);
    request(jobs);
}

void PlayerSession::request(std::array<std::optional<FrameJob>, 16> jobs)
{
    // A newer job for a channel replaces one still pending, so frames are skipped rather than
    // queued.
    for (std::size_t c = 0; c < jobs.size(); ++c)
        if (jobs[c])
            m_pending[c] = jobs[c];
    // Only one batch is out at a time; later jobs wait in m_pending until onLoaded() answers.
    if (!m_outstanding)
        sendPending();
}

void PlayerSession::sendPending()
{
    QVector<FrameJob> batch;
    for (std::optional<FrameJob> &job : m_pending) {
        if (job)
            batch.push_back(*job);
        job.reset();
    }
    if (batch.isEmpty())
        return;
    m_outstanding = true;
    // Each batch gets the next batch number, and m_opened makes the loader reopen even a file of
    // the same name.
    Q_EMIT loadRequested(m_path, m_opened, batch, ++m_batch);
}

void PlayerSession::onLoaded(quint64 batch, const QVector<LoadedFrame> &frames)
{
    // An answer to a batch sent before the latest open() is dropped; open() already cleared
    // m_outstanding.
    if (batch != m_batch)
        return;
    m_outstanding = false;
    for (const LoadedFrame &frame : frames) {
        ++m_framesShown;
        Q_EMIT frameReady(frame);
    }
    // Sends the jobs merged while this batch was loading, if there are any.
    sendPending();
}

} // namespace kestrel::player
