#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace kestrel::sim {

/// One recording on a simulated DVR's disk, as the file list reports it.
struct SimFile
{
    /// Kind byte of the file record.
    enum Kind : quint8 { Manual = 0, Event = 1, Recording = 2 };

    QString name;              ///< 15 characters; the DVR's identifier of the file
    QDateTime hour;            ///< date and hour; minutes and seconds below are within it
    quint8 beginMinute = 0;
    quint8 beginSecond = 0;
    quint8 endMinute = 59;
    quint8 endSecond = 59;
    Kind kind = Manual;
    quint16 cameraMask = 0;    ///< cameras recorded in the file
    quint16 eventMask = 0;     ///< cameras with event recording
    qint64 targetSize = 0;     ///< size asked of the recording generator for the finished file
    qint64 size = 0;           ///< bytes the DVR serves for this file now (set by the file list)
    qint64 finalSize = 0;      ///< size once recording has finished (equal to size unless kind is Recording)
    int finalLastSecond = -1;  ///< second of the hour of the last frame once finished (-1: from endMinute/endSecond)
    bool finishedIsEvent = false; ///< kind after a recording in progress finishes: event, else manual
};

} // namespace kestrel::sim
