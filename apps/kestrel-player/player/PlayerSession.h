#pragma once

#include "player/FrameLoader.h"

#include "files/FileInformation.h"
#include "files/PlayRequest.h"
#include "files/RecordingReader.h"

#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace kestrel::player {

/// The time-driven settings of playback, in one place so tests can shorten them.
struct PlayerTiming
{
    std::chrono::milliseconds tick { 40 }; ///< how often the play head moves while playing
};

/// One opened recording being played: the frame table, the play head and the frames due at it.
/// Lives on the GUI thread; frames are read and decoded by a FrameLoader on a worker thread, and
/// only the newest frame per channel is asked for at a time, so fast playback skips frames rather
/// than falling behind.
class PlayerSession final : public QObject
{
    Q_OBJECT
public:
    static constexpr std::array<int, 5> Speeds { 1, 2, 4, 8, 16 };
    static constexpr double HourEnd = 3599.999; ///< the play head's last position (59:59)

    explicit PlayerSession(PlayerTiming timing = {}, QObject *parent = nullptr);
    ~PlayerSession() override;

    /// Opens `path` (plain or self-playing) and places the play head at the start code's offset.
    /// On failure the previous recording stays open and `reason` says why.
    files::RecordingReader::OpenResult open(const QString &path, std::uint32_t code, QString *reason);
    bool isOpen() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    const files::FileInformation &information() const { return m_reader->information(); }
    std::span<const files::FrameRecord> frames() const { return m_reader->frames(); }
    /// The channel the start code selected (0-15), or -1.
    int selectedChannel() const { return m_selectedChannel; }

    double position() const { return m_position; }
    bool isPlaying() const { return m_playing; }
    int speed() const { return m_speed; }

    void play();
    void pause();
    void setSpeed(int speed);
    /// Moves the play head to `seconds` and asks for the newest frame of every channel there.
    void seek(double seconds);
    /// Moves the play head on by `seconds` of recording time and asks for the frames passed.
    void advance(double seconds);

    /// Batches sent to the loader and not yet answered (0 when playback has caught up).
    int pendingBatches() const { return m_outstanding ? 1 : 0; }
    /// Frames shown since the recording was opened.
    std::uint64_t framesShown() const { return m_framesShown; }

    Q_SIGNAL void opened();
    Q_SIGNAL void positionChanged(double seconds);
    Q_SIGNAL void playingChanged(bool playing);
    Q_SIGNAL void frameReady(const kestrel::player::LoadedFrame &frame);
    /// Sent to the loader; connected once, queued to the worker thread.
    Q_SIGNAL void loadRequested(
        const QString &path, quint64 file, const QVector<kestrel::player::FrameJob> &jobs, quint64 batch);

private:
    void onTick();
    void onLoaded(quint64 batch, const QVector<LoadedFrame> &frames);
    /// Index of the first frame record not yet due at `seconds` (frames of one second are spread
    /// evenly over it).
    std::size_t dueIndex(double seconds) const;
    FrameJob jobFor(std::size_t index) const;
    void request(std::array<std::optional<FrameJob>, 16> jobs);
    void sendPending();

    PlayerTiming m_timing;
    std::unique_ptr<files::RecordingReader> m_reader = std::make_unique<files::RecordingReader>();
    QString m_path;
    quint64 m_opened = 0; ///< counts files opened, so the loader reopens even a file of the same name
    int m_selectedChannel = -1;
    double m_position = 0;
    std::size_t m_cursor = 0;
    bool m_playing = false;
    int m_speed = 1;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QThread m_thread;
    FrameLoader *m_loader = nullptr;
    quint64 m_batch = 0;
    bool m_outstanding = false;
    std::array<std::optional<FrameJob>, 16> m_pending {};
    std::uint64_t m_framesShown = 0;
};

} // namespace kestrel::player
