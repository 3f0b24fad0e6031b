#include "jet/JetError.h"

namespace kestrel::jet {

QString errorText(JetError error)
{
    switch (error) {
    case JetError::None:
        return {};
    case JetError::Unreadable:
        return QStringLiteral("the file cannot be read");
    case JetError::NotJet:
        return QStringLiteral("the file is not a Jet 4 (Access 2000-2003) database");
    case JetError::Encoded:
        return QStringLiteral("the database is encoded, which the import does not read");
    case JetError::Damaged:
        return QStringLiteral("the database is damaged or cut short");
    case JetError::WrongPassword:
        return QStringLiteral("the database has another password");
    case JetError::NoTable:
        return QStringLiteral("the table cannot be read");
    case JetError::Layout:
        return QStringLiteral("the table does not have the expected columns");
    case JetError::NoReader:
        return QStringLiteral("the Jet file reader (kestrel-jet-reader) cannot be started");
    }
    return {};
}

} // namespace kestrel::jet
