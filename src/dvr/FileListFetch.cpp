#include "dvr/FileListFetch.h"

#include "dvr/protocol/Command.h"

#include <algorithm>

namespace kestrel::dvr {

using namespace protocol;

void FileListFetch::reset()
{
    m_records.clear();
    m_count = 0;
    m_announced = 0;
    m_requested = 0;
    m_filled = 0;
    m_fetching = false;
    m_complete = false;
}

FileListFetch::Step FileListFetch::onCount(std::uint32_t count, FilePageRequest *next)
{
    reset();
    if (count == 0)
        return Step::NoFiles;
    m_count = std::min(count, MaxFiles);
    m_announced = count;
    m_fetching = true;
    m_requested = 0;
    *next = FilePageRequest { 0, sizes::FilePageRecords };
    return Step::RequestPage;
}

FileListFetch::Step FileListFetch::onPage(const FilePageReply &page, FilePageRequest *next)
{
    if (!m_fetching)
        return Step::Nothing;
    const std::uint64_t first = page.first;
    // Records are taken in order only: a page that starts beyond what has arrived would leave a
    // gap sized by the DVR's word alone. It ends the list with what has arrived.
    if (first > m_filled)
        return finish();
    const std::uint64_t end = std::min<std::uint64_t>(first + static_cast<std::uint64_t>(page.records.size()), m_count);
    if (first < end) {
        // Sized by the records that arrived (a page holds at most what its payload carried).
        if (m_records.size() < static_cast<qsizetype>(end))
            m_records.resize(static_cast<qsizetype>(end));
        std::copy(page.records.cbegin(), page.records.cbegin() + static_cast<qsizetype>(end - first),
            m_records.begin() + static_cast<qsizetype>(first));
    }
    // Progress means records at or after the index asked for.
    if (end <= m_requested)
        return finish();
    m_filled = static_cast<std::uint32_t>(end);
    if (m_filled >= m_count)
        return finish();
    m_requested = m_filled;
    *next = FilePageRequest { m_requested, sizes::FilePageRecords };
    return Step::RequestPage;
}

FileListFetch::Step FileListFetch::finish()
{
    m_fetching = false;
    m_records.resize(std::min<qsizetype>(m_records.size(), m_filled));
    if (m_records.isEmpty()) {
        m_count = 0;
        return Step::NoFiles;
    }
    m_complete = true;
    return Step::Complete;
}

} // namespace kestrel::dvr
