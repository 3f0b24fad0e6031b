// The version texts and the comparison of the server's version file with this build's version.
#include "update/UpdateVersion.h"

#include <gtest/gtest.h>

using kestrel::update::UpdateVersion;

namespace {

// The build every comparison below is made against; its comparable text zero-pads the first three
// fields to at least two digits and the build to at least four, as TextsOfThisBuild shows.
const UpdateVersion ThisBuild { 2, 0, 3, 5 };

QByteArray padded(const QByteArray &text, qsizetype size)
{
    // Appends blanks until the array holds size bytes, so the trimmed version stays the same while
    // the byte count grows; 02.00.10.0001 is 13 bytes, so padding to 99 adds 86 blanks.
    return text + QByteArray(size - text.size(), ' ');
}

TEST(UpdateVersion, TextsOfThisBuild)
{
    EXPECT_EQ(ThisBuild.comparableText(), QStringLiteral("02.00.03.0005"));
    EXPECT_EQ(ThisBuild.displayText(), QStringLiteral("2.0.3(Build 5)"));
    EXPECT_EQ((UpdateVersion { 12, 3, 145, 12345 }.comparableText()), QStringLiteral("12.03.145.12345"));
}

TEST(UpdateVersion, VersionFileAgainstThisBuild)
{
    struct Case
    {
        const char *name;
        QByteArray file;
        bool newer;
    };
    const Case cases[] = {
        { "equal", "02.00.03.0005", false },
        { "equal with a line break", "02.00.03.0005\n", false },
        { "equal with CR LF and blanks", "  02.00.03.0005\r\n", false },
        { "zero-padded later build", "02.00.10.0001", true },
        { "unpadded later build ('2' sorts after '0')", "2.0.10.1", true },
        { "unpadded earlier build still greater as text", "2.0.1.1", true },
        { "older revision", "02.00.03.0004", false },
        { "older major", "01.99.99.9999", false },
        { "later revision with line breaks inside", "\n02.00.03.0006\n", true },
        { "empty", "", false },
        { "only blanks", " \r\n ", false },
        { "99 bytes", padded("02.00.10.0001", 99), true },
        { "100 bytes", padded("02.00.10.0001", 100), false },
        { "1,024 bytes", padded("02.00.10.0001", 1024), false },
        { "text after a zero byte ignored",
            QByteArray("02.00.03.0005\0"
                       "9",
                15),
            false },
        { "bytes above 0x7f sort last", "\xff", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UpdateVersion::isNewer(c.file, ThisBuild), c.newer);
    }
}

TEST(UpdateVersion, ServerTextAndItsDisplayText)
{
    struct Case
    {
        QByteArray file;
        QByteArray text;
        QString display;
    };
    // serverText only trims surrounding blanks and line breaks, while displayTextOf reads the
    // leading digits of each dot-separated field: 02x gives 2 and 0002beta gives 2, missing fields
    // become 0 and a fifth field is dropped.
    const Case cases[] = {
        { "02.00.10.0001\r\n", "02.00.10.0001", QStringLiteral("2.0.10(Build 1)") },
        { "2.0.10.1", "2.0.10.1", QStringLiteral("2.0.10(Build 1)") },
        { " 03.01\n", "03.01", QStringLiteral("3.1.0(Build 0)") },
        { "02.00.10.0001.7", "02.00.10.0001.7", QStringLiteral("2.0.10(Build 1)") },
        { "02x.00.10b.0002beta", "02x.00.10b.0002beta", QStringLiteral("2.0.10(Build 2)") },
        { "", "", QStringLiteral("0.0.0(Build 0)") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.constData());
        EXPECT_EQ(UpdateVersion::serverText(c.file), c.text);
        EXPECT_EQ(UpdateVersion::displayTextOf(UpdateVersion::serverText(c.file)), c.display);
    }
}

} // namespace
