#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace kestrel::gui::filelist {

/// Where playback starts: bits 16-31 a channel selector, bits 0-15 the offset in seconds within
/// the recording's hour (minute x 60 + second). 0 plays from the start with no channel preference.
std::uint32_t playStartCode(int channel, int minute, int second);
/// The parameter text the player takes after the path: "*" and the code as eight lower-case hex digits.
QString playParameterText(std::uint32_t code);

/// One request to a running player, as it travels on the player's local socket.
struct PlayRequest
{
    QString path;
    std::uint32_t code = 0;

    bool operator==(const PlayRequest &) const = default;
};

/// Hands a backed-up recording to the player: a running player (listening on its per-user local
/// socket) receives the path and start code and switches to the file; otherwise the player program
/// is started with "<path>*<code>" as its only argument and left running. Lives on the GUI thread;
/// the socket exchange is local and short, so it is done synchronously.
class PlayLauncher
{
public:
    enum class Result {
        HandedOver, ///< a running player took the file
        Started, ///< a new player was started with the file
        Failed, ///< no player runs and none could be started (see the error text)
    };

    struct Options
    {
        QString socketName; ///< empty: defaultSocketName()
        QString program; ///< empty: defaultProgram()
        std::chrono::milliseconds timeout = std::chrono::milliseconds(1000);
        /// Starts the program detached; empty: QProcess::startDetached.
        std::function<bool(const QString &program, const QStringList &arguments, QString *error)> start;
    };

    PlayLauncher();
    explicit PlayLauncher(Options options);

    Result play(const QString &path, std::uint32_t code, QString *error = nullptr) const;

    /// The socket a running player listens on: "SIMPLE_REMON" in the user's runtime directory
    /// (or, without one, "SIMPLE_REMON-<uid>" in the system's socket directory).
    static QString defaultSocketName();
    /// "kestrel-player" beside the running program.
    static QString defaultProgram();

    /// The message on the socket: "KPLAY1\n", the code as 8 lower-case hex digits, "\n", the path
    /// in UTF-8, "\n". A path holding a line break cannot be sent this way (none of ours does).
    static QByteArray encode(const PlayRequest &request);
    /// Takes the first complete message off the front of `buffer` (the player's side); nothing while
    /// it is incomplete. A malformed message is dropped up to its end and reported as std::nullopt
    /// with `buffer` shortened, so a reader loops while the buffer shrinks.
    static std::optional<PlayRequest> decode(QByteArray &buffer);

private:
    Options m_options;
};

} // namespace kestrel::gui::filelist
