#pragma once

// What the window benches share: running the `kestrelpro2` program of the build for its commands
// (KESTRELPRO2_PATH, set by the bench's target) and the machine's load for the printed table.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTextStream>

namespace kestrel::bench {

/// Runs `kestrelpro2 --data-dir DIR ARGS...` with the DVR password the benches use; false (and the
/// program's error output on stderr) when it fails. `out` receives its standard output.
inline bool runProgram(const QString &dataDir, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTREL_DVR_PASSWORD"), QStringLiteral("1234"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KESTRELPRO2_PATH), QStringList { QStringLiteral("--data-dir"), dataDir } + args);
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        QTextStream(stderr) << "kestrelpro2 " << args.join(u' ') << " failed: " << p.readAllStandardError() << Qt::endl;
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

/// The load average of the last 1, 5 and 15 minutes, as /proc/loadavg gives it.
inline QString loadText()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(u' ', 0, 2) : QStringLiteral("?");
}

} // namespace kestrel::bench
