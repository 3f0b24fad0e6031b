/*
 * Finds the recording that covers a log event, trying local copies first and then DVR files. Both
 * are compared by wall-clock seconds, so time zones play no part. The result names the kind and
 * target of the first covering entry, or carries only the channel and offset when nothing covers
 * the event.
 */
#include "gui/logs/EventRecording.h"

namespace kestrel::gui::logs {

namespace {

/// Seconds of a wall-clock reading, whatever zone its value carries: the DVR's file times, the
/// catalogue's and the log's are all readings of the DVR's clock.
qint64 civil(const QDate &date, const QTime &time)
{
    // Julian day times 86400 plus the seconds since midnight, with milliseconds dropped. Example:
    // 00:01:30 adds 90.
    return date.toJulianDay() * 86400 + time.msecsSinceStartOfDay() / 1000;
}

qint64 civil(const QDateTime &t)
{
    return civil(t.date(), t.time());
}

bool covers(const backup::BackupFileEntry &e, qint64 at)
{
    // Both ends are inclusive, and an entry with an invalid begin or end never covers anything.
    return e.begin.isValid() && e.end.isValid() && civil(e.begin) <= at && at <= civil(e.end);
}

} // namespace

EventRecording EventRecording::find(const store::DvrLogRow &event, const QVector<backup::BackupFileEntry> &copies,
    const QVector<backup::BackupFileEntry> &dvrFiles, const QStringList &writing,
    const std::function<bool(const QString &)> &exists)
{
    EventRecording r;
    // The channel is taken from the event's value only for motion events; any other type gives 0.
    r.channel = event.type == MotionType ? event.value : 0;
    // Seconds into the hour of the event. Example: 14:07:05 gives 425.
    r.offset = event.time.minute() * 60 + event.time.second();
    const qint64 at = civil(event.date, event.time);
    for (const backup::BackupFileEntry &e : copies) {
        // A copy qualifies only with a non-empty path that exists; the first match in list order
        // wins.
        if (!e.localPath.isEmpty() && covers(e, at) && exists(e.localPath)) {
            r.kind = Kind::LocalCopy;
            r.target = e.localPath;
            // Marked as being written when the entry is still copying or its path is in the
            // writing list.
            r.beingWritten = e.state == backup::BackupFileEntry::Copying || writing.contains(e.localPath);
            return r;
        }
    }
    for (const backup::BackupFileEntry &e : dvrFiles) {
        if (covers(e, at)) {
            r.kind = Kind::DvrFile;
            r.target = e.name;
            return r;
        }
    }
    return r;
}

} // namespace kestrel::gui::logs
