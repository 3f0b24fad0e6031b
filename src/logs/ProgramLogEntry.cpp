/*
 * Builds the eight-letter type codes stored with program-log entries, and names the code of each
 * event the program logs. Each position's number is looked up in a short alphabet of its own, with
 * '_' for any number outside it. LogType casts its enum fields to those numbers, and each logtype
 * function fills a LogType with designated initialisers and asks for its code.
 */
#include "logs/ProgramLogEntry.h"

#include <array>

namespace kestrel::logs {

namespace {

QChar letter(const char *alphabet, int value)
{
    // alphabet[v] is the letter of value v; '_' where a value has none.
    const int size = static_cast<int>(qstrlen(alphabet));
    // Negative values and values past the alphabet fall back to '_', so an out-of-range value
    // never indexes beyond the string.
    if (value < 0 || value >= size)
        return u'_';
    return QLatin1Char(alphabet[value]);
}

} // namespace

QString MakeLogType(int severity, int origin, int program, int access, int file, int database, int configuration,
                    int spare)
{
    QString code;
    code.reserve(8);
    // Severity has no '_': 0 is 'N'. Example: severity 2, origin 1, file 3 and zeros elsewhere
    // give 'E', 'L', '_', '_', 'F', '_', '_', '_', that is EL__F___.
    code += letter("NWEC", severity);
    code += letter("_LRD", origin);
    code += letter("_SX", program);
    code += letter("_IUK", access);
    code += letter("_MBF", file);
    code += letter("_MBA", database);
    code += letter("_J", configuration);
    code += letter("_QZ", spare);
    return code;
}

QString LogType::code() const
{
    // The spare position is always 0, so every LogType code ends in '_'; configuration true
    // becomes 1, which gives 'J'.
    return MakeLogType(
        int(severity), int(origin), int(program), int(access), int(file), int(database), configuration ? 1 : 0, 0);
}

namespace logtype {

using S = LogSeverity;
using O = LogOrigin;

QString programStart()
{
    // Fields not named keep their defaults, severity Normal and the rest None, so they read 'N'
    // for severity and '_' everywhere else.
    return LogType { .origin = O::Program, .access = LogAccess::Login }.code();
}
QString programExit()
{
    return LogType { .origin = O::Program, .access = LogAccess::Logout }.code();
}
QString configuration()
{
    return LogType { .severity = S::Critical, .origin = O::Program, .configuration = true }.code();
}
QString copyDeleted()
{
    return LogType { .severity = S::Critical, .origin = O::Local, .file = LogFile::Delete }.code();
}
QString logImport()
{
    return LogType { .severity = S::Critical, .origin = O::Local, .file = LogFile::Open }.code();
}
QString dvrLogin()
{
    return LogType { .origin = O::Remote, .access = LogAccess::Login }.code();
}
QString dvrLogout(bool afterError)
{
    return LogType { .severity = afterError ? S::Error : S::Normal, .origin = O::Remote, .access = LogAccess::Logout }
        .code();
}
QString macConflict()
{
    return LogType { .severity = S::Error, .origin = O::Remote, .access = LogAccess::Login }.code();
}
QString macChanged()
{
    return LogType {
        .severity = S::Critical, .origin = O::Remote, .access = LogAccess::Login, .database = LogDatabase::Update
    }
        .code();
}
QString fileList()
{
    return LogType { .severity = S::Warning, .origin = O::Remote, .file = LogFile::Open }.code();
}

QString fileListCut()
{
    return LogType { .severity = S::Error, .origin = O::Remote, .file = LogFile::Open }.code();
}
QString backupStarted()
{
    return LogType { .origin = O::Remote, .file = LogFile::Backup }.code();
}
QString backupEnded(bool completed)
{
    return LogType { .severity = completed ? S::Normal : S::Error, .origin = O::Remote, .file = LogFile::Backup }
        .code();
}
QString copyStoppedByDvr()
{
    return LogType { .severity = S::Error, .origin = O::Remote, .file = LogFile::Delete }.code();
}
QString copyFileError()
{
    return LogType { .severity = S::Error, .origin = O::Local, .file = LogFile::Backup }.code();
}
QString noBackupSpace()
{
    return LogType { .severity = S::Error, .origin = O::Remote, .file = LogFile::Backup }.code();
}
QString recordingIndexFailure()
{
    // Gives the same code as conversionFileError, so the type alone cannot tell these two events
    // apart.
    return LogType { .severity = S::Error, .origin = O::Local, .file = LogFile::Open }.code();
}
QString conversionFileError()
{
    return LogType { .severity = S::Error, .origin = O::Local, .file = LogFile::Open }.code();
}

} // namespace logtype

} // namespace kestrel::logs
