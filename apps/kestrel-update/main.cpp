// kestrel-update: finishes an update. Started by the main program in its Update directory with the
// single argument "*KESTREL UPDATE*", it checks the downloaded release again against the release
// key the install trusts, replaces the main program beside it with the downloaded one and starts
// it. Any other command line changes nothing. Always ends with code 0.
#include "update/InstallLocation.h"
#include "update/ProgramReplacement.h"
#include "update/ReleaseKey.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrel;

namespace {

std::string directoryOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

int main(int argc, char **argv)
{
    // Whatever it leaves in the program directory is private, like the main program's files (the
    // new program itself gets the installed program's mode explicitly).
    ::umask(077);
    if (argc != 2 || std::strcmp(argv[1], update::UpdateArgument) != 0)
        return 0;
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer))
        return 0;
    const std::string updateDir = buffer;
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return 0;
    buffer[n] = '\0';
    const std::string programDir = directoryOf(std::string(buffer));

    update::ProgramReplacement replacement;
    replacement.paths = update::ProgramReplacement::Paths::of(updateDir, programDir + '/' + update::ProgramFileName);
    // The key the main program checked the download with: the program directory's settings file
    // names it, or the built-in one.
    replacement.key = update::ReleaseKey::forProgramDirectory(replacement.paths.programDir);
    replacement.run();
    return 0;
}
