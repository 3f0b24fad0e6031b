#pragma once

#include <string>

namespace kestrel::update {

/// How the installed program may be updated. Plain C++ without Qt: the update program uses it.
enum class InstallKind {
    Portable, ///< the program's directory holds a file named `portable`
    UserPrefix, ///< the program's directory belongs to the (non-root) user running it
    PackageManaged, ///< anything else: the package manager owns the program and updates it
};

/// The kind of the install whose program lies in `programDir` (the executable's directory).
InstallKind installKind(const std::string &programDir);

/// True for the kinds the update program replaces in place.
inline bool isReplaceable(InstallKind kind)
{
    return kind != InstallKind::PackageManaged;
}

/// The file name of the main program, both installed and downloaded.
inline constexpr const char *ProgramFileName = "kestrelpro2";
/// The only argument the update program accepts.
inline constexpr const char *UpdateArgument = "*KESTREL UPDATE*";

/// Takes a shared lock on the running program's own executable for the rest of the process, so
/// that the update program waits for it to end before it replaces the file (and before it starts
/// the new one, which would otherwise meet the still-running instance). Returns false when the
/// lock cannot be taken; the program runs on regardless.
bool holdProgramLock();

} // namespace kestrel::update
