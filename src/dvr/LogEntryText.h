#pragma once

#include "dvr/LogPaging.h"
#include "dvr/protocol/DvrLogEntry.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace kestrel::lang {
class StringTable;
}

namespace kestrel::dvr {

/// How `kestrel-dvr log` shows one log entry: level and type names of the entry code, date and
/// time, value and text, as a text line, a CSV line or a JSON object.
class LogEntryText
{
public:
    LogEntryText(const lang::StringTable &texts, LogKind kind);

    /// Level name: system log codes carry it in their top four bits; event log entries have none.
    QString level(std::uint16_t code) const;
    /// Type name from the code's range (system) or the whole code (event); empty when unknown.
    QString type(std::uint16_t code) const;

    QString line(const protocol::DvrLogEntry &e) const;
    QString csvLine(const protocol::DvrLogEntry &e) const;
    QJsonObject json(const protocol::DvrLogEntry &e) const;
    static QString csvHeader();

    /// Date and time of the entry (local time, milliseconds included); invalid for nonsense dates.
    static QDateTime time(const protocol::DvrLogEntry &e);
    /// "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS" (also with 'T'); invalid otherwise.
    static QDateTime parseSince(const QString &text);

private:
    const lang::StringTable &m_texts;
    LogKind m_kind;
};

} // namespace kestrel::dvr
