// A stand-in for the installed main program in the update tests: "--version" prints its version;
// any other start appends "<version> <arguments>" to started.log beside the program and ends.
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("KestrelPRO2 %s\n", FAKE_VERSION);
        return 0;
    }
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return 1;
    exe[n] = '\0';
    std::string log(exe);
    log = log.substr(0, log.rfind('/')) + "/started.log";
    // The replaced program is started under the installed name, so readlink names it.
    std::FILE *f = std::fopen(log.c_str(), "a");
    if (!f)
        return 1;
    std::fprintf(f, "%s", FAKE_VERSION);
    for (int i = 1; i < argc; ++i)
        std::fprintf(f, " %s", argv[i]);
    std::fprintf(f, "\n");
    std::fclose(f);
    return 0;
}
