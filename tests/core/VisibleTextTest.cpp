// Text from a device shown as data: every character that could steer a terminal or reorder a
// view is made visible; every other character, Latin or not, is left as it is.
#include "core/VisibleText.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <string_view>

namespace kestrel::core {
namespace {

TEST(VisibleText, ControlsBecomeEscapesAndEverythingElseStays)
{
    using namespace std::literals;
    const struct
    {
        std::u16string_view text;
        std::u16string_view shown;
    } cases[] = {
        { u"CAM01_0900.lk3"sv, u"CAM01_0900.lk3"sv },
        { u"a\x1b]0;owned\x07z"sv, u"a\\x1b]0;owned\\x07z"sv }, // ESC, OSC title, BEL
        { u"\x1b[2J\x1b[1;31mred"sv, u"\\x1b[2J\\x1b[1;31mred"sv }, // CSI, seven-bit form
        { u"\x9b"
          u"2J"sv,
            u"\\u009b2J"sv }, // CSI, eight-bit form
        { u"\x85line\x8d"sv, u"\\u0085line\\u008d"sv }, // other C1 controls
        { u"del\x7f."sv, u"del\\x7f."sv }, { u"tab\there\r\n"sv, u"tab\\x09here\\x0d\\x0a"sv },
        { u"\x00z"sv, u"\\x00z"sv }, { u"gpj.\u202eexe"sv, u"gpj.\\u202eexe"sv }, // right-to-left override
        { u"\u202a\u202b\u202c\u202d"sv, u"\\u202a\\u202b\\u202c\\u202d"sv },
        { u"\u2066a\u2067b\u2068c\u2069"sv, u"\\u2066a\\u2067b\\u2068c\\u2069"sv }, // isolates
        { u"a\u2028b\u2029"sv, u"a\\u2028b\\u2029"sv }, // line and paragraph separators
        { u"Камера_Вход"sv, u"Камера_Вход"sv }, // Cyrillic
        { u"出入口カメラ"sv, u"出入口カメラ"sv }, // CJK
        { u"שער ראשי"sv, u"שער ראשי"sv }, // Hebrew, right to left by itself
        { u"Caf\u00e9 \u00a0 \u00ff"sv, u"Caf\u00e9 \u00a0 \u00ff"sv }, // Latin-1 above the C1 range
        { u"\u200e\u200f"sv, u"\u200e\u200f"sv }, // marks are not overrides
        { u"cam \U0001F4F7"sv, u"cam \U0001F4F7"sv }, // outside the BMP
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.text.data(), static_cast<qsizetype>(c.text.size()));
        const QString shown = QString::fromUtf16(c.shown.data(), static_cast<qsizetype>(c.shown.size()));
        EXPECT_EQ(visibleText(text), shown) << shown.toStdString();
        for (const QChar ch : visibleText(text))
            EXPECT_FALSE(isHiddenCharacter(ch.unicode())) << shown.toStdString();
    }
}

TEST(VisibleText, DeviceBytesAreUtf8WhenValidElseSingleByte)
{
    const struct
    {
        QByteArray bytes;
        QString decoded;
        QString shown;
    } cases[] = {
        { "PLAIN", QStringLiteral("PLAIN"), QStringLiteral("PLAIN") },
        { QStringLiteral("Камера").toUtf8(), QStringLiteral("Камера"), QStringLiteral("Камера") },
        // A lone 0x9B byte is no UTF-8: single-byte, and then it is the eight-bit CSI.
        { "x\x9b"
          "2Jy",
            QStringLiteral(u"x\u009b2Jy"), QStringLiteral("x\\u009b2Jy") },
        { "caf\xe9", QStringLiteral(u"caf\u00e9"), QStringLiteral(u"caf\u00e9") },
        // UTF-8 of U+009B and of U+202E is valid UTF-8 and still shown as escapes.
        { "a\xc2\x9b"
          "b",
            QStringLiteral(u"a\u009bb"), QStringLiteral("a\\u009bb") },
        { "gpj.\xe2\x80\xae"
          "exe",
            QStringLiteral(u"gpj.\u202eexe"), QStringLiteral("gpj.\\u202eexe") },
        { "\x1b[31m", QStringLiteral("\x1b[31m"), QStringLiteral("\\x1b[31m") },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(decodeDeviceText(c.bytes), c.decoded) << c.bytes.toHex().toStdString();
        EXPECT_EQ(visibleDeviceText(c.bytes), c.shown) << c.bytes.toHex().toStdString();
    }
}

TEST(VisibleText, JsonKeepsTheStringsAndShowsNoControl)
{
    const QString value = QStringLiteral(u"\x1b[2J\u009b1m\u007f\u202eКамера\u2069");
    QJsonObject o;
    o[QStringLiteral("name")] = value;
    for (const auto format : { QJsonDocument::Compact, QJsonDocument::Indented }) {
        const QByteArray json = visibleJson(QJsonDocument(o).toJson(format));
        const QString text = QString::fromUtf8(json);
        for (const QChar ch : text) {
            if (ch != QLatin1Char('\n')) {
                EXPECT_FALSE(isHiddenCharacter(ch.unicode())) << json.toStdString();
            }
        }
        EXPECT_TRUE(json.contains("\\u001b[2J\\u009b1m\\u007f\\u202e")) << json.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Камера"))) << "non-Latin text is not escaped";
        EXPECT_EQ(QJsonDocument::fromJson(json).object().value(QStringLiteral("name")).toString(), value);
    }
}

} // namespace
} // namespace kestrel::core
