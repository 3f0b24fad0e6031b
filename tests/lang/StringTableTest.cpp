/*
 * Tests StringTable: built-in English texts looked up by numeric id, and overridden per id by an
 * INI language file whose StringTable section is read as UTF-8 or UTF-16. It also tests
 * modelNameId, which maps a system id and a variant to a text id. The language file's other
 * sections stay reachable through languageFile().
 */
#include "lang/LanguageFile.h"
#include "lang/StringTable.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrel::lang {
namespace {

// Each test gets its own temporary directory, so the fixed file name never collides.
QString writeFile(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("Deutsch.ini"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

TEST(StringTable, BuiltInTextsWithoutALanguageFile)
{
    StringTable table;
    EXPECT_EQ(table.text(20000), QStringLiteral("Backup Systems"));
    EXPECT_EQ(table.text(20006), QStringLiteral("Maximum user number exceeded!\nPlease try later"));
    EXPECT_EQ(table.text(57344), QStringLiteral("KestrelPRO2"));
    EXPECT_EQ(table.text(32003), QStringLiteral("Failure the file index!"));
    EXPECT_EQ(table.text(20224), QStringLiteral("KT5050"));
    EXPECT_TRUE(table.text(12345).isEmpty());
    // With no file set, languageFile() still returns an object; it is just not loaded.
    EXPECT_FALSE(table.languageFile()->isLoaded());

    table.setLanguageFile(QStringLiteral("/no/such/Deutsch.ini"));
    EXPECT_EQ(table.text(20000), QStringLiteral("Backup Systems")) << "a missing file keeps the built-in texts";
}

TEST(StringTable, LanguageFileOverridesByTheProfileRules)
{
    QTemporaryDir dir;
    // Exercises the parser's rules: a UTF-8 byte order mark, a comment line, a lowercase section
    // name, CRLF endings, blanks around the equals sign, an escaped newline, a quoted value, a
    // repeated key and an overlong value.
    const QByteArray ini = "\xEF\xBB\xBF"
                           "; comment\n"
                           "[stringtable]\r\n"
                           "20000 = Sicherungssysteme\r\n"
                           "20001=\r\n"
                           "20098=Erste Zeile\\nZweite Zeile\n"
                           "20002=\"Gr\xC3\xBC\xC3\x9F" "e\"\n"
                           "20000=second occurrence is ignored\n"
                           "20003=" + QByteArray(600, 'x') + "\n"
                           "[Dialog(152)]\n"
                           "Caption=\n"
                           "4002=Anwenden\n";
    StringTable table(writeFile(dir, ini));
    EXPECT_EQ(table.text(20000), QStringLiteral("Sicherungssysteme")) << "sections and keys ignore case";
    EXPECT_EQ(table.text(20001), QStringLiteral("DVR Systems")) << "an empty value keeps the built-in text";
    EXPECT_EQ(table.text(20098), QStringLiteral("Erste Zeile\nZweite Zeile"));
    // The surrounding quotes are stripped and the UTF-8 bytes are decoded.
    EXPECT_EQ(table.text(20002), QString::fromUtf8("Grüße"));
    // The 600-character value comes back cut to 449 characters.
    EXPECT_EQ(table.text(20003).size(), 449);
    // An id that the file does not mention falls back to the built-in text.
    EXPECT_EQ(table.text(20004), QStringLiteral("Confirm the user ID or password"));

    const auto file = table.languageFile();
    EXPECT_EQ(file->value(QStringLiteral("DIALOG(152)"), QStringLiteral("4002")), QStringLiteral("Anwenden"));
    EXPECT_EQ(file->value(QStringLiteral("Dialog(152)"), QStringLiteral("caption")), QString())
        << "an empty dialog value is returned as empty, not as missing";
    EXPECT_FALSE(file->value(QStringLiteral("Dialog(152)"), QStringLiteral("4001")).has_value());

    // An empty path drops every override.
    table.setLanguageFile({});
    EXPECT_EQ(table.text(20000), QStringLiteral("Backup Systems"));
}

TEST(StringTable, Utf16LanguageFilesAreRead)
{
    QTemporaryDir dir;
    const QString text = QStringLiteral("[StringTable]\r\n20000=Sauvegarde\r\n");
    // The FF FE mark announces little-endian UTF-16; the text's code units follow as raw bytes,
    // two per character.
    QByteArray bytes("\xFF\xFE");
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    StringTable table(writeFile(dir, bytes));
    EXPECT_EQ(table.text(20000), QStringLiteral("Sauvegarde"));
}

TEST(ModelNames, OnlySystemIdsThreeToFourteenNameAModel)
{
    EXPECT_EQ(modelNameId(0, 0), ids::Unknown);
    EXPECT_EQ(modelNameId(2, 1), ids::Unknown);
    EXPECT_EQ(modelNameId(15, 0), ids::Unknown);
    EXPECT_EQ(modelNameId(3, 3), ids::Unknown);
    EXPECT_EQ(modelNameId(3, 0), 20119);
    EXPECT_EQ(modelNameId(14, 1), 20254);
    // Only variants 0 and 1 name a model; variants 2 and 3, and system ids outside 3 to 14, give
    // Unknown.
    EXPECT_EQ(modelNameId(4, 2), ids::Unknown);
    StringTable table;
    // Every system id in range, with variant 0, must lead to a non-empty built-in text.
    for (int id = 3; id <= 14; ++id)
        EXPECT_FALSE(table.text(modelNameId(id, 0)).isEmpty());
}

} // namespace
} // namespace kestrel::lang
