#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>

namespace kestrel::backup {

/// One recording in a session's DVR file list, or a backed-up one of its catalogue (as handed to
/// the views). Owned by the session on the engine thread; a running copy's worker changes only
/// `state` and `percent` of its own copy, through the session.
struct BackupFileEntry
{
    enum State : int {
        OnDvr = 1,     ///< on the DVR, not being copied
        Copying = 2,   ///< being copied (memory only)
        Copied = 3,    ///< copied completely
        Stopped = 4,   ///< copy stopped before the end; resumable while its local file exists
        Deleted = 5,   ///< local copy deleted
        Recording = 6, ///< still being recorded on the DVR; never copied
    };

    QString name;          ///< the 15-character DVR file name
    QByteArray nameBytes;  ///< the 16 name bytes exactly as the DVR sent them (DVR list only)
    int index = 0;         ///< position in its list
    QDateTime begin;
    QDateTime end;
    int state = OnDvr;
    std::int64_t size = 0;       ///< bytes on the DVR
    std::int64_t headerSize = 0; ///< player program in front of a self-playing copy
    std::int64_t copied = 0;     ///< DVR bytes already copied
    std::int64_t localSize = 0;  ///< copied + headerSize
    int percent = 0;
    QString localPath;
    bool checked = false;  ///< marked by the operator in the file list
    bool selected = false; ///< chosen by the automatic rules or for resumption
    std::uint32_t masks = 0; ///< DVR list: low 16 bits cameras recorded, high 16 bits cameras with events
};

} // namespace kestrel::backup
