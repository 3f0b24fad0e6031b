#pragma once

#include <QByteArray>
#include <QString>

#include <climits>
#include <cstdint>
#include <optional>

namespace kestrel::backup {

/// The local file of a copy: where it goes, how it is opened and pre-sized, and the self-playing
/// head. Called on the engine thread at the copy start.
namespace localfile {

/// <root>Backup/<MAC6>/<MAC6>_<name>.lk3 (or .exe). Nothing, with a reason, when the DVR-supplied
/// name would leave that directory or holds characters a backup disk's file system refuses
/// (path separators, '\', ':', '*', '?', '"', '<', '>', '|', control characters, "." and "..",
/// trailing blanks or dots), or when the MAC6 is not six hexadecimal digits.
std::optional<QString> copyPath(const QString &root, const QString &mac6, const QString &dvrName, bool selfPlaying,
                                QString *error = nullptr);

/// An open local file: a descriptor (owned by whoever holds it next), or the system's error.
struct Opened
{
    int fd = -1;
    int error = 0;          ///< errno of the failing step
    bool extendFailed = false; ///< opened, but could not be pre-sized (the disk is full)
};

/// Every byte of an existing file stays (a plain reopening).
inline constexpr std::int64_t KeepAll = INT64_MAX;

/// Creates the directories, opens (creating) the file for reading and writing, cuts an existing
/// file to its first `keep` bytes (0 for a new copy, the resume offset for a resumed one: nothing
/// of an older file may survive behind the bytes this copy writes), and, when it is then shorter
/// than `needed`, reserves its full size at once so that a full disk fails here and not in the
/// middle of the copy.
Opened open(const QString &path, std::int64_t needed, std::int64_t keep = KeepAll);

/// Writes the playback program at offset 0; false on a short or failed write.
bool writeHead(int fd, const QByteArray &playerImage);

/// The head length recorded at offset 28 of an existing self-playing copy; nothing when the file
/// cannot be read or the value cannot be a head of this file.
std::optional<std::uint32_t> headSizeOf(const QString &path);

} // namespace localfile

} // namespace kestrel::backup
