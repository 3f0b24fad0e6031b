/*
 * Translates between a DVR record's two packed setting words and the texts of the editor's rows.
 * decodeSettings reads each field through the words accessors and looks up its text. encodeBackup
 * and encodeConfig go the other way by comparing each row's text exactly with the current
 * language's texts, so the rows must hold texts made for the same language. defaultRows gives the
 * texts a new record starts with.
 */
#include "directory/SettingTexts.h"

#include "directory/PeriodList.h"
#include "directory/SettingWords.h"
#include "lang/StringTable.h"

#include <QLocale>

namespace kestrel::directory {

namespace {

// String numbers of the setting texts.
constexpr int TextNo = 20028, TextYes = 20029, TextManual = 20031, TextAutomatic = 20032, TextAll = 20062,
              TextEvent = 20063, TextManualRecord = 20064, TextDiskFull = 20066, TextExecutable = 20067;

// Rebuilds the period list on each call; an index past its 17 entries yields an empty text, and
// "User Select" shows the picked date only when DVR_TIME is valid.
QString rangeText(int index, const QDateTime &time, const lang::StringTable &texts)
{
    const std::vector<Period> periods = periodList(texts);
    if (index < 0 || index >= static_cast<int>(periods.size()))
        return {};
    const Period &p = periods[static_cast<std::size_t>(index)];
    if (p.days == -1)
        return time.isValid() ? QLocale().toString(time.date(), QLocale::ShortFormat) : p.text;
    return p.text;
}

} // namespace

SettingTexts decodeSettings(std::uint32_t backup, std::uint32_t config, const QDateTime &time,
                            const lang::StringTable &texts, WeekdayStyle style)
{
    SettingTexts s;
    s.backup = texts.text(words::automaticBackup(backup) ? TextAutomatic : TextManual);
    s.range = rangeText(words::rangeIndex(backup), time, texts);

    const int mask = words::weekdayMask(backup);
    const std::vector<Weekday> days = weekdayList(texts);
    // A mask of 0, or one with bit 0 set, means every day; encodeBackup leaves the mask 0 when
    // "All" is checked. Mask bit i (1 Sunday to 7 Saturday) is bit 16+i of the word. For example,
    // mask 0x82 marks Sunday and Saturday and shows as Sunday alone with FirstDay.
    if (mask == 0 || (mask & 1)) {
        s.weekdays[0] = true;
        s.dayOfWeek = days[0].text;
    } else {
        QStringList names;
        for (int i = 1; i <= 7; ++i) {
            if (mask & (1 << i)) {
                s.weekdays[static_cast<std::size_t>(i)] = true;
                names << days[static_cast<std::size_t>(i)].text;
            }
        }
        s.dayOfWeek = style == WeekdayStyle::FirstDay ? names.value(0) : names.join(QStringLiteral(", "));
    }

    switch (words::fileKind(backup)) {
    case words::FileEvent:
        s.file = texts.text(TextEvent);
        break;
    case words::FileManual:
        s.file = texts.text(TextManualRecord);
        break;
    // Every value other than Event and Manual, that is 12 and also 0, shows as "All".
    default:
        s.file = texts.text(TextAll);
        break;
    }
    switch (words::fileDelete(backup)) {
    case words::DeleteOnFullDisk:
        s.fileDelete = texts.text(TextDiskFull);
        break;
    case words::DeleteManual:
        s.fileDelete = texts.text(TextManual);
        break;
    default: // 3, and 0 (frees a full disk but deletes nothing by age)
        s.fileDelete = texts.text(TextAutomatic);
        break;
    }
    s.fileType = words::selfPlaying(backup) ? texts.text(TextExecutable) : lk3Text();
    s.autoLogin = texts.text(words::autoLogin(config) ? TextYes : TextNo);
    s.backupEventLog = texts.text(words::automaticLogBackup(config) ? TextAutomatic : TextManual);
    // The index is the whole top byte of DVR_CONFIG, 0 to 255; any index past the eight block
    // sizes shows an empty text.
    const int block = words::blockSizeIndex(config);
    s.bufferSize = block < static_cast<int>(words::BlockSizes.size()) ? texts.text(words::blockSizeTextId(block))
                                                                      : QString();
    return s;
}

DvrEditorRows defaultRows(const lang::StringTable &texts, const QString &group)
{
    DvrEditorRows r;
    r.group = group;
    r.port = QStringLiteral("2710");
    r.autoLogin = texts.text(TextYes);
    r.backup = texts.text(TextAutomatic);
    // The first period is the no-limit range, with 0 days.
    r.range = periodList(texts).front().text;
    r.weekdays[0] = true;
    r.file = texts.text(TextAll);
    r.fileDelete = texts.text(TextAutomatic);
    r.fileType = lk3Text();
    r.backupEventLog = texts.text(TextAutomatic);
    r.bufferSize = texts.text(words::blockSizeTextId(words::DefaultBlockSizeIndex));
    return r;
}

std::uint32_t encodeBackup(const DvrEditorRows &rows, const lang::StringTable &texts, QDateTime *userTime)
{
    std::uint32_t w = 0;
    if (rows.backup == texts.text(TextAutomatic))
        w |= words::AutomaticBackup;

    const std::vector<Period> periods = periodList(texts);
    int range = -1;
    for (const Period &p : periods) {
        if (rows.range == p.text) {
            range = p.index;
            break;
        }
    }
    // A range text that matches no entry is taken as a shown date: the last entry, "User Select"
    // (index 16), is stored and the date goes to *userTime at midnight. A row holding the literal
    // "User Select" text matches that entry and leaves *userTime untouched.
    if (range < 0) {
        range = periods.back().index;
        if (userTime)
            *userTime = QDateTime(rows.userDate, QTime(0, 0));
    }
    w |= static_cast<std::uint32_t>(range) & 0xFFFF;

    if (!rows.weekdays[0]) {
        for (int i = 1; i <= 7; ++i) {
            if (rows.weekdays[static_cast<std::size_t>(i)])
                w |= 1u << (16 + i);
        }
    }

    std::uint32_t file = 0;
    if (rows.file == texts.text(TextAll))
        file = words::FileAll;
    else if (rows.file == texts.text(TextEvent))
        file = words::FileEvent;
    else if (rows.file == texts.text(TextManualRecord))
        file = words::FileManual;
    // A File text matching none leaves 0, which decodes as "All"; an unmatched File Delete text
    // likewise leaves 0, which decodes as "Automatic".
    w |= file << 24;

    std::uint32_t del = 0;
    if (rows.fileDelete == texts.text(TextAutomatic))
        del = words::DeleteAutomatic;
    else if (rows.fileDelete == texts.text(TextManual))
        del = words::DeleteManual;
    else if (rows.fileDelete == texts.text(TextDiskFull))
        del = words::DeleteOnFullDisk;
    w |= del << 28;

    if (rows.fileType == texts.text(TextExecutable))
        w |= words::SelfPlaying;
    // Example: Automatic, 7 days (index 7), All days, All files, delete Automatic and LK3 give
    // 0x80000000 | 7 | 12<<24 | 3<<28 = 0xBC000007.
    return w;
}

std::uint32_t encodeConfig(const DvrEditorRows &rows, const lang::StringTable &texts)
{
    std::uint32_t w = 0;
    // Both are inverted bits, so any text other than Yes, or other than Automatic, sets the bit.
    if (rows.autoLogin != texts.text(TextYes))
        w |= words::NoAutoLogin;
    if (rows.backupEventLog != texts.text(TextAutomatic))
        w |= words::ManualLogBackup;
    // The buffer size index goes in bits 24 and up; a text matching no block size leaves index 0,
    // the 262144-byte size.
    for (int i = 0; i < static_cast<int>(words::BlockSizes.size()); ++i) {
        if (rows.bufferSize == texts.text(words::blockSizeTextId(i))) {
            w |= static_cast<std::uint32_t>(i) << 24;
            break;
        }
    }
    return w;
}

// Unlisted rows, None included, get an empty title.
QString rowTitle(EditorRow row, const lang::StringTable &texts)
{
    switch (row) {
    case EditorRow::Name: return texts.text(20034);
    case EditorRow::Group: return texts.text(20026);
    case EditorRow::Address: return texts.text(20035);
    case EditorRow::Mac: return texts.text(20036);
    case EditorRow::LoginId: return texts.text(20037);
    case EditorRow::Password: return texts.text(20038);
    case EditorRow::Port: return texts.text(20039);
    case EditorRow::Description: return texts.text(20040);
    case EditorRow::AutoLogin: return texts.text(20027);
    case EditorRow::Backup: return texts.text(20065);
    case EditorRow::Range: return texts.text(20041);
    case EditorRow::DayOfWeek: return texts.text(20042);
    case EditorRow::File: return texts.text(20043);
    case EditorRow::FileDelete: return texts.text(20044);
    case EditorRow::FileType: return texts.text(20045);
    case EditorRow::BackupEventLog: return texts.text(20030);
    case EditorRow::BufferSize: return texts.text(20196);
    case EditorRow::RateLimit: return texts.text(20900);
    case EditorRow::None: break;
    }
    return {};
}

} // namespace kestrel::directory
