#pragma once

#include "dvr/LogPaging.h"
#include "store/Statement.h"

#include <QDate>
#include <QString>

#include <optional>
#include <vector>

namespace kestrel::logs {

/// Which log a query reads: the program log or one of a DVR's two logs.
enum class LogSource { Program, DvrSystem, DvrEvent };

LogSource sourceOf(dvr::LogKind kind);

/// Whole days from `from` 00:00:00 to `to` 23:59:59, used as given: a range whose `from` lies
/// after its `to` selects nothing (the Log Viewer swaps the two before it searches).
struct DateRange
{
    QDate from;
    QDate to;

    /// The same days with the two ends in order.
    DateRange ordered() const { return from <= to ? *this : DateRange { to, from }; }
    friend bool operator==(const DateRange &, const DateRange &) = default;
};

/// Levels of the DVR system log (LEVEL >> 12) and of the program log's severity letter.
enum class LogLevel { Normal = 1, Warning = 2, Error = 3, Critical = 4 };

/// The program log's filter. An unset or empty letter set, and a set holding every letter of its
/// list, add no condition (the Log Viewer marks everything when nothing is marked).
struct ProgramLogFilter
{
    /// No range: every row (opening the viewer and "Reset").
    std::optional<DateRange> dates;
    /// Severity letters among N, W, E, C, matched at the start of LOG_TYPE.
    std::optional<QString> severities;
    /// Kind letters (L R D S X I U K M B F A J), each matched anywhere in LOG_TYPE.
    std::optional<QString> kinds;

    static const QString &severityLetters(); ///< "NWEC"
    static const QString &kindLetters(); ///< "LRDSXIUKMBFAJ"
};

/// The type groups of the system log: 0x100-0x1FF System, 0x200-0x2FF Disk, 0x300-0x3FF Network.
enum class SystemLogType { System = 1, Disk = 2, Network = 3 };

/// A DVR log's filter. Levels apply to the system log only: an empty set adds no condition; a
/// non-empty set keeps the rows whose LEVEL lies in the range of a listed level (so every level
/// listed still leaves out rows of levels outside 1-4). Types: an empty set and the full set add
/// no condition.
struct DvrLogFilter
{
    std::optional<DateRange> dates;
    std::vector<LogLevel> levels;
    /// System log: the groups to keep.
    std::vector<SystemLogType> systemTypes;
    /// Event log: the event codes to keep (eventCodes() lists those the log knows).
    std::vector<int> eventTypes;

    /// 0x1400 Format ... 0x1440 POS, in the order of the search dialog's type list.
    static const std::vector<int> &eventCodes();
};

/// A WHERE condition with its values bound, never pasted: "" means none.
struct LogCondition
{
    QString sql;
    std::vector<store::SqlValue> values;

    void add(const QString &piece, std::vector<store::SqlValue> pieceValues = {});
};

/// The condition a filter stands for, on KESTREL_LOG, SYSTEM_LOG or EVENT_LOG.
LogCondition conditionOf(const ProgramLogFilter &filter);
LogCondition conditionOf(LogSource source, const DvrLogFilter &filter);

/// "YYYY-MM-DD 00:00:00" and "YYYY-MM-DD 23:59:59": the ends of a range as LOG_DATE compares.
QString dayStart(const QDate &date);
QString dayEnd(const QDate &date);

} // namespace kestrel::logs
