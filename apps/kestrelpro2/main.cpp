// kestrelpro2: parses the command line and hands over to the application library.
#include "WindowRun.h"
#include "app/CommandLine.h"
#include "app/Commands.h"
#include "app/HeadlessRun.h"
#include "app/Version.h"
#include "core/PrivateFiles.h"
#include "update/InstallLocation.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <sys/resource.h>

using namespace kestrel;

int main(int argc, char **argv)
{
    // Before any thread or file: everything made in the program directory is the operator's alone.
    core::PrivateFiles::restrictCreationMask();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const app::CommandLine cl = app::CommandLine::parse(arguments);
    // The window needs a QApplication; everything else runs without one (no display needed).
    const bool window = cl.error.isEmpty() && !cl.help && !cl.version && cl.command.isEmpty() && !cl.headless;
    std::unique_ptr<QCoreApplication> qapp;
    if (window)
        qapp = std::make_unique<QApplication>(argc, argv);
    else
        qapp = std::make_unique<QCoreApplication>(argc, argv);
    // A fleet of DVRs needs a socket each and the files of their log databases: more descriptors
    // than the usual soft limit of 1,024. Take what the hard limit allows.
    if (rlimit files {}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    QCoreApplication::setApplicationName(QStringLiteral("KestrelPRO2"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quorint"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    if (!cl.error.isEmpty()) {
        err << "kestrelpro2: " << cl.error << "\n\n" << app::CommandLine::usage();
        return 2;
    }
    if (cl.help) {
        out << app::CommandLine::usage();
        return 0;
    }
    if (cl.version) {
        out << "KestrelPRO2 " << app::Version::displayText() << Qt::endl;
        return 0;
    }
    if (!cl.command.isEmpty())
        return app::runCommand(cl, out, err);
    // Held while the program runs: the update program waits for it before replacing this file.
    update::holdProgramLock();
    if (window)
        return runWindow(cl, err);
    return app::runHeadless(cl, out, err);
}
