/*
 * Checks the DVR setting lists and the translation between the editor's texts and the two packed
 * words, backup and config, read through the accessors in words. periodList and weekdayList give
 * the choices in order. encodeBackup and encodeConfig turn editor rows into words, and
 * decodeSettings turns words back into texts. The tests check that both directions agree for every
 * choice, for a range given as a date, and for unknown texts.
 */
#include "directory/PeriodList.h"
#include "directory/SettingTexts.h"
#include "directory/SettingWords.h"
#include "lang/StringTable.h"

#include <gtest/gtest.h>

namespace kestrel::directory {
namespace {

TEST(PeriodListTest, HasSeventeenRangesAndEightWeekdaysInOrder)
{
    lang::StringTable texts;
    const auto periods = periodList(texts);
    ASSERT_EQ(periods.size(), 17u);
    // Days for each range index: 0 for Infinite and -1 for User Select. periodDays gives the same
    // numbers without a string table.
    const int days[] = {0, 1, 2, 3, 4, 5, 6, 7, 14, 21, 28, 31, 62, 93, 124, 365, -1};
    const char *shown[] = {"Infinite", "1 Day",    "2 Days",  "3 Days",  "4 Days",  "5 Days",
                           "6 Days",   "1 Week",   "2 Weeks", "3 Weeks", "4 Weeks", "1 Month",
                           "2 Month",  "3 Month",  "4 Month", "1 Year",  "User Select"};
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(periods[i].index, i);
        EXPECT_EQ(periods[i].days, days[i]) << i;
        EXPECT_EQ(periods[i].text, QString::fromUtf8(shown[i])) << i;
        EXPECT_EQ(periodDays(i), days[i]);
    }
    const auto weekdays = weekdayList(texts);
    ASSERT_EQ(weekdays.size(), 8u);
    EXPECT_EQ(weekdays[0].text, QStringLiteral("All"));
    EXPECT_EQ(weekdays[1].text, QStringLiteral("Sunday"));
    EXPECT_EQ(weekdays[7].text, QStringLiteral("Saturday"));
}

TEST(SettingTextsTest, DecodesTheDefaultWordOfAnImportedRecord)
{
    lang::StringTable texts;
    // The backup word here is the one every imported DVR gets in DvrImportTest.
    const SettingTexts s = decodeSettings(0xB0000000u, 0x02000000u, {}, texts);
    EXPECT_EQ(s.backup, QStringLiteral("Automatic"));
    EXPECT_EQ(s.range, QStringLiteral("Infinite"));
    EXPECT_EQ(s.dayOfWeek, QStringLiteral("All"));
    EXPECT_EQ(s.file, QStringLiteral("All"));
    EXPECT_EQ(s.fileDelete, QStringLiteral("Automatic"));
    EXPECT_EQ(s.fileType, QStringLiteral("LK3"));
    EXPECT_EQ(s.autoLogin, QStringLiteral("Yes"));
    EXPECT_EQ(s.backupEventLog, QStringLiteral("Automatic"));
    EXPECT_EQ(s.bufferSize, QStringLiteral("60 KBytes"));
}

TEST(SettingTextsTest, EncodingAndDecodingAgreeForEveryChoice)
{
    lang::StringTable texts;
    DvrEditorRows rows = defaultRows(texts, QStringLiteral("G"));
    // The editor's defaults.
    EXPECT_EQ(encodeBackup(rows, texts, nullptr), 0xBC000000u);
    EXPECT_EQ(encodeConfig(rows, texts), 0x02000000u);

    rows.weekdays = {false, true, false, true, false, false, false, false}; // Sunday and Tuesday
    rows.backup = QStringLiteral("Manual");
    rows.file = QStringLiteral("Event Record");
    rows.fileDelete = QStringLiteral("Auto-Delete Disk Full");
    rows.fileType = QStringLiteral("Executable");
    rows.range = QStringLiteral("2 Weeks");
    rows.autoLogin = QStringLiteral("No");
    rows.backupEventLog = QStringLiteral("Manual");
    rows.bufferSize = QStringLiteral("50 KBytes");
    const std::uint32_t backup = encodeBackup(rows, texts, nullptr);
    EXPECT_EQ(backup, 0x540A0008u);
    const std::uint32_t config = encodeConfig(rows, texts);
    EXPECT_EQ(config, 0x03000006u);
    // The "50 KBytes" choice is stored as a block size index, and that index gives 53248 bytes.
    EXPECT_EQ(words::blockSizeBytes(words::blockSizeIndex(config)), 53248);

    // The List style names every chosen weekday. The default style, checked next, shows only the
    // first one.
    const SettingTexts s = decodeSettings(backup, config, {}, texts, WeekdayStyle::List);
    EXPECT_EQ(s.backup, rows.backup);
    EXPECT_EQ(s.range, rows.range);
    EXPECT_EQ(s.dayOfWeek, QStringLiteral("Sunday, Tuesday"));
    EXPECT_EQ(decodeSettings(backup, config, {}, texts).dayOfWeek, QStringLiteral("Sunday"));
    EXPECT_EQ(s.weekdays, rows.weekdays);
    EXPECT_EQ(s.file, rows.file);
    EXPECT_EQ(s.fileDelete, rows.fileDelete);
    EXPECT_EQ(s.fileType, rows.fileType);
    EXPECT_EQ(s.autoLogin, rows.autoLogin);
    EXPECT_EQ(s.backupEventLog, rows.backupEventLog);
    EXPECT_EQ(s.bufferSize, rows.bufferSize);
}

TEST(SettingTextsTest, ARangeShowingADateBecomesUserSelectWithThatDate)
{
    lang::StringTable texts;
    DvrEditorRows rows = defaultRows(texts, QStringLiteral("G"));
    rows.range = QStringLiteral("12/1/26");
    rows.userDate = QDate(2026, 12, 1);
    QDateTime picked;
    // A range text that is not in the period list, with userDate set, selects UserSelectPeriod and
    // sets picked to midnight of that date.
    const std::uint32_t w = encodeBackup(rows, texts, &picked);
    EXPECT_EQ(words::rangeIndex(w), UserSelectPeriod);
    EXPECT_EQ(picked, QDateTime(QDate(2026, 12, 1), QTime(0, 0)));
    // Shown back as the date, not as "User Select".
    EXPECT_NE(decodeSettings(w, 0, picked, texts).range, QStringLiteral("User Select"));
}

TEST(SettingTextsTest, UnknownTextsAndOddValuesFallBackAsTheDirectoryDefines)
{
    lang::StringTable texts;
    DvrEditorRows rows = defaultRows(texts, QStringLiteral("G"));
    rows.file = QStringLiteral("whatever");
    rows.fileDelete = QStringLiteral("whatever");
    rows.bufferSize = QStringLiteral("999 KBytes");
    // "yes" differs from "Yes", so auto-login is encoded as off.
    rows.autoLogin = QStringLiteral("yes"); // comparisons are exact
    const std::uint32_t b = encodeBackup(rows, texts, nullptr);
    // Unknown texts encode as 0 and unknown buffer sizes as block index 0.
    EXPECT_EQ(words::fileKind(b), 0);
    EXPECT_EQ(words::fileDelete(b), 0);
    const std::uint32_t c = encodeConfig(rows, texts);
    EXPECT_EQ(words::blockSizeIndex(c), 0);
    EXPECT_FALSE(words::autoLogin(c));
    // File 0 shows "All", File Delete 0 shows "Automatic"; a block index past the table has the default size.
    EXPECT_EQ(decodeSettings(0, 0, {}, texts).file, QStringLiteral("All"));
    EXPECT_EQ(decodeSettings(0, 0, {}, texts).fileDelete, QStringLiteral("Automatic"));
    // Indexes 0 to 7 map to the sizes in the table below. Index 9 is past the table and gives
    // DefaultBlockSize.
    EXPECT_EQ(words::blockSizeBytes(9), words::DefaultBlockSize);
    const std::int32_t expected[] = {262144, 131072, 61440, 53248, 40960, 32768, 20480, 12288};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(words::blockSizeBytes(i), expected[i]);
}

} // namespace
} // namespace kestrel::directory
