#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

namespace kestrel::files {

class PlayerImageProvider;

/// One conversion between a plain recording and a self-playing one. prepare() checks the source
/// and works out the size of the result; run() produces the target. The target is written under a
/// temporary name, pre-extended to its final size (a full disk fails before any byte is written),
/// and renamed into place only when complete: a failed or cancelled run leaves no partial target
/// and leaves an earlier file of that name alone.
class RecordingConversion
{
public:
    enum class Direction { ToExecutable, ToPlain };
    /// Bytes moved per read and write (ten 4 KiB pages).
    static constexpr std::size_t BlockSize = 40960;

    /// The direction implied by a target name: "EXE" in its extension (any case) means self-playing.
    static Direction directionFor(const QString &target);
    /// The default target of a source: its directory and base name with ".exe" for an "LK3"
    /// extension, ".lk3" for an "EXE" one, and no extension otherwise.
    static QString defaultTarget(const QString &source);

    /// Checks the source and the player image; false with a reason when the conversion cannot run.
    bool prepare(const QString &source, const QString &target, const PlayerImageProvider &player, QString *error);

    /// Produces the target; runs on a worker thread. Stops early, failing, once `running` is false.
    /// `progress`, when given, is called on the worker thread after every block with the bytes
    /// produced so far.
    bool run(const std::atomic<bool> &running, QString *error, const std::function<void(std::uint64_t)> &progress = {});

    Direction direction() const { return m_direction; }
    const QString &source() const { return m_source; }
    const QString &target() const { return m_target; }
    std::uint64_t sourceLength() const { return m_sourceLength; }
    /// Total bytes of the target.
    std::uint64_t total() const { return m_total; }
    /// Bytes produced so far (readable from any thread while run() works).
    std::uint64_t produced() const { return m_produced.load(std::memory_order_relaxed); }

private:
    QString m_source;
    QString m_target;
    Direction m_direction = Direction::ToExecutable;
    QByteArray m_player;
    std::uint64_t m_sourceLength = 0;
    std::uint64_t m_recordingOffset = 0; // where the copied bytes start in the source
    std::uint64_t m_total = 0;
    std::atomic<std::uint64_t> m_produced { 0 };
};

} // namespace kestrel::files
