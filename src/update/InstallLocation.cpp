#include "update/InstallLocation.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::update {

InstallKind installKind(const std::string &programDir)
{
    struct stat st
    {
    };
    if (::stat((programDir + "/portable").c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return InstallKind::Portable;
    const uid_t me = ::geteuid();
    // Root owns every packaged program: a root-owned directory is never taken for a user's own prefix.
    if (me != 0 && ::stat(programDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == me
        && ::access(programDir.c_str(), W_OK) == 0)
        return InstallKind::UserPrefix;
    return InstallKind::PackageManaged;
}

bool holdProgramLock()
{
    // Kept open (and locked) until the process ends; not inherited by the programs it starts.
    const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace kestrel::update
