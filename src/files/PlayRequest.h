#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace kestrel::files {

/// Where playback starts: bits 16-31 a channel selector, bits 0-15 the offset in seconds within
/// the recording's hour (minute x 60 + second). 0 plays from the start with no channel preference.
std::uint32_t playStartCode(int channel, int minute, int second);
/// The channel selector of a start code (0: none).
inline int playStartChannel(std::uint32_t code)
{
    return int(code >> 16);
}
/// The offset of a start code in seconds within the hour.
inline int playStartSecond(std::uint32_t code)
{
    return int(code & 0xFFFF);
}
/// The parameter text the player takes after the path: "*" and the code as eight lower-case hex digits.
QString playParameterText(std::uint32_t code);

/// One request to the player: on its command line ("<path>*<code>") or on its local socket.
struct PlayRequest
{
    QString path;
    std::uint32_t code = 0;

    bool operator==(const PlayRequest &) const = default;
};

/// The player's command-line argument: a path, optionally followed by "*" and eight hex digits.
/// A path without a valid code plays from the start.
PlayRequest parsePlayArgument(const QString &argument);

/// The socket a running player listens on: "SIMPLE_REMON" in the user's runtime directory when it
/// is private to the user (core::localpeer::privateRuntimeDirectory), otherwise in the program
/// directory `programDir` (a path ending with '/'). Never in a directory other users can write:
/// one who made the name first would receive the operator's file paths. Empty when there is
/// neither (no player is handed files then; each Play starts one).
QString playSocketName(const QString &programDir);

/// The message on the socket: "KPLAY1\n", the code as 8 lower-case hex digits, "\n", the path in
/// UTF-8, "\n". A path holding a line break cannot be sent this way (none of ours does).
QByteArray encodePlayRequest(const PlayRequest &request);
/// Takes the first complete message off the front of `buffer` (the player's side); nothing while
/// it is incomplete. A malformed message is dropped up to its end and reported as std::nullopt
/// with `buffer` shortened, so a reader loops while the buffer shrinks.
std::optional<PlayRequest> decodePlayRequest(QByteArray &buffer);

} // namespace kestrel::files
