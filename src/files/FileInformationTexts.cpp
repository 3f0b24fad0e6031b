/*
 * Turns the decoded values of a FileInformation into the texts the file information shows. Long
 * forms are looked up in the string table by id, so they follow the loaded language, while short
 * forms are fixed Latin abbreviations. Codes outside the known ones fall back to an Unknown text,
 * a bare number or a default cell rather than an empty string.
 */
#include "files/FileInformationTexts.h"

#include "lang/StringTable.h"

namespace kestrel::files {

namespace {
namespace sid {
constexpr int Off = 20181, Motion = 20182, Sensor = 20183, Low = 20184, Qvga = 20185, Sif = 20186, High = 20187,
              FourSif = 20188, Buffer = 20189, LowQuality = 20191, HighQuality = 20192;
constexpr int English = 20167; // to 20175 Finnish, language codes 0 to 8
constexpr int Czech = 20176;
constexpr int Korean = 20177; // to 20180 Traditional Chinese, codes 128 to 131
} // namespace sid

QString number(int v)
{
    return QString::number(v);
}

} // namespace

QString FileInformationTexts::modelName(const FileInformation &info) const
{
    return m_strings.text(lang::modelNameId(info.systemId, info.modelVariant));
}

QString FileInformationTexts::systemVersion(const FileInformation &info) const
{
    // Only system ids 3 to 14 get a version; e.g. version 2, 1, 7 gives the model name, two
    // spaces, "2.1.7" and a trailing space.
    if (info.systemId < 3 || info.systemId > 14)
        return m_strings.text(lang::ids::Unknown);
    return QStringLiteral("%1  %2.%3.%4 ")
        .arg(modelName(info))
        .arg(info.version[0])
        .arg(info.version[1])
        .arg(info.version[2]);
}

QString FileInformationTexts::language(int code) const
{
    // Three id ranges follow each other: codes 0 to 8 count up from English (code 3 gives id
    // 20170), code 32 is Czech, and codes 128 to 131 count up from Korean.
    if (code >= 0 && code <= 8)
        return m_strings.text(sid::English + code);
    if (code == 32)
        return m_strings.text(sid::Czech);
    if (code >= 128 && code <= 131)
        return m_strings.text(sid::Korean + code - 128);
    return m_strings.text(lang::ids::Unknown);
}

QString FileInformationTexts::macAddress(const FileInformation &info) const
{
    QString out;
    for (std::size_t i = 0; i < info.mac.size(); ++i) {
        if (i)
            out += QLatin1Char('-');
        // Each byte becomes two upper-case hex digits, zero-padded and joined by dashes, so 0x0A
        // gives "0A".
        out += QStringLiteral("%1").arg(info.mac[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QString FileInformationTexts::videoMode(const FileInformation &info) const
{
    return info.ntsc ? QStringLiteral("NTSC") : QStringLiteral("PAL");
}

QString FileInformationTexts::recordTime(const FileInformation &i) const
{
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // The hour appears twice because both times lie in the one hour of the recording; a firstTime
    // of 125 shows as minute 02, second 05.
    return QStringLiteral("%1-%2-%3   %4:%5:%6  ~  %7:%8:%9")
        .arg(i.year, 4, 10, QLatin1Char('0'))
        .arg(two(i.month), two(i.day), two(i.hour), two(i.firstMinute()), two(i.firstSecond()), two(i.hour),
            two(i.lastMinute()), two(i.lastSecond()));
}

QString FileInformationTexts::event(int code, bool longForm) const
{
    switch (code) {
    case 0:
        return longForm ? m_strings.text(sid::Off) : QStringLiteral("Off");
    case 1:
        return longForm ? m_strings.text(sid::Motion) : QStringLiteral("Mot.");
    case 2:
        return longForm ? m_strings.text(sid::Sensor) : QStringLiteral("Sens.");
    default:
        return number(code); // not a setting the recorders know; show the code rather than nothing
    }
}

QString FileInformationTexts::resolution(int code, int channel, bool longForm) const
{
    // Only channel 0 carries the video standard bit, so it is cleared there before matching; on
    // other channels the code is matched as given. Any code but 1, 2, 3 and 10 shows as 4SIF.
    if (channel == 0)
        code &= ~format::NtscBit;
    int id = sid::FourSif;
    switch (code) {
    case 1:
        id = sid::Low;
        break;
    case 2:
        id = sid::Sif;
        break;
    case 3:
        id = sid::High;
        break;
    case 10:
        id = sid::Qvga;
        break;
    default:
        break;
    }
    if (longForm)
        return m_strings.text(id);
    switch (id) {
    case sid::Low:
        return QStringLiteral("Low");
    case sid::Sif:
        return QStringLiteral("SIF");
    case sid::High:
        return QStringLiteral("High");
    case sid::Qvga:
        return QStringLiteral("QVGA");
    default:
        return QStringLiteral("4SIF");
    }
}

QString FileInformationTexts::compression(int code, bool longForm) const
{
    QString text = number(code + 1);
    // The shown number is one above the code; in the long form, codes divisible by 8 add a quality
    // note, high for 0 and low otherwise, e.g. code 8 gives "9" followed by the low-quality text
    // in brackets.
    if (longForm && code % 8 == 0)
        text += QLatin1Char('(') + m_strings.text(code == 0 ? sid::HighQuality : sid::LowQuality) + QLatin1Char(')');
    return text;
}

QString FileInformationTexts::frameRate(int code, bool longForm) const
{
    QString text;
    // Codes above 3 count quarter frames per second, rounded down (code 30 gives "7"); code 1 is a
    // quarter and every other code up to 3 a half.
    if (code > 3)
        text = number(code / 4);
    else if (code == 1)
        text = QStringLiteral("1/4");
    else
        text = QStringLiteral("1/2");
    return longForm ? text + QStringLiteral(" fps") : text;
}

QString FileInformationTexts::audio(int code, bool longForm) const
{
    if (code == format::NoAudio)
        return longForm ? m_strings.text(sid::Off) : QStringLiteral("Off");
    // Any other code names its audio input counting from 1, the same in both forms.
    return QStringLiteral("#%1").arg(code + 1);
}

QString FileInformationTexts::preRecord(int code, bool longForm) const
{
    if (code == 0)
        return longForm ? m_strings.text(sid::Off) : QStringLiteral("Off");
    if (code == 255)
        return longForm ? m_strings.text(sid::Buffer) : QStringLiteral("Buf");
    // Other pre-record codes reuse the frame rate texts.
    return frameRate(code, longForm);
}

QString FileInformationTexts::statusBar(const FileInformation &info, int channel)
{
    QString bar(format::BitmapColumns, QLatin1Char('.'));
    // A channel out of range gets an all-dot bar rather than an error.
    if (channel < 0 || channel >= format::ChannelSlots)
        return bar;
    const int setting = info.channel[std::size_t(channel)].event;
    for (int column = 0; column < format::BitmapColumns; ++column) {
        if (!info.isRecorded(channel, column))
            continue;
        QChar c = QLatin1Char('=');
        // An event column only gets a letter when the channel's event setting is Motion (1) or
        // Sensor (2).
        if (info.isEvent(channel, column) && setting == 1)
            c = QLatin1Char('M');
        else if (info.isEvent(channel, column) && setting == 2)
            c = QLatin1Char('S');
        bar[column] = c;
    }
    return bar;
}

} // namespace kestrel::files
