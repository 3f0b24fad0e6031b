#include "logs/ProgramLogEntry.h"

#include <array>

namespace kestrel::logs {

namespace {

QChar letter(const char *alphabet, int value)
{
    // alphabet[v] is the letter of value v; '_' where a value has none.
    const int size = static_cast<int>(qstrlen(alphabet));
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

namespace logtype {
QString programStart() { return MakeLogType(0, 3, 0, 1, 0, 0, 0, 0); }
QString programExit() { return MakeLogType(0, 3, 0, 2, 0, 0, 0, 0); }
QString configuration() { return MakeLogType(3, 3, 0, 0, 0, 0, 1, 0); }
QString copyDeleted() { return MakeLogType(3, 1, 0, 0, 2, 0, 0, 0); }
QString logImport() { return MakeLogType(3, 1, 0, 0, 3, 0, 0, 0); }
} // namespace logtype

} // namespace kestrel::logs
