#pragma once

#include "files/PlayRequest.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace kestrel::gui::filelist {

// The start code and the socket message are shared with the player program (files/PlayRequest.h).
using files::playParameterText;
using files::playStartCode;
using files::PlayRequest;

/// Hands a backed-up recording to the player: a running player (listening on its per-user local
/// socket) receives the path and start code and switches to the file; otherwise the player program
/// is started with "<path>*<code>" as its only argument and left running. A process of another
/// user listening on the socket is never sent the path (a new player is started instead). Lives
/// on the GUI thread; the socket exchange is local and short, so it is done synchronously.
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
        /// The program directory: where the socket lives without a private runtime directory, and
        /// the started player's KESTREL_HOME (so that it listens where the next Play looks).
        QString programDirectory;
        QString socketName; ///< empty: defaultSocketName(programDirectory)
        QString program; ///< empty: defaultProgram()
        std::chrono::milliseconds timeout = std::chrono::milliseconds(1000);
        /// Starts the program detached; empty: QProcess::startDetached.
        std::function<bool(const QString &program, const QStringList &arguments, QString *error)> start;
    };

    PlayLauncher();
    explicit PlayLauncher(Options options);

    Result play(const QString &path, std::uint32_t code, QString *error = nullptr) const;

    /// The socket a running player listens on (files::playSocketName()).
    static QString defaultSocketName(const QString &programDirectory);
    /// "kestrel-player" beside the running program.
    static QString defaultProgram();

    /// The message on the socket (files::encodePlayRequest / files::decodePlayRequest).
    static QByteArray encode(const PlayRequest &request) { return files::encodePlayRequest(request); }
    static std::optional<PlayRequest> decode(QByteArray &buffer) { return files::decodePlayRequest(buffer); }

private:
    Options m_options;
};

} // namespace kestrel::gui::filelist
