#pragma once

#include "dvr/protocol/FileMessages.h"

#include <QList>

#include <cstdint>

namespace kestrel::dvr {

/// The paging of one file-list fetch, free of sockets: the count reply starts it, each page
/// reply either asks for the next page of 1,024 or completes the list. Records beyond the
/// announced count are dropped; a page that brings no new record (nothing, or only records
/// before the one asked for) ends the list with what has arrived, so a DVR that stops sending
/// records cannot make the client ask for the same page forever.
///
/// Memory follows what arrived, never what the DVR announced: the list grows page by page, and a
/// record costs its 36 bytes (the name held in place). A count above MaxFiles is cut to MaxFiles
/// (and remembered, so that the owner can say so); pages are at most MaxFiles / 1,024.
class FileListFetch
{
public:
    /// More records than this are not kept (a DVR records one file per hour at most per file
    /// slot; a million files is over a century of recording), so a bogus count cannot make the
    /// client allocate without bound.
    static constexpr std::uint32_t MaxFiles = 1u << 20;

    enum class Step {
        Nothing, ///< the reply does not belong to a running fetch
        RequestPage, ///< send the page request in `next`
        NoFiles, ///< the DVR has no files (or none arrived)
        Complete, ///< records() holds the list
    };

    /// Forgets the list; a new fetch begins with the next count reply.
    void reset();

    Step onCount(std::uint32_t count, protocol::FilePageRequest *next);
    Step onPage(const protocol::FilePageReply &page, protocol::FilePageRequest *next);

    bool isFetching() const { return m_fetching; }
    bool isComplete() const { return m_complete; }
    /// The announced count, capped at MaxFiles.
    std::uint32_t count() const { return m_count; }
    /// The count the DVR announced, uncut.
    std::uint32_t announced() const { return m_announced; }
    /// The DVR announced more files than MaxFiles: the list holds the first MaxFiles at most.
    bool exceededLimit() const { return m_announced > MaxFiles; }
    const QList<protocol::DvrFileRecord> &records() const { return m_records; }

private:
    Step finish();

    QList<protocol::DvrFileRecord> m_records;
    std::uint32_t m_count = 0;
    std::uint32_t m_announced = 0;
    std::uint32_t m_requested = 0; ///< first index of the outstanding page request
    std::uint32_t m_filled = 0; ///< records [0, m_filled) have arrived
    bool m_fetching = false;
    bool m_complete = false;
};

} // namespace kestrel::dvr
