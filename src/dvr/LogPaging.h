#pragma once

#include "dvr/protocol/LogMessages.h"

#include <QList>

#include <cstdint>

namespace kestrel::dvr {

/// Which of a DVR's two logs.
enum class LogKind : int { System = 0, Event = 1 };

/// What a log request asks for.
enum class LogMode : int {
    Total = 0, ///< the total only; the client then fetches the newest page by itself
    Oldest = 1, ///< the oldest page
    Previous = 2, ///< the page before the last one received (older)
    Next = 3, ///< the page after the last one received (newer)
    Newest = 4, ///< the newest page
    Next256 = 16, ///< the next 256 entries after the last page
    Again = 5, ///< any other value: the last page again
};

/// Paging state of one log as the page event reports it.
struct LogPageState
{
    bool wrapped = false; ///< the DVR's ring has wrapped
    std::uint32_t entries = 0; ///< entries in the last page received (N)
    std::uint32_t firstEntry = 0; ///< first entry index of the last page (F)
    std::uint32_t ringStart = 0; ///< index of the oldest entry when wrapped, else 0 (R)
    std::uint32_t total = 0; ///< total entries reported by the DVR (T)
    std::uint16_t pageNumber = 0; ///< from 1 (oldest) to pageCount (newest)
    std::uint16_t pageCount = 0;
};

/// The ring arithmetic of log paging, free of sockets: the request payload for each mode and what
/// a reply means. Pages are 16 entries; positions travel in units of 8 entries. The system log's
/// ring holds 16,384 entries (1,024 pages), the event log's 524,288 (32,768 pages).
///
/// What a DVR reports is held to what can be true: a total above the ring's size counts as the
/// ring's size, and a page keeps no more entries than were asked for and than the reply carried.
class LogPaging
{
public:
    explicit LogPaging(LogKind kind);

    LogKind kind() const { return m_kind; }
    std::uint32_t ringPages() const;
    std::uint32_t pageMask() const { return ringPages() - 1; }
    std::uint32_t entryMask() const;

    /// The request for `mode` (any value not listed in LogMode asks for the last page again).
    /// Next256 moves the first entry index forward first.
    protocol::LogRequest request(int mode);

    struct Outcome
    {
        enum Kind {
            Ignore, ///< a reply with a non-zero position and no units
            FollowUp, ///< the total arrived: send `followUp`, no event
            Page, ///< a page arrived: raise the page event with state() and `entries`
        } kind
            = Ignore;
        protocol::LogRequest followUp;
        QList<protocol::DvrLogEntry> entries; ///< the N entries of the page
    };
    Outcome onReply(const protocol::LogPageReply &reply);

    const LogPageState &state() const { return m_state; }

private:
    protocol::LogRequest requestFor(int mode);

    LogKind m_kind;
    LogPageState m_state;
    std::uint32_t m_askedEntries = 16; ///< entries the last request asked for
};

} // namespace kestrel::dvr
