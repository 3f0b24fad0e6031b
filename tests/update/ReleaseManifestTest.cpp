// The release manifest, the versions it is compared by, and the release key an install names:
// hostile text from the update server and the settings file.
#include "update/ReleaseManifest.h"
#include "update/ReleaseKey.h"
#include "update/ReleaseVersion.h"

#include "TestInstall.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrel::update;

namespace {

// Every case below is this manifest with a single edit, so a refusal can only come from that edit.
// Each line is key=value and ends in a line break.
const std::string Good = "product=KestrelPRO2\n"
                         "platform=linux-x86_64\n"
                         "version=2.0.10.1\n"
                         "length=123456\n"
                         "sha256=0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n"
                         "date=2026-12-13T23:30:00Z\n";

// Replaces only the first occurrence of `from`, and `from` must occur in the text, because
// std::string::replace throws out_of_range when find returns npos. For example, replaced(Good,
// "\n", "\r\n") gives only the first line a carriage return, and that alone is expected to be
// refused.
std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}

// The well-formed manifest must parse into its fields, with the version as four numbers and the
// length as an unsigned count.
TEST(ReleaseManifest, OnlyAWellFormedManifestIsRead)
{
    const std::optional<ReleaseManifest> good = ReleaseManifest::parse(Good);
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(good->product, "KestrelPRO2");
    EXPECT_EQ(good->platform, "linux-x86_64");
    EXPECT_EQ(good->version, (ReleaseVersion { 2, 0, 10, 1 }));
    EXPECT_EQ(good->length, 123456u);
    EXPECT_EQ(good->date, "2026-12-13T23:30:00Z");

    struct Case
    {
        const char *name;
        std::string text;
        bool ok;
    };
    // Of these cases, only an extra line with an unknown key is expected to pass. "1000000000000"
    // has 13 digits. The last case exceeds 4 KiB because 4096 x's alone fill that much before Good
    // and "notes=" are added.
    const Case cases[] = {
        { "a later release's own line", Good + "notes=faster\n", true },
        { "the empty text", "", false },
        { "no line break at the end", Good.substr(0, Good.size() - 1), false },
        { "a key twice", Good + "version=2.0.99.1\n", false },
        { "a key missing", replaced(Good, "date=2026-12-13T23:30:00Z\n", ""), false },
        { "a line without =", Good + "junk\n", false },
        { "carriage returns", replaced(Good, "\n", "\r\n"), false },
        { "a version of three numbers", replaced(Good, "2.0.10.1", "2.0.10"), false },
        { "a version with a blank", replaced(Good, "2.0.10.1", "2.0.10.1 "), false },
        { "a negative length", replaced(Good, "123456", "-1"), false },
        { "a length of 13 digits", replaced(Good, "123456", "1000000000000"), false },
        { "an upper-case hash", replaced(Good, "0123456789abcdef0", "0123456789ABCDEF0"), false },
        { "a short hash", replaced(Good, "0123456789abcdef\n", "0123456789abcde\n"), false },
        { "a local time", replaced(Good, "23:30:00Z", "23:30:00"), false },
        { "a product with a blank", replaced(Good, "KestrelPRO2", "Kestrel PRO2"), false },
        { "longer than 4 KiB", Good + "notes=" + std::string(4096, 'x') + '\n', false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // The result and the error text must agree: a refusal has to explain itself in `error`,
        // and an acceptance has to leave it empty. That is why `error` is declared fresh for each
        // case.
        EXPECT_EQ(ReleaseManifest::parse(c.text, &error).has_value(), c.ok) << error;
        EXPECT_EQ(error.empty(), c.ok);
    }
}

TEST(ReleaseVersion, NumbersNotTextDecide)
{
    // A text that fails to parse maps to the version {-1} instead of an empty optional, so a wrong
    // refusal shows up as a failed comparison rather than a dereference of nothing.
    const auto v = [](const char *text) { return ReleaseVersion::parse(text).value_or(ReleaseVersion { -1 }); };
    EXPECT_GT(v("2.0.10.1"), v("2.0.3.5"));
    EXPECT_GT(v("2.0.3.10"), v("2.0.3.9"));
    EXPECT_GT(v("3.0.0.0"), v("2.99.99.9999"));
    EXPECT_EQ(v("02.00.10.0001"), v("2.0.10.1"));
    // Only exactly four parts of plain digits are expected to parse. A sign, an empty part, a
    // trailing dot, a fifth part and a ten-digit part are all refused.
    for (const char *bad :
        { "", "2.0.10", "2.0.10.1.", "2.0.10.1.0", "2..10.1", "2.0.10.x", "+2.0.10.1", "2.0.10.1234567890" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ReleaseVersion::parse(bad).has_value());
    }

    // The line that "--version" prints, "name major.minor.patch(Build n)" with one trailing line
    // break, maps to {major, minor, patch, n}. For example, "2.0.10(Build 1)" maps to {2, 0, 10,
    // 1}. Another program's name, extra lines or an empty build number are refused.
    EXPECT_EQ(ReleaseVersion::fromVersionOutput("KestrelPRO2 2.0.10(Build 1)\n"), (ReleaseVersion { 2, 0, 10, 1 }));
    for (const char *bad : { "", "KestrelPRO2 2.0.10\n", "Marrow 2.0.10(Build 1)\n",
             "KestrelPRO2 2.0.10(Build 1)\nmore\n", "KestrelPRO2 2.0.10(Build )\n" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ReleaseVersion::fromVersionOutput(bad).has_value());
    }
}

// configuredKeyPath takes PublicKey only from the [Update] section of kestrelpro2.conf in the
// given directory. Line ends, blanks around the key and value, and quotes are tolerated. An empty
// result means no key is named.
TEST(ReleaseKey, TheSettingsFileNamesTheKey)
{
    struct Case
    {
        const char *name;
        QByteArray conf;
        std::string path;
    };
    const Case cases[] = {
        { "no settings file", QByteArray(), "" },
        { "as a site writes it", "[Update]\nServerUrl=https://u.example\nPublicKey=/etc/kestrel/key.pem\n",
            "/etc/kestrel/key.pem" },
        { "quoted, with blanks", "[Update]\r\n  PublicKey = \"/srv/my keys/k.pem\"  \r\n", "/srv/my keys/k.pem" },
        { "in another section", "[Database]\nPublicKey=/tmp/k.pem\n[Update]\nServerUrl=x\n", "" },
        { "a key of a similar name", "[Update]\nPublicKeys=/tmp/k.pem\n", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // A null conf means no settings file is written at all, which is distinct from an empty
        // file.
        if (!c.conf.isNull()) {
            ASSERT_TRUE(kestrel::test::writeBytes(dir.filePath(QStringLiteral("kestrelpro2.conf")), c.conf));
        }
        EXPECT_EQ(configuredKeyPath(dir.path().toStdString()), c.path);
    }
    // A key the settings name but nobody can read is no key: nothing checks under it.
    QTemporaryDir dir;
    ASSERT_TRUE(kestrel::test::writeBytes(
        dir.filePath(QStringLiteral("kestrelpro2.conf")), "[Update]\nPublicKey=/nonexistent/key.pem\n"));
    // A named key that cannot be read gives an invalid key, not the built-in one. Only a directory
    // whose settings name no key falls back to the built-in key, as the last check shows.
    const ReleaseKey key = ReleaseKey::forProgramDirectory(dir.path().toStdString());
    EXPECT_FALSE(key.isValid());
    EXPECT_FALSE(key.verify("x", std::string(64, 'x')));
    EXPECT_TRUE(ReleaseKey::forProgramDirectory("/nonexistent").isValid()); // the built-in key
}

} // namespace
