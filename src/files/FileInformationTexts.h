#pragma once

#include "files/FileInformation.h"

#include <QString>

namespace kestrel::lang {
class StringTable;
}

namespace kestrel::files {

/// The texts of the file information: model and version, language, MAC address, video mode,
/// record time and the per-channel setting cells in their long and short forms. Long texts come
/// from the string table (so they follow the language file); short ones are fixed abbreviations.
class FileInformationTexts
{
public:
    explicit FileInformationTexts(const lang::StringTable &strings)
        : m_strings(strings)
    {
    }

    QString modelName(const FileInformation &info) const;
    /// "System Version :" value: the model name with the firmware version, or "Unknown".
    QString systemVersion(const FileInformation &info) const;
    QString language(int code) const;
    QString macAddress(const FileInformation &info) const;
    QString videoMode(const FileInformation &info) const;
    QString recordTime(const FileInformation &info) const;

    QString event(int code, bool longForm) const;
    /// `channel` matters because bit 4 of channel 1's code is the video standard, not resolution.
    QString resolution(int code, int channel, bool longForm) const;
    QString compression(int code, bool longForm) const;
    QString frameRate(int code, bool longForm) const;
    QString audio(int code, bool longForm) const;
    QString preRecord(int code, bool longForm) const;

    /// The record status of a channel as 120 characters, one per 30 seconds: '.' not recorded,
    /// '=' recorded normally (or by an event on a channel whose event setting is neither Motion nor
    /// Sensor, which the bar shows in the same colour), 'M' recorded by Motion, 'S' by Sensor.
    static QString statusBar(const FileInformation &info, int channel);

private:
    const lang::StringTable &m_strings;
};

} // namespace kestrel::files
