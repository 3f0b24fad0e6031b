// What kestrel-dvr prints: log entry names and lines, progress texts.
#include "dvr/LogEntryText.h"
#include "dvr/TransferProgress.h"
#include "lang/StringTable.h"

#include <gtest/gtest.h>

using namespace kestrel;
using namespace kestrel::dvr;

// In the table the first hex digit of each system code goes with the level name and the second
// with the type name, so 0x1101 and 0x4105 share the type "System"; event codes never get a level
// name, and 0x5401, 0x0000 and event code 0x1405 expect both names empty.
TEST(LogEntryText, LevelAndTypeNamesFromTheCode)
{
    const lang::StringTable texts;
    const LogEntryText system(texts, LogKind::System);
    const LogEntryText event(texts, LogKind::Event);
    struct Case
    {
        const LogEntryText *format;
        std::uint16_t code;
        const char *level;
        const char *type;
    };
    const Case cases[] = {
        { &system, 0x1101, "Normal", "System" },
        { &system, 0x2203, "Warning", "Disk" },
        { &system, 0x3301, "Error", "Network" },
        { &system, 0x4105, "Critical", "System" },
        { &system, 0x5401, "", "" },
        { &system, 0x0000, "", "" },
        { &event, 0x1401, "", "Motion" },
        { &event, 0x1404, "", "Camera Loss" },
        { &event, 0x1440, "", "POS" },
        { &event, 0x1405, "", "" },
    };
    for (const auto &c : cases) {
        // The code is streamed after each check so that a failure names the case that broke.
        EXPECT_EQ(c.format->level(c.code), QString::fromLatin1(c.level)) << c.code;
        EXPECT_EQ(c.format->type(c.code), QString::fromLatin1(c.type)) << c.code;
    }
}

TEST(LogEntryText, LinesAndCsvQuoting)
{
    const lang::StringTable texts;
    const LogEntryText system(texts, LogKind::System);
    protocol::DvrLogEntry e;
    e.code = 0x2203;
    e.value = 7;
    e.year = 2006;
    e.month = 7;
    e.day = 14;
    e.hour = 9;
    e.minute = 5;
    e.second = 3;
    e.msec = 42;
    // One text carries quotes, a comma and a BEL control byte, so this single entry checks both
    // the terminal filtering and the CSV quoting.
    e.text = "Disk \"A\", full\x07";
    // The 42 milliseconds are padded to three digits here, as ".042".
    EXPECT_TRUE(system.line(e).startsWith(QStringLiteral("2006-07-14 09:05:03.042  Warning  Disk")));
    EXPECT_FALSE(system.line(e).contains(QChar(7))) << "control characters do not reach the terminal";
    // In the CSV form the milliseconds stay unpadded, the code is written in hex, and the text
    // field is wrapped in quotes with inner quotes doubled; the BEL becomes the four visible
    // characters \x07 instead of being dropped.
    EXPECT_EQ(system.csvLine(e),
        QStringLiteral("2006-07-14,09:05:03,42,Warning,Disk,0x2203,7,\"Disk \"\"A\"\", full\\x07\""));
    EXPECT_EQ(LogEntryText::time(e), QDateTime(QDate(2006, 7, 14), QTime(9, 5, 3, 42)));
    // An impossible month gives an invalid time rather than a clamped one.
    e.month = 13;
    EXPECT_FALSE(LogEntryText::time(e).isValid());

    // parseSince takes a bare date as midnight, a date with hours and minutes, or the ISO form
    // with a 'T'; text it cannot read gives an invalid time.
    EXPECT_EQ(LogEntryText::parseSince(QStringLiteral("2006-07-14")), QDateTime(QDate(2006, 7, 14), QTime(0, 0)));
    EXPECT_EQ(LogEntryText::parseSince(QStringLiteral("2006-07-14 09:05")), QDateTime(QDate(2006, 7, 14), QTime(9, 5)));
    EXPECT_EQ(
        LogEntryText::parseSince(QStringLiteral("2006-07-14T09:05:03")), QDateTime(QDate(2006, 7, 14), QTime(9, 5, 3)));
    EXPECT_FALSE(LogEntryText::parseSince(QStringLiteral("yesterday")).isValid());
}

TEST(TransferProgress, PlainLinesAtEveryTenthAndTexts)
{
    TransferProgress plain(0, 1000, false);
    int lines = 0;
    // Steps of 50 make 21 updates, but only the ones on a tenth of the total (0, 100, ..., 1000)
    // return a line.
    for (std::uint64_t done = 0; done <= 1000; done += 50) {
        if (!plain.update(done).isEmpty())
            ++lines;
    }
    EXPECT_EQ(lines, 11); // 0 %, 10 %, ..., 100 %
    EXPECT_TRUE(plain.finish(1000).isEmpty()) << "100 % was already shown";

    TransferProgress bar(0, 1000, true);
    // In bar mode the text starts with a carriage return, so each redraw overwrites the same
    // terminal line.
    const QString first = bar.update(500);
    EXPECT_TRUE(first.startsWith(QLatin1Char('\r')));
    EXPECT_TRUE(first.contains(QStringLiteral(" 50%")));
    // 600 is a new percentage, but it comes right after the 500 update, so the rate limit still
    // withholds it.
    EXPECT_TRUE(bar.update(600).isEmpty()) << "redrawn at most five times a second";
    // finish always ends the bar with a newline, so later output starts on a fresh line.
    EXPECT_TRUE(bar.finish(1000).endsWith(QLatin1Char('\n')));

    // Below an hour the duration is m:ss; from an hour on it is h:mm:ss, so 3723 s = 1 h 2 min 3 s
    // gives "1:02:03".
    EXPECT_EQ(TransferProgress::durationText(59), QStringLiteral("0:59"));
    EXPECT_EQ(TransferProgress::durationText(3723), QStringLiteral("1:02:03"));
    // Rates under 1024 stay in bytes; 3 * 1024 * 1024 gives "3.0 MB/s", so the units step by 1024
    // and carry one decimal.
    EXPECT_EQ(TransferProgress::rateText(512), QStringLiteral("512 B/s"));
    EXPECT_EQ(TransferProgress::rateText(3 * 1024 * 1024), QStringLiteral("3.0 MB/s"));
}
