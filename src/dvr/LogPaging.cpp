/*
 * Turns a log mode into the page request sent to the DVR, and a reply into paging state plus the
 * entries to show. request() records how many entries it asked for, and onReply() clips the page
 * to that count, so each reply should answer the request made just before it. A reply with
 * position and units both zero carries only the total: it resets the state and produces a
 * follow-up request for the newest page. Any other reply with units updates the total, first
 * entry, wrap flag, ring start and page number.
 */
#include "dvr/LogPaging.h"

#include <algorithm>

namespace kestrel::dvr {

using namespace protocol;

LogPaging::LogPaging(LogKind kind)
    : m_kind(kind)
{
}

std::uint32_t LogPaging::ringPages() const
{
    // Both counts are powers of two, so pageMask() (count − 1) wraps a page index with a bitwise
    // and.
    return m_kind == LogKind::System ? 1024u : 32768u;
}

std::uint32_t LogPaging::entryMask() const
{
    // One less than the ring's entry count: 16,383 = 1,024 × 16 − 1 and 524,287 = 32,768 × 16 − 1.
    return m_kind == LogKind::System ? 0x3FFFu : 0x7FFFFu;
}

LogRequest LogPaging::request(int mode)
{
    const LogRequest r = requestFor(mode);
    // Units of 8 entries: two units ask for 16 entries, Next256's 32 units ask for 256, and Total
    // asks for none.
    m_askedEntries = r.units * 8;
    return r;
}

LogRequest LogPaging::requestFor(int mode)
{
    // Unsigned arithmetic on purpose: the page before page 1 wraps round to the end of the ring.
    const std::uint32_t m = pageMask();
    const std::uint32_t f = m_state.firstEntry;
    switch (mode) {
    case static_cast<int>(LogMode::Total):
        return { 0, 0 };
    case static_cast<int>(LogMode::Oldest):
        // The page index is shifted down by 4, then doubled into units: ring start 4,800 is page
        // 300, unit 600.
        return { (m_state.ringStart >> 4) * 2, 2 };
    case static_cast<int>(LogMode::Previous):
        // On the system log with F = 0, 0 − 16 wraps to 0xFFFFFFF0; shifted and masked that is
        // page 1,023, the end of the ring (unit 2,046).
        return { (((f - 16) >> 4) & m) * 2, 2 };
    case static_cast<int>(LogMode::Next):
        // F = 16,368 (last system page) plus 16 is page 1,024, which the mask turns into page 0.
        return { (((f + 16) >> 4) & m) * 2, 2 };
    case static_cast<int>(LogMode::Newest):
        // Total 35 gives (34 >> 4) × 2 = unit 4, the page holding entries 32..34.
        return { m_state.total == 0 ? 0 : ((m_state.total - 1) >> 4) * 2, 2 };
    case static_cast<int>(LogMode::Next256):
        // Skips past the entries of the last page, wrapping within the ring, before asking for 256
        // entries from there.
        m_state.firstEntry = (f + m_state.entries) & entryMask();
        return { ((m_state.firstEntry >> 4) & m) * 2, 32 };
    default:
        // Again and every unlisted mode ask for the page holding F.
        return { ((f >> 4) & m) * 2, 2 };
    }
}

LogPaging::Outcome LogPaging::onReply(const LogPageReply &reply)
{
    Outcome out;
    const std::uint32_t m = pageMask();
    const std::uint32_t ringEntries = ringPages() * 16;
    // The total-only reply: the ring is taken as unwrapped again.
    if (reply.firstUnit == 0 && reply.units == 0) {
        const std::uint32_t total = std::min(reply.total, ringEntries);
        m_state.wrapped = false;
        m_state.ringStart = 0;
        m_state.total = total;
        if (total == 0) {
            // An empty log: report an empty page instead of asking for a page before entry 0.
            m_state.firstEntry = 0;
            m_state.entries = 0;
            m_state.pageNumber = 0;
            m_state.pageCount = 0;
            out.kind = Outcome::Page;
            return out;
        }
        out.kind = Outcome::FollowUp;
        out.followUp = { (((total - 1) >> 4) & m) * 2, 2 };
        // The follow-up bypasses request(), so the asked count is set here.
        m_askedEntries = out.followUp.units * 8;
        return out;
    }
    // A non-zero position with no units leaves the state alone and yields Ignore.
    if (reply.units == 0)
        return out;

    // No ring holds more than its size, whatever the DVR says.
    const std::uint64_t t = std::min(reply.total, ringEntries);
    const std::uint64_t f = static_cast<std::uint64_t>(reply.firstUnit) * 8;
    const std::uint64_t n = static_cast<std::uint64_t>(reply.units) * 8;
    // The wrap flag is only cleared by a total-only reply; a total smaller than the last one also
    // counts as a wrap.
    if (reply.wrappedMark || t < m_state.total)
        m_state.wrapped = true;
    m_state.total = static_cast<std::uint32_t>(t);
    m_state.firstEntry = static_cast<std::uint32_t>(f);

    // Pages needed for T entries, rounded up: T = 35 gives 3.
    const std::uint64_t pagesBefore = t == 0 ? 0 : ((t - 1) >> 4) + 1;
    if (!m_state.wrapped) {
        m_state.ringStart = 0;
        m_state.pageCount = static_cast<std::uint16_t>(std::min<std::uint64_t>(pagesBefore, 0xFFFF));
        // F = 32 gives page 3.
        m_state.pageNumber = static_cast<std::uint16_t>(std::min<std::uint64_t>(f / 16 + 1, 0xFFFF));
    } else {
        // Oldest entry is the start of the page after the one holding entry T − 1, wrapped: system
        // T = 4,800 gives R = 4,800, T = 16,384 gives R = 0.
        const std::uint64_t r = (pagesBefore & m) * 16;
        m_state.ringStart = static_cast<std::uint32_t>(r);
        m_state.pageCount = static_cast<std::uint16_t>(ringPages());
        std::uint64_t number;
        // With R = 4,800 and T = 4,800: F = 4,800 is page 1; F = 4,784 gives 1,024 − 0 = page
        // 1,024; F = 0 gives 1,024 − 299 = page 725.
        if (f >= r)
            number = ((f - r) >> 4) + 1;
        else
            number = ringPages() - (t >= f + 1 ? (t - f - 1) >> 4 : 0);
        m_state.pageNumber = static_cast<std::uint16_t>(std::min<std::uint64_t>(number, 0xFFFF));
    }

    // Entries from F up to T, else the reply's units: T = 35, F = 32, N = 16 keeps 3.
    std::uint64_t entries = t > f ? t - f : 0;
    if (entries == 0 || n < entries)
        entries = n;
    // Never more than asked for, nor than the reply carried.
    entries = std::min<std::uint64_t>(entries, m_askedEntries);
    entries = std::min<std::uint64_t>(entries, static_cast<std::uint64_t>(reply.entries.size()));
    m_state.entries = static_cast<std::uint32_t>(entries);
    out.kind = Outcome::Page;
    out.entries = reply.entries.mid(0, static_cast<qsizetype>(entries));
    return out;
}

} // namespace kestrel::dvr
