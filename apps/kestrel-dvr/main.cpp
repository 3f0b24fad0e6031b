// kestrel-dvr: a command-line client for one DVR. Everything but wiring lives in kestrel::dvr.
#include "core/EngineIntervals.h"
#include "core/ProgramDirectory.h"
#include "core/Settings.h"
#include "dvr/DvrTool.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

/// Reads a password from the terminal with echo off; none when there is no terminal.
std::optional<QByteArray> promptPassword()
{
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const char prompt[] = "DVR password: ";
    (void)!::write(fd, prompt, sizeof prompt - 1);
    termios saved {};
    const bool haveTerm = ::tcgetattr(fd, &saved) == 0;
    if (haveTerm) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    QByteArray line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n' && c != '\r' && line.size() < 256)
        line.append(c);
    if (haveTerm)
        ::tcsetattr(fd, TCSAFLUSH, &saved);
    (void)!::write(fd, "\n", 1);
    ::close(fd);
    return line;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    kestrel::dvr::DvrTool::Io io;
    io.out = &out;
    io.err = &err;
    io.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
    io.hasPasswordInEnvironment = qEnvironmentVariableIsSet("KESTREL_DVR_PASSWORD");
    io.passwordFromEnvironment = qgetenv("KESTREL_DVR_PASSWORD");
    io.promptPassword = promptPassword;

    // The dynamic-DNS settings come from the settings file of the program directory, when there is one.
    const auto dir = kestrel::core::ProgramDirectory::resolve(QString());
    const auto settings = kestrel::core::Settings::load(dir);

    kestrel::dvr::DvrTool tool(io, settings, kestrel::core::EngineIntervals {});
    QStringList args = app.arguments();
    args.removeFirst();
    const int rc = tool.run(args);
    out.flush();
    err.flush();
    return rc;
}
