// kestrel-jet-reader: parses the Jet 4 file on its standard input with libmdb and writes its
// tables to its standard output for the program that started it. A separate process so that a
// damaged or hostile file that crashes libmdb, or makes it loop or grow, ends only this process.
#include "jet/JetReaderChild.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: kestrel-jet-reader < FILE.MDB > STREAM\n"
                    "  Reads every user table of a Jet 4 (Access 2000-2003) database given as a file on\n"
                    "  standard input and writes their rows to standard output in the form kestrelpro2\n"
                    "  reads. kestrelpro2 starts it for its imports, with time and memory limits.\n"
                    "Exit status: 0 done, 2 usage (standard input is not a file), 3 not readable as a\n"
                    "Jet 4 database, 4 output failed.\n");
        return 0;
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: kestrel-jet-reader < FILE.MDB > STREAM\n");
        return 2;
    }
    const int code = kestrel::jet::runJetReader(STDIN_FILENO, STDOUT_FILENO);
    if (code == kestrel::jet::ReaderUsage)
        std::fprintf(stderr, "kestrel-jet-reader: standard input is not a Jet file\n");
    std::fflush(stderr);
    // Ends here without running exit handlers: libmdb's state is not worth tearing down.
    _exit(code);
}
