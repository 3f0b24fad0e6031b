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
        // A copy takes the installed file's mode: it is made writable for the operator and private
        // like everything in the program directory before it takes its name.
        const QString part = to.filePath(name + QStringLiteral(".part"));
        QFile::remove(part);
        if (QFile::copy(from.filePath(name), part)) {
            QFile(part).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            if (QFile::rename(part, to.filePath(name)))
                copied << name;
            else
                QFile::remove(part);
        }
    }
    return copied;
}

QString shippedLanguageDir()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Language");
}

} // namespace kestrel::lang
