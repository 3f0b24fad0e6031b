#pragma once

#include "backup/BackupFileEntry.h"
#include "backup/DvrIdentity.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace kestrel::lang {
class StringTable;
}
namespace kestrel::logs {
class ProgramLog;
}

namespace kestrel::backup {

class BackupSpace;
class FileCatalogue;

/// The local side of a copy start, once the DVR has opened the recording: resume the existing
/// local file or place a new one on a backup disk, open and pre-size it, write the self-playing
/// head, and record the copy in the catalogue. Runs on the engine thread; the result is what the
/// copy worker needs.
class CopyStart
{
public:
    /// The playback program's bytes (the files library's player image provider).
    using PlayerImage = std::function<QByteArray(QString *error)>;

    struct Request
    {
        DvrIdentity dvr;
        QString letters;              ///< DVR_MANAGER
        std::uint32_t backupWord = 0; ///< DVR_BACKUP (bit 30: self-playing copy)
        QString runningPath;          ///< a copy still running elsewhere (never deleted to make room)
    };

    struct Result
    {
        enum Outcome {
            Ready,       ///< fd, path and the rest are set
            NoDisk,      ///< no assigned disk can take the file: the session halts and shows 20116
            FileError,   ///< the file cannot be created or pre-sized (systemError set, logged)
            Refused,     ///< the DVR's file name cannot be a local file name (logged)
            NoPlayer,    ///< a self-playing copy is wanted and no player image is available (logged)
        };
        Outcome outcome = FileError;
        int fd = -1;
        QString path;
        std::int64_t needed = 0;     ///< local size when complete
        std::int64_t headerSize = 0;
        int catalogueIndex = -1;
        int systemError = 0;
        QString reason;
    };

    CopyStart(BackupSpace &space, FileCatalogue &catalogue, const logs::ProgramLog &log,
              const lang::StringTable &texts, PlayerImage playerImage);

    /// Prepares the local file of `entry` (the DVR list's entry, updated in place: path, sizes).
    Result prepare(BackupFileEntry &entry, const Request &request);

private:
    void logFileError(const Request &request, const QString &remark) const;

    BackupSpace &m_space;
    FileCatalogue &m_catalogue;
    const logs::ProgramLog &m_log;
    const lang::StringTable &m_texts;
    PlayerImage m_playerImage;
};

} // namespace kestrel::backup
