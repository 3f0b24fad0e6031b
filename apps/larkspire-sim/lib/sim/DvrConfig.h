#pragma once

#include "sim/Faults.h"

#include "files/FramePictures.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <chrono>
#include <memory>

namespace kestrel::sim {

/// The two DVR generations: the older one speaks big-endian with years from 1970, the newer one
/// little-endian with years from 1900 and larger information and status blocks.
enum class Generation { BigEndian, LittleEndian };

/// Everything that makes one simulated DVR what it is. Values are the DVR's own; the defaults give
/// a plausible big-endian 16-channel recorder. Whatever is not configured here is derived from `seed`,
/// so two DVRs with the same configuration serve the same bytes.
struct DvrConfig
{
    quint64 seed = 1;
    Generation generation = Generation::BigEndian;

    // Identity, as the login reply reports it
    QByteArray loginId = "admin";        ///< at most 8 characters
    QByteArray password = "1234";        ///< at most 8 characters
    int maxUsers = 0;                    ///< > 0: a login beyond this many sessions ends with "too many users"
    std::array<quint8, 3> mac{0x0A, 0x1B, 0x2C}; ///< last three bytes; the vendor prefix is fixed
    quint16 modelCode = 0x0504;          ///< high byte model index (3..14), bits 2-3 model variant
    quint8 firmware = 0x21;              ///< high nibble major, low nibble minor
    quint8 patch = 3;
    quint8 systemId = 1;
    bool ntsc = false;
    quint16 capabilities = 0x0044;       ///< 0x0004 logs, 0x0040 information and status
    QByteArray title = "LARKSPIRE";      ///< at most 15 characters
    int channels = 16;                   ///< 4, 8 or 16

    // Recordings
    int fileCount = 48;                  ///< files on the disk, oldest first, one hour each at most
    QDateTime firstRecording = QDateTime(QDate(2006, 7, 14), QTime(8, 0)); ///< hour of the oldest file
    int recordingNow = 1;                ///< how many of the newest files are still being recorded (kind 2)
    qint64 minFileSize = 256 * 1024;     ///< generated sizes lie in [min, max]
    qint64 maxFileSize = 8 * 1024 * 1024;
    /// Non-null: video frames carry these pictures (larkspire-sim --pictures); null: random bytes.
    std::shared_ptr<const files::FramePictures> pictures;

    // Life: a DVR that keeps recording (0 = only on command)
    std::chrono::milliseconds rolloverInterval{0}; ///< recordings in progress finish and a new one starts
    std::chrono::milliseconds eventInterval{0};    ///< one generated event-log entry is written

    // Logs: entries written since the ring was last cleared; more than the ring holds means wrapped
    quint32 systemLogWritten = 3000;     ///< ring of 16,384
    quint32 eventLogWritten = 40000;     ///< ring of 524,288
    QDateTime firstLogEntry = QDateTime(QDate(2006, 1, 2), QTime(9, 0));

    Faults faults;                       ///< initial faults
};

} // namespace kestrel::sim
