#pragma once

#include <QString>

#include <sys/types.h>

namespace kestrel::core {

/// The program directory holds the DVR passwords and months of logs: it is the operator's alone.
///
/// Three parts, none enough alone: the programs that write the program directory take the
/// file-creation mask 077 first thing (`restrictCreationMask`), so every file they or their
/// libraries create there is 0600 and every directory 0700, whatever the operator's mask (SQLite
/// gives a database's -wal, -shm and -journal files the mode of the database itself); directories
/// of the program directory are made 0700 explicitly; and a program directory left readable by an
/// earlier version or another tool is tightened at start (`tighten`).
///
/// Files the program writes on backup disks are not private: they keep the operator's mask
/// (`operatorCreationMask`), because a backup disk is handed on and read by other accounts.
class PrivateFiles
{
public:
    /// Sets the process's file-creation mask to 077 and remembers the one it had. Called at the
    /// very start of main(), before any thread exists (the mask is the whole process's).
    static void restrictCreationMask();
    /// The mask the process had before restrictCreationMask() (the current mask when it was
    /// never called).
    static mode_t operatorCreationMask();

    /// The mode a file or directory outside the program directory gets when the program creates
    /// it: `requested` (0644 for a file, 0777 for a directory) without the operator's mask.
    static mode_t sharedMode(mode_t requested) { return requested & ~operatorCreationMask() & 07777; }
    /// Creates `path` and its missing parents as directories of sharedMode(0777) (a backup disk's
    /// "Backup/<MAC6>/"). True when it exists as a directory afterwards.
    static bool makeSharedDirectory(const QString &path);

    /// Creates `path` as a directory of mode 0700 (its missing parents too, each 0700) when it is
    /// missing. True when it exists as a directory afterwards.
    static bool makeDirectory(const QString &path);

    /// What tighten() did.
    struct Tightening
    {
        int directories = 0; ///< directories whose group or other permissions were removed
        int files = 0; ///< files whose group or other permissions were removed
        mode_t previousMode = 0; ///< the top directory's permission bits before
        QString error; ///< why the top directory could not be tightened (empty: it was, or needed not)

        bool changed() const { return directories + files > 0; }
    };

    /// Removes the group and other permissions of `dir` and of every directory and regular file
    /// below it that the user owns (0755 becomes 0700, 0644 becomes 0600; the owner's bits stay,
    /// so a program file stays executable). Symbolic links are never followed, and files of other
    /// users, sockets, pipes and devices are left as they are.
    static Tightening tighten(const QString &dir);
};

} // namespace kestrel::core
