/*
 * Gets the DVR password from KESTREL_DVR_PASSWORD, or else reads one line from /dev/tty with echo
 * turned off.
 */
#include "directory/admin/Password.h"

#include <QFile>

#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace kestrel::directory {

bool passwordFromEnvironmentOrPrompt(QString *password)
{
    // A set but empty variable still counts, and gives an empty password.
    if (qEnvironmentVariableIsSet("KESTREL_DVR_PASSWORD")) {
        *password = qEnvironmentVariable("KESTREL_DVR_PASSWORD");
        return true;
    }
    // Without a controlling terminal the open fails and no password is read.
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    termios old{};
    const bool terminal = ::tcgetattr(fd, &old) == 0;
    if (terminal) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    static const char prompt[] = "DVR password: ";
    [[maybe_unused]] ssize_t w = ::write(fd, prompt, sizeof prompt - 1);
    QByteArray line;
    char c = 0;
    // Reads byte by byte up to a newline or end of input; the newline is left out.
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    if (terminal)
        ::tcsetattr(fd, TCSAFLUSH, &old);
    // Echo was off, so the Enter key left the cursor on the prompt line.
    w = ::write(fd, "\n", 1);
    ::close(fd);
    *password = QString::fromLocal8Bit(line);
    line.fill('\0');
    // When /dev/tty is not a terminal, the line is still read and stored, but the result is false.
    return terminal;
}

} // namespace kestrel::directory
