#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace kestrel::logs {

/// One event for the program log. Fields an event does not use stay empty. The time stamp and
/// tick count are only used for entries that wait in a pending list; immediate entries take the
/// time at which they are written.
struct ProgramLogEntry
{
    QString type;        ///< LOG_TYPE, built by MakeLogType
    QString dvrName;     ///< LOG_DVR
    QString dvrAddress;  ///< LOG_IP
    QString dvrMac;      ///< LOG_MAC
    QString description; ///< LOG_DESC
    QString remark;      ///< LOG_REMARK
    QDateTime stamp;     ///< pending entries: when the entry was queued
    std::uint32_t tick = 0;
};

/// The eight-letter type code of a program-log entry: severity, origin, program, access, file,
/// database, configuration and spare, each a small number; values without a letter give "_".
/// Example: a normal DVR login (0, 2, 0, 1, 0, 0, 0, 0) reads "NR_I____".
QString MakeLogType(int severity, int origin, int program, int access, int file, int database, int configuration,
                    int spare);

/// Type codes of the program's events, by name.
namespace logtype {
QString programStart();   ///< ND_I____
QString programExit();    ///< ND_U____
QString configuration();  ///< CD____J_
QString copyDeleted();    ///< CL__B___: a backed-up copy deleted (by age, for space, by the operator)
QString logImport();      ///< CL__F___
} // namespace logtype

} // namespace kestrel::logs
