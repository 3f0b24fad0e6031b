#include "lang/ShippedLanguages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace kestrel::lang {

QStringList copyShippedLanguages(const QString &shippedDir, const QString &languageDir)
{
    QStringList copied;
    const QDir from(shippedDir);
    const QDir to(languageDir);
    if (!from.exists() || !to.exists()
        || QFileInfo(from.absolutePath()).canonicalFilePath() == QFileInfo(to.absolutePath()).canonicalFilePath())
        return copied;
    QSet<QString> present;
    const auto existing = to.entryList(QDir::Files);
    for (const QString &name : existing)
        present.insert(name.toLower());
    const auto shipped = from.entryList({ QStringLiteral("*.ini") }, QDir::Files | QDir::CaseSensitive, QDir::Name);
    for (const QString &name : shipped) {
        if (present.contains(name.toLower()))
            continue;
        if (QFile::copy(from.filePath(name), to.filePath(name))) {
            // A copy of a read-only installed file stays writable for the operator, and is private
            // like everything in the program directory (a copy takes the installed file's mode).
            QFile(to.filePath(name)).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            copied << name;
        }
    }
    return copied;
}

QString shippedLanguageDir()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Language");
}

} // namespace kestrel::lang
