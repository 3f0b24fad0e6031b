#pragma once

#include "gui/files/PlayLauncher.h"

#include <QMetaType>
#include <QString>

namespace kestrel::gui::logs {

/// What "Play" of the event page hands to the playback program: a backed-up recording and where in
/// it to start. The start code is the 32-bit value the player takes: bits 16-31 the channel, bits
/// 0-15 the offset in seconds within the recording's hour (minute × 60 + second).
struct PlaybackStart
{
    QString path; ///< the local copy (an existing file)
    int channel = 0; ///< the camera of a motion event, otherwise 0
    int minute = 0;
    int second = 0;

    quint32 code() const { return filelist::playStartCode(channel, minute, second); }
    bool operator==(const PlaybackStart &) const = default;
};

} // namespace kestrel::gui::logs

Q_DECLARE_METATYPE(kestrel::gui::logs::PlaybackStart)
