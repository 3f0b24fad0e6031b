/*
 * Checks that copyShippedLanguages copies each .ini language file from the shipped folder into the
 * program folder only when no file of that name, compared without letter case, is there yet. It
 * also checks that it returns the names it copied, makes the copies owner read-write, leaves other
 * files behind, and copies nothing on a second call, with both folders the same, or with a missing
 * shipped folder.
 */
#include "lang/ShippedLanguages.h"

#include "support/Sandbox.h"

#include <QDir>
#include <QFile>

namespace kestrel::lang {
namespace {

class ShippedLanguagesTest : public test::Sandbox
{
protected:
    void write(const QString &file, const QByteArray &text)
    {
        // The sandbox folders do not exist yet, so the parent directories are created before
        // writing.
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QByteArray read(const QString &file) const
    {
        QFile f(file);
        // A missing file reads as a marker that matches no expected content, so an absent file
        // cannot pass as an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

TEST_F(ShippedLanguagesTest, MissingTranslationsAreCopiedOnesThereAreKept)
{
    const QString shipped = path("bin/Language");
    const QString program = path("data/Language");
    write(shipped + QStringLiteral("/Deutsch.ini"), "[StringTable]\n20098=Sprache\n");
    write(shipped + QStringLiteral("/Svenska.ini"), "[StringTable]\n20098=Språk\n");
    write(shipped + QStringLiteral("/readme.txt"), "not a language");
    // This name differs from the shipped Svenska.ini only in letter case; the test expects it to
    // be kept and no second copy to be made.
    write(program + QStringLiteral("/SVENSKA.INI"), "edited by the operator");
    QDir().mkpath(program);

    EXPECT_EQ(copyShippedLanguages(shipped, program), QStringList { QStringLiteral("Deutsch.ini") });
    EXPECT_EQ(read(program + QStringLiteral("/Deutsch.ini")), QByteArray("[StringTable]\n20098=Sprache\n"));
    // Private like everything in the program directory, whatever the installed file's mode.
    EXPECT_EQ(QFile::permissions(program + QStringLiteral("/Deutsch.ini")),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_EQ(read(program + QStringLiteral("/SVENSKA.INI")), QByteArray("edited by the operator"));
    EXPECT_FALSE(QFile::exists(program + QStringLiteral("/readme.txt")));
    EXPECT_FALSE(QFile::exists(program + QStringLiteral("/Svenska.ini")));
    // A second start copies nothing; a portable installation (the same folder) and a missing
    // folder neither.
    EXPECT_TRUE(copyShippedLanguages(shipped, program).isEmpty());
    EXPECT_TRUE(copyShippedLanguages(shipped, shipped).isEmpty());
    EXPECT_TRUE(copyShippedLanguages(path("nowhere"), program).isEmpty());
}

} // namespace
} // namespace kestrel::lang
