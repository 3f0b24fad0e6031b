/*
 * Builds the update program's path and the Update directory from the two directories, and starts
 * the update program detached after checking that a downloaded program and an executable update
 * program are both there.
 */
#include "update/UpdateHandOver.h"

#include <QFileInfo>
#include <QProcess>

namespace kestrel::update {

namespace {
QString withoutSlash(QString path)
{
    // Trailing slashes go but a lone "/" stays, so "/opt/kestrel/" becomes "/opt/kestrel".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}
} // namespace

UpdateHandOver::UpdateHandOver(QString programDir, QString dataDir)
    : m_programDir(withoutSlash(std::move(programDir)))
    , m_dataDir(withoutSlash(std::move(dataDir)))
{
}

QString UpdateHandOver::updaterPath() const
{
    return m_programDir + QStringLiteral("/kestrel-update");
}

QString UpdateHandOver::updateDir() const
{
    return m_dataDir + QStringLiteral("/Update");
}

InstallKind UpdateHandOver::installKind() const
{
    return update::installKind(m_programDir.toStdString());
}

bool UpdateHandOver::start(QString *error) const
{
    auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!QFileInfo(updateDir() + u'/' + QString::fromLatin1(ProgramFileName)).isFile())
        return failed(QStringLiteral("there is no downloaded program in %1").arg(updateDir()));
    if (!QFileInfo(updaterPath()).isExecutable())
        return failed(QStringLiteral("the update program %1 is missing").arg(updaterPath()));
    // A detached process keeps running after the main program ends; its working directory is the
    // Update directory.
    if (!QProcess::startDetached(updaterPath(), { QString::fromLatin1(UpdateArgument) }, updateDir()))
        return failed(QStringLiteral("the update program %1 could not be started").arg(updaterPath()));
    return true;
}

} // namespace kestrel::update
