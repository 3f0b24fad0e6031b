/*
 * Turns the program's arguments into a CommandLine value and supplies the help text. parse skips
 * the program name and reads options until the first word that does not start with '-'. That word
 * becomes the command, and every later argument is handed to the command unread. An error stops
 * parsing at once and is returned in the value, together with whatever was parsed before it.
 */
#include "app/CommandLine.h"

namespace kestrel::app {

CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine cl;
    // Starts at 1 because element 0 is the program name.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--headless")) {
            cl.headless = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            cl.help = true;
        } else if (a == QLatin1String("--version")) {
            cl.version = true;
        } else if (a == QLatin1String("--data-dir")) {
            // --data-dir as the last argument has no value and is an error.
            if (i + 1 >= arguments.size()) {
                cl.error = QStringLiteral("--data-dir needs a directory");
                return cl;
            }
            // The next argument is taken as the directory even when it starts with '-'.
            cl.dataDir = arguments.at(++i);
        } else if (a.startsWith(QLatin1String("--data-dir="))) {
            // 11 is the length of "--data-dir=", so "--data-dir=/srv/rec" gives "/srv/rec".
            cl.dataDir = a.mid(11);
        } else if (a.startsWith(u'-')) {
            cl.error = QStringLiteral("unknown option %1").arg(a);
            return cl;
        } else {
            cl.command = a;
            cl.commandArgs = arguments.mid(i + 1);
            // Options after the command, such as --json, belong to the command and are not parsed
            // here.
            break;
        }
    }
    // "--data-dir=" with nothing after it leaves dataDir empty inside the loop, so it is caught
    // here. If a later --data-dir gave a value, dataDir is non-empty and no error is set.
    if (cl.dataDir.isEmpty() && arguments.contains(QStringLiteral("--data-dir=")))
        cl.error = QStringLiteral("--data-dir needs a directory");
    return cl;
}

// Returns the fixed help text: the options first, then each command with its arguments.
QString CommandLine::usage()
{
    return QStringLiteral(
        "Usage: kestrelpro2 [--data-dir DIR] [--headless]\n"
        "       kestrelpro2 [--data-dir DIR] COMMAND [ARGS...]\n"
        "\n"
        "Backs up the recordings and logs of Larkspire DVRs.\n"
        "\n"
        "Options:\n"
        "  --data-dir DIR  program directory (databases, language files, updates); default:\n"
        "                  $KESTREL_HOME, the program's own directory when it holds a file\n"
        "                  named 'portable', else $XDG_DATA_HOME/KestrelPRO2\n"
        "  --headless      run without a window: every DVR, its automatic backups and log\n"
        "                  backups; one line per program-log entry; stops on Ctrl+C or SIGTERM\n"
        "  --version       print the version and exit\n"
        "  --help          print this text and exit\n"
        "\n"
        "Commands:\n"
        "  recording info FILE [--json]        file information of a recording\n"
        "  recording convert FILE [-o TARGET]  .lk3 <-> self-playing .exe\n"
        "  dvr list | add | edit | remove      the DVR directory (password from KESTREL_DVR_PASSWORD\n"
        "                                      or a prompt, never the command line)\n"
        "  dvr import-csv FILE | export-csv FILE   many DVRs at once from or to a comma-separated file\n"
        "  group list | rename OLD NEW         DVR groups\n"
        "  disk list | add PATH | remove LETTER | assign LETTER DVR... | unassign LETTER DVR...\n"
        "                                      backup disks and their DVRs\n"
        "  files DVR                           the DVR's catalogue of backed-up recordings\n"
        "  log backup DVR system|event         back up one of a DVR's logs now\n"
        "  log show [DVR system|event] [--from DATE] [--to DATE] [--level L,..] [--type T,..] [--json|--csv]\n"
        "                                      the program log (no DVR) or a DVR's log, filtered, in time order\n"
        "  log export [DVR system|event] [filters] -o FILE.htm\n"
        "                                      the same rows as an HTML page\n"
        "  import dvrs marrow|old FILE         append the DVRs of a Marrow or old KestrelPRO DVR database\n"
        "  import log DVR marrow|old FILE      replace a DVR's log database with a Marrow or old\n"
        "                                      KestrelPRO log database (not while KestrelPRO2 runs)\n"
        "  verify [DVR]                        re-read completed copies against their SHA-256;\n"
        "                                      exit 1 when any is changed, missing or unhashed\n"
        "Run a command without arguments for its own usage.\n");
}

} // namespace kestrel::app
