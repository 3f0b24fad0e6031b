#pragma once

#include "update/InstallLocation.h"

#include <QString>

namespace kestrel::update {

/// Hands a verified download over to the update program `kestrel-update`, which is installed
/// beside the main program. The caller ends the main program right after: the update program
/// waits for it to end, replaces it and starts the new one.
class UpdateHandOver
{
public:
    /// `programDir` is the directory of the running main program (the executable's directory),
    /// `dataDir` the program directory with its Update directory.
    UpdateHandOver(QString programDir, QString dataDir);

    /// "<program directory>/kestrel-update".
    QString updaterPath() const;
    /// "<data directory>/Update".
    QString updateDir() const;
    /// Whether this install is replaced in place; a package-managed one is updated by its package.
    InstallKind installKind() const;

    /// Starts the update program with the single argument "*KESTREL UPDATE*" in the Update
    /// directory. False (and `error` set) when it cannot be started; nothing has changed then.
    bool start(QString *error = nullptr) const;

private:
    QString m_programDir;
    QString m_dataDir;
};

} // namespace kestrel::update
