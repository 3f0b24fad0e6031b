/*
 * Chooses the program directory from the first source that names one. at() turns any path into an
 * absolute, cleaned path ending in '/', so file() can append a bare name. resolve() only builds
 * the path; ensureExists() is the only step that creates anything on disk.
 */
#include "core/ProgramDirectory.h"

#include "core/PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kestrel::core {

namespace {

QString withSlash(QString dir)
{
    // Example: "data/../x" run from /home/u becomes "/home/u/data/../x", cleaned to "/home/u/x",
    // then "/home/u/x/"; "/" already ends with '/' and stays as it is.
    dir = QDir::cleanPath(QDir(dir).absolutePath());
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

} // namespace

ProgramDirectory::ProgramDirectory(QString path)
    : m_path(std::move(path))
{
}

ProgramDirectory ProgramDirectory::at(const QString &dir)
{
    return ProgramDirectory(withSlash(dir));
}

ProgramDirectory ProgramDirectory::resolve(const QString &explicitDir)
{
    if (!explicitDir.isEmpty())
        return at(explicitDir);
    const QString home = qEnvironmentVariable("KESTREL_HOME");
    if (!home.isEmpty())
        return at(home);
    if (QCoreApplication::instance()) {
        const QString exeDir = QCoreApplication::applicationDirPath();
        // Only whether a file named portable exists is checked; its contents are never read.
        if (QFileInfo::exists(exeDir + QStringLiteral("/portable")))
            return at(exeDir);
    }
    QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (xdg.isEmpty())
        xdg = QDir::homePath() + QStringLiteral("/.local/share");
    return at(xdg + QStringLiteral("/KestrelPRO2"));
}

bool ProgramDirectory::ensureExists(QString *error) const
{
    // Made 0700 whatever the file-creation mask (PrivateFiles).
    if (!PrivateFiles::makeDirectory(m_path)) {
        if (error)
            *error = QStringLiteral("cannot create the program directory %1").arg(m_path);
        return false;
    }
    const QFileInfo info(m_path);
    // makeDirectory returns true for any existing directory, so a directory this user cannot write
    // is caught only here.
    if (!info.isDir() || !info.isWritable()) {
        if (error)
            *error = QStringLiteral("the program directory %1 is not a writable directory").arg(m_path);
        return false;
    }
    return true;
}

} // namespace kestrel::core
