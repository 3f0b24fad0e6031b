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

/// The values of the type code's positions, by name (the log viewer filters on their letters).
enum class LogSeverity { Normal = 0, Warning = 1, Error = 2, Critical = 3 };
enum class LogOrigin { None = 0, Local = 1, Remote = 2, Program = 3 }; ///< L, R, D: here, a DVR, the program
enum class LogProgram { None = 0, Start = 1, Exit = 2 }; ///< S, X
enum class LogAccess { None = 0, Login = 1, Logout = 2, Lock = 3 }; ///< I, U, K
enum class LogFile { None = 0, Backup = 1, Delete = 2, Open = 3 }; ///< M, B, F
enum class LogDatabase { None = 0, Create = 1, Delete = 2, Update = 3 }; ///< M, B, A

/// A type code spelled out, position by position; positions not named stay "_".
struct LogType
{
    LogSeverity severity = LogSeverity::Normal;
    LogOrigin origin = LogOrigin::None;
    LogProgram program = LogProgram::None;
    LogAccess access = LogAccess::None;
    LogFile file = LogFile::None;
    LogDatabase database = LogDatabase::None;
    bool configuration = false; ///< J

    /// The eight letters (MakeLogType).
    QString code() const;
};

/// Type codes of the program's events, by name.
namespace logtype {
QString programStart();   ///< ND_I____
QString programExit();    ///< ND_U____
QString configuration();  ///< CD____J_
QString copyDeleted();    ///< CL__B___: a backed-up copy deleted (by age, for space, by the operator)
QString logImport();      ///< CL__F___
QString dvrLogin(); ///< NR_I____
QString dvrLogout(bool afterError); ///< NR_U____, or ER_U____ when an error of the DVR's led to it
QString macConflict(); ///< ER_I____: another logged-in DVR has the same MAC6
QString macChanged(); ///< CR_I_A__
QString fileList(); ///< WR__F___: a file list came in
QString fileListCut(); ///< ER__F___: a DVR announced more files than are read from one DVR
QString backupStarted(); ///< NR__M___
QString backupEnded(bool completed); ///< NR__M___, or ER__M___ for a copy that stopped short
QString copyStoppedByDvr(); ///< ER__B___: the DVR ended a copy with an error
QString copyFileError(); ///< EL__M___: a local copy file cannot be made, or is not ours to delete
QString noBackupSpace(); ///< ER__M___: no assigned disk can take a copy
QString recordingIndexFailure(); ///< EL__F___: a backed-up recording's index is damaged (file information)
QString conversionFileError(); ///< EL__F___: a conversion's source or target cannot be opened or sized
} // namespace logtype

} // namespace kestrel::logs
