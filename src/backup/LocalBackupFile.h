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
    QString reason; ///< what was refused, when more can be said than the error code
};

/// Every byte of an existing file stays (a plain reopening).
inline constexpr std::int64_t KeepAll = INT64_MAX;

/// Creates the directories between the backup disk's `root` and `path` (a file below it, e.g.
/// <root>Backup/<MAC6>/<file>), opens (creating) the file for reading and writing, cuts an
/// existing file to its first `keep` bytes (0 for a new copy, the resume offset for a resumed
/// one: nothing of an older file may survive behind the bytes this copy writes), and, when it is
/// then shorter than `needed`, reserves its full size at once so that a full disk fails here and
/// not in the middle of the copy.
///
/// Every step below the root is taken relative to the directory before it (openat, mkdirat)
/// and never follows a symbolic link: a link planted on the disk as the file or as one of its
/// directories (Backup/<MAC6> -> /elsewhere) fails the open with ELOOP and a reason, and nothing
/// outside is created, cut or written. Only a regular file is opened. The root itself is the
/// operator's choice and is taken as it is.
Opened open(const QString &root, const QString &path, std::int64_t needed, std::int64_t keep = KeepAll);

/// How a deletion of a file on a backup disk ended.
struct Removed
{
    enum class Outcome { Removed, Missing, Refused, Failed };
    Outcome outcome = Outcome::Failed;
    int error = 0; ///< errno of the failing step (Refused, Failed)
    QString reason; ///< what was refused and why (Refused, Failed)

    bool removed() const { return outcome == Outcome::Removed; }
};

/// Deletes `path`, a file below the backup disk's `root`, walking from the root as open() does:
/// a symbolic link as the file or as a directory on the way is refused (Refused, ELOOP) and
/// what it points to is untouched; so is anything that is not a regular file. Missing: the file
/// (or a directory on its way) does not exist.
Removed remove(const QString &root, const QString &path);

/// The root of the backup disk a copy lies on, from the copy's path: everything before its
/// "Backup/<directory>/<file>" (empty when the path does not end so).
QString rootOfCopy(const QString &path);

/// Writes the playback program at offset 0; false on a short or failed write.
bool writeHead(int fd, const QByteArray &playerImage);

/// The head length recorded at offset 28 of an existing self-playing copy; nothing when the file
/// cannot be read or the value cannot be a head of this file.
std::optional<std::uint32_t> headSizeOf(const QString &path);

} // namespace localfile

} // namespace kestrel::backup
