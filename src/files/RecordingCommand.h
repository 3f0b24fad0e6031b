#pragma once

#include <QStringList>
#include <QTextStream>

namespace kestrel::lang {
class StringTable;
}

namespace kestrel::files {

class PlayerImageProvider;

/// The "recording" command of the command line, given the arguments after "recording":
///   info FILE [--json] [--long]          the file information as the File Information window shows it
///   convert FILE [-o TARGET] [--player IMAGE]   to a self-playing file and back, with a progress line
/// Returns the exit code: 0 success, 1 failure (a refused file prints "Failure the file index!"
/// and the reason), 2 wrong usage. Runs an event loop while converting, so a QCoreApplication
/// must exist.
int runRecordingCommand(const QStringList &args, const lang::StringTable &strings, QTextStream &out, QTextStream &err);
/// The same with the player image taken from `player` unless "--player" names one.
int runRecordingCommand(const QStringList &args, const lang::StringTable &strings, QTextStream &out, QTextStream &err,
    const PlayerImageProvider &player);

/// Where the command looks for the player image when "--player" is not given: "player.exe"
/// beside the program; without one the built-in head is used.
QString defaultPlayerImagePath();

} // namespace kestrel::files
