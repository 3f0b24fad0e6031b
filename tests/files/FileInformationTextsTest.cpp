/*
 * Checks the texts made from recording header codes against the program's string table, built with
 * its default contents. The first test walks the value tables for event, compression, frame rate,
 * audio, pre-record and resolution, each in a long and a short form. The second covers language
 * names, model names with their version, the MAC address, the record time range and the video
 * mode, including codes that fall back to "Unknown".
 */
#include "files/FileInformationTexts.h"

#include "lang/StringTable.h"

#include <gtest/gtest.h>

namespace kestrel::files {
namespace {

// Converts to std::string so that gtest compares with the char literals and prints readable
// differences.
std::string s(const QString &text)
{
    return text.toStdString();
}

TEST(FileInformationTexts, ValueTablesInLongAndShortForm)
{
    const lang::StringTable strings;
    const FileInformationTexts t(strings);
    const struct
    {
        // All six value methods share the signature (code, long form), so a single table of member
        // pointers drives them.
        QString (FileInformationTexts::*text)(int, bool) const;
        int code;
        const char *longText;
        const char *shortText;
    } cases[] = {
        { &FileInformationTexts::event, 0, "Off", "Off" },
        { &FileInformationTexts::event, 1, "Motion", "Mot." },
        { &FileInformationTexts::event, 2, "Sensor", "Sens." },
        { &FileInformationTexts::compression, 0, "1(High Quality)", "1" },
        { &FileInformationTexts::compression, 8, "9(Low Quality)", "9" },
        { &FileInformationTexts::compression, 3, "4", "4" },
        { &FileInformationTexts::frameRate, 120, "30 fps", "30" },
        { &FileInformationTexts::frameRate, 4, "1 fps", "1" },
        { &FileInformationTexts::frameRate, 1, "1/4 fps", "1/4" },
        { &FileInformationTexts::frameRate, 0, "1/2 fps", "1/2" },
        { &FileInformationTexts::frameRate, 3, "1/2 fps", "1/2" },
        { &FileInformationTexts::audio, 0xFF, "Off", "Off" },
        { &FileInformationTexts::audio, 0, "#1", "#1" },
        { &FileInformationTexts::audio, 3, "#4", "#4" },
        { &FileInformationTexts::preRecord, 0, "Off", "Off" },
        { &FileInformationTexts::preRecord, 255, "Buffer", "Buf" },
        { &FileInformationTexts::preRecord, 8, "2 fps", "2" },
        { &FileInformationTexts::preRecord, 1, "1/4 fps", "1/4" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(s((t.*c.text)(c.code, true)), c.longText) << c.code;
        EXPECT_EQ(s((t.*c.text)(c.code, false)), c.shortText) << c.code;
    }
    const struct
    {
        int code, channel;
        const char *text;
    } resolutions[] = { { 1, 1, "Low" }, { 2, 1, "SIF" }, { 3, 1, "High" }, { 10, 1, "QVGA" }, { 4, 1, "4SIF" },
        { 0, 1, "4SIF" }, { 0x11, 0, "Low" }, { 0x13, 0, "High" }, { 0x11, 1, "4SIF" } };
    for (const auto &r : resolutions) {
        // Resolution texts are the same in long and short form. The channel changes the result:
        // code 0x11 is "Low" on channel 0 but "4SIF" on channel 1.
        EXPECT_EQ(s(t.resolution(r.code, r.channel, true)), r.text) << r.code;
        EXPECT_EQ(s(t.resolution(r.code, r.channel, false)), r.text) << r.code;
    }
}

TEST(FileInformationTexts, LanguagesModelsAndHeaderLines)
{
    const lang::StringTable strings;
    const FileInformationTexts t(strings);
    // Codes absent from the table, such as 9 and 255, give "Unknown".
    const std::pair<int, const char *> languages[] = { { 0, "English" }, { 8, "Finnish" }, { 32, "Czech" },
        { 128, "Korean" }, { 131, "Traditional Chinese" }, { 9, "Unknown" }, { 255, "Unknown" } };
    for (const auto &[code, text] : languages)
        EXPECT_EQ(s(t.language(code)), text) << code;

    FileInformation info;
    info.systemId = 3;
    info.modelVariant = 1;
    info.version = { 2, 1, 15 };
    info.mac = { 0x02, 0x7E, 0x91, 0x0A, 0xB1, 0xFF };
    info.year = 2007;
    info.month = 3;
    info.day = 4;
    info.hour = 5;
    info.firstTime = 6 * 60 + 7;
    info.lastTime = 3599;
    // The version line is the model name for system 3 with variant 1, two spaces, the dotted
    // version, and a trailing space.
    EXPECT_EQ(s(t.systemVersion(info)), s(strings.text(lang::modelNameId(3, 1))) + "  2.1.15 ");
    EXPECT_EQ(s(t.macAddress(info)), "02-7E-91-0A-B1-FF");
    // The date comes from year, month and day. The start is the hour plus firstTime seconds, so
    // 367 becomes 05:06:07. The end is the hour plus lastTime, so 3599 becomes 05:59:59.
    EXPECT_EQ(s(t.recordTime(info)), "2007-03-04   05:06:07  ~  05:59:59");
    // With ntsc left false the mode reads PAL.
    EXPECT_EQ(s(t.videoMode(info)), "PAL");
    info.ntsc = true;
    EXPECT_EQ(s(t.videoMode(info)), "NTSC");
    // Systems 15 and 2 have no model name, so the line collapses to "Unknown" with no version.
    info.systemId = 15;
    EXPECT_EQ(s(t.systemVersion(info)), "Unknown");
    info.systemId = 2;
    EXPECT_EQ(s(t.systemVersion(info)), "Unknown");
}

} // namespace
} // namespace kestrel::files
