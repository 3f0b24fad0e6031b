/*
 * Checks JetDate's conversion between day counts and wall-clock dates and times, and three parts
 * of JetHeader. A day count is the number of days since 1899-12-30, with the time of day as its
 * fraction. The conversion must round to the nearest millisecond, reject values that are no date,
 * and convert back. JetHeader is checked for its fixed header cipher, for which definition pages
 * it accepts and for how its password check works.
 */
#include "jet/JetDate.h"
#include "jet/JetHeader.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrel::jet {
namespace {

TEST(JetDateTest, DaysBecomeWallClockDatesAndTimes)
{
    struct Case
    {
        double days;
        QDate date;
        QTime time;
    };
    // Worked example: 44259.385729166667 is 44259 days after 1899-12-30, which is 2021-03-04, and
    // 0.385729166667 × 86400 s is 33327 s, which is 09:15:27.
    const Case cases[] = {
        { 0.0, { 1899, 12, 30 }, { 0, 0 } },
        { 44259.385729166667, { 2021, 3, 4 }, { 9, 15, 27 } },
        { 44377.999988425923, { 2021, 6, 30 }, { 23, 59, 59 } },
        // A time of day alone lies on 1899-12-30.
        { 0.55156250, { 1899, 12, 30 }, { 13, 14, 15, 0 } },
        // Wall-clock times a daylight-saving change skips (Europe, spring) or repeats (autumn):
        // kept as written, never shifted through local time.
        { 44283.104166666664, { 2021, 3, 28 }, { 2, 30 } },
        { 44500.104166666664, { 2021, 10, 31 }, { 2, 30 } },
        // Milliseconds round to the nearest; rounding up to midnight moves to the next day.
        { 45657.999999988426, { 2024, 12, 31 }, { 23, 59, 59, 999 } },
        { 45657.9999999999, { 2025, 1, 1 }, { 0, 0 } },
        // Before 1899-12-30 the whole days count back and the fraction still counts forward.
        { -1.25, { 1899, 12, 29 }, { 6, 0 } },
        { -2.0, { 1899, 12, 28 }, { 0, 0 } },
    };
    for (const Case &c : cases) {
        const JetDate d = JetDate::fromDays(c.days);
        EXPECT_EQ(d.date, c.date) << c.days;
        EXPECT_EQ(d.time, c.time) << c.days;
        // Only whole-second times are converted back, within 1e-8 days (under a millisecond); the
        // 2025-01-01 row is skipped because it came from a value that rounded up to midnight.
        if (c.time.msec() == 0 && c.date != QDate(2025, 1, 1)) {
            EXPECT_NEAR(JetDate::toDays(c.date, c.time), c.days, 1e-8) << c.days;
        }
    }
}

TEST(JetDateTest, ValuesThatAreNoDateAreInvalid)
{
    // NaN, infinity and counts far outside any date, negative or positive, must all give an
    // invalid JetDate.
    for (double v : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -1e9, 1e12 })
        EXPECT_FALSE(JetDate::fromDays(v).isValid()) << v;
}

TEST(JetHeaderTest, HeaderCipherIsTheFixedRc4Keystream)
{
    QByteArray zeros(12, '\0');
    // The same call encodes and decodes: on zeros it reveals the keystream, and a second call
    // restores the zeros.
    JetHeader::applyHeaderCipher(zeros.data(), int(zeros.size()));
    EXPECT_EQ(zeros.toHex(' '), QByteArray("b5 6f 03 62 61 08 c2 55 eb a9 67 72"));
    JetHeader::applyHeaderCipher(zeros.data(), int(zeros.size()));
    EXPECT_EQ(zeros, QByteArray(12, '\0'));
}

TEST(JetHeaderTest, PagesThatAreNotJet4DefinitionPagesAreRefused)
{
    EXPECT_FALSE(JetHeader::parse(QByteArray()));
    EXPECT_FALSE(JetHeader::parse(QByteArray(4096, '\0')));
    QByteArray page(4096, '\0');
    page.replace(4, 15, "Standard Jet DB");
    // The smallest page that parses: a full 4096 bytes with the header text at offset 4 and
    // version byte 1 at 0x14; one byte shorter is refused.
    page[0x14] = 1;
    EXPECT_TRUE(JetHeader::parse(page));
    EXPECT_FALSE(JetHeader::parse(page.left(4095))) << "short page";
    // Of the version bytes tried, only 1 is accepted.
    for (char version : { 0, 2, 3 }) {
        page[0x14] = version;
        EXPECT_FALSE(JetHeader::parse(page)) << int(version);
    }
}

TEST(JetHeaderTest, NoPasswordAcceptsAnyPasswordAndAPasswordOnlyItself)
{
    // An empty password field accepts any password, even an empty one; a set password matches only
    // itself, with case and length both counted.
    JetHeader none;
    EXPECT_TRUE(none.accepts(QStringLiteral("QUV7318")));
    EXPECT_TRUE(none.accepts(QString()));
    JetHeader set;
    set.password = QStringLiteral("QUV7318");
    EXPECT_TRUE(set.accepts(QStringLiteral("QUV7318")));
    for (const char *other : { "quv7318", "QUV731", "QUV73188", "" })
        EXPECT_FALSE(set.accepts(QString::fromUtf8(other))) << other;
}

} // namespace
} // namespace kestrel::jet
