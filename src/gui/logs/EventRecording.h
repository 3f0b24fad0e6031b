#pragma once

#include "backup/BackupFileEntry.h"
#include "store/Records.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace kestrel::gui::logs {

/// The recording that covers an event of a DVR's event log: a backed-up copy on a backup disk,
/// else a file still on the DVR, else none, with the channel and the offset in its hour that
/// playback starts at.
struct EventRecording
{
    enum class Kind { None, LocalCopy, DvrFile };

    Kind kind = Kind::None;
    QString target; ///< the local copy's path, or the DVR file's name
    bool beingWritten = false; ///< a local copy the session is writing now
    int channel = 0; ///< VALUE of a motion event (0x1401), otherwise 0
    int offset = 0; ///< the event's minute × 60 + second

    /// The list's recording icon: 1 a local copy, 0 a DVR file, -1 none.
    int icon() const { return kind == Kind::LocalCopy ? 1 : kind == Kind::DvrFile ? 0 : -1; }
    /// A local copy that is finished (not being written) can be played.
    bool playable() const { return kind == Kind::LocalCopy && !beingWritten; }
    bool operator==(const EventRecording &) const = default;

    /// What an event selects among `copies` (the session's backed-up entries) and `dvrFiles` (its
    /// DVR file list). A recording covers the event when begin ≤ event time ≤ end, compared as
    /// date and time, so an hour that ends at midnight still covers its last minutes. A copy
    /// counts only when its local file exists (`exists`); it is being written when its entry says
    /// so or its path is among `writing` (the running copies).
    static EventRecording find(const store::DvrLogRow &event, const QVector<backup::BackupFileEntry> &copies,
        const QVector<backup::BackupFileEntry> &dvrFiles, const QStringList &writing,
        const std::function<bool(const QString &)> &exists);

    static constexpr int MotionType = 0x1401;
};

} // namespace kestrel::gui::logs
