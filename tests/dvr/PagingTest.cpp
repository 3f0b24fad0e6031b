// File-list paging and log ring arithmetic, without sockets.
#include "dvr/FileListFetch.h"
#include "dvr/LogPaging.h"

#include <gtest/gtest.h>

using namespace kestrel::dvr;
using namespace kestrel::dvr::protocol;

namespace {

// Each record's name is its index padded with '_' to 15 characters and its size is the index, so a
// test can tell which index landed where; announced always equals the number of records actually
// built.
FilePageReply pageOf(std::uint32_t first, std::uint32_t n)
{
    FilePageReply p;
    p.first = first;
    for (std::uint32_t i = 0; i < n; ++i) {
        DvrFileRecord r;
        r.name = QByteArray::number(first + i).leftJustified(15, '_');
        r.size = first + i;
        p.records.append(r);
    }
    p.announced = n;
    return p;
}

/// Plays a DVR with `count` files that answers every page request with up to `perPage` records
/// and returns the first indexes requested and how many list events came.
struct ListRun
{
    // The first index of each page request, in the order they were asked.
    QList<std::uint32_t> requests;
    // Both event counters come only from the final step, so each one is 0 or 1.
    int completeEvents = 0;
    int noFilesEvents = 0;
    qsizetype records = 0;
};

// onCount gives the first step, and every RequestPage is answered until another step comes; the
// guard of 10000 rounds ends a fetch that would keep asking forever.
ListRun fetchAll(std::uint32_t count, std::uint32_t perPage = 1024)
{
    FileListFetch fetch;
    ListRun run;
    FilePageRequest next;
    auto step = fetch.onCount(count, &next);
    for (int guard = 0; guard < 10000 && step == FileListFetch::Step::RequestPage; ++guard) {
        run.requests.append(next.first);
        // Every request asks for a full 1024, however many records came before.
        EXPECT_EQ(next.count, 1024u);
        // n = min(perPage, asked, remaining), where remaining is 0 once first is at or past count;
        // for count 2500 and first 2048 that is min(1024, 1024, 452) = 452.
        const auto n = std::min(perPage, std::min(next.count, count > next.first ? count - next.first : 0));
        step = fetch.onPage(pageOf(next.first, n), &next);
    }
    run.completeEvents = step == FileListFetch::Step::Complete ? 1 : 0;
    run.noFilesEvents = step == FileListFetch::Step::NoFiles ? 1 : 0;
    run.records = fetch.records().size();
    return run;
}

} // namespace

TEST(FileListFetch, PagesOf1024UntilTheCountIsReached)
{
    // 2500 files need three pages starting at 0, 1024 and 2048, and the last one brings 452
    // records.
    const auto r2500 = fetchAll(2500);
    EXPECT_EQ(r2500.requests, (QList<std::uint32_t> { 0, 1024, 2048 }));
    EXPECT_EQ(r2500.completeEvents, 1);
    EXPECT_EQ(r2500.records, 2500);

    // Exactly 1024 files end after one page, with no extra request for an empty second page.
    const auto r1024 = fetchAll(1024);
    EXPECT_EQ(r1024.requests, (QList<std::uint32_t> { 0 }));
    EXPECT_EQ(r1024.completeEvents, 1);

    // A count of 0 ends in NoFiles straight from onCount, without any request.
    const auto r0 = fetchAll(0);
    EXPECT_TRUE(r0.requests.isEmpty());
    EXPECT_EQ(r0.noFilesEvents, 1);

    // A DVR that sends smaller pages than asked is followed page by page.
    const auto small = fetchAll(1000, 300);
    // Each request starts where the records received so far end, so 1000 files at 300 per page
    // give 0, 300, 600 and 900, with 100 records on the last page.
    EXPECT_EQ(small.requests, (QList<std::uint32_t> { 0, 300, 600, 900 }));
    EXPECT_EQ(small.records, 1000);
}

TEST(FileListFetch, APageThatBringsNothingEndsTheList)
{
    FileListFetch fetch;
    FilePageRequest next;
    ASSERT_EQ(fetch.onCount(3000, &next), FileListFetch::Step::RequestPage);
    ASSERT_EQ(fetch.onPage(pageOf(0, 1024), &next), FileListFetch::Step::RequestPage);
    EXPECT_EQ(next.first, 1024u);
    // Empty, and then a page that repeats old records: neither asks again.
    EXPECT_EQ(fetch.onPage(pageOf(1024, 0), &next), FileListFetch::Step::Complete);
    // The 1024 records already received are kept, and the fetch counts as complete even though
    // 3000 were announced.
    EXPECT_EQ(fetch.records().size(), 1024);
    EXPECT_TRUE(fetch.isComplete());

    FileListFetch again;
    ASSERT_EQ(again.onCount(3000, &next), FileListFetch::Step::RequestPage);
    ASSERT_EQ(again.onPage(pageOf(0, 1024), &next), FileListFetch::Step::RequestPage);
    // The second page repeats indexes 0..1023; the record count stays at 1024 and the fetch
    // completes instead of asking again.
    EXPECT_EQ(again.onPage(pageOf(0, 1024), &next), FileListFetch::Step::Complete);
    EXPECT_EQ(again.records().size(), 1024);

    FileListFetch none;
    ASSERT_EQ(none.onCount(10, &next), FileListFetch::Step::RequestPage);
    // An empty first page ends as NoFiles rather than Complete because no record arrived at all.
    EXPECT_EQ(none.onPage(FilePageReply {}, &next), FileListFetch::Step::NoFiles);
    EXPECT_EQ(none.onPage(pageOf(0, 5), &next), FileListFetch::Step::Nothing) << "no fetch is running any more";
}

TEST(FileListFetch, RecordsBeyondTheCountAreDroppedAndHugeCountsCapped)
{
    FileListFetch fetch;
    FilePageRequest next;
    ASSERT_EQ(fetch.onCount(5, &next), FileListFetch::Step::RequestPage);
    // The count of 5 caps a page of 1024, so only indexes 0..4 are kept, and the last one has size
    // 4 from pageOf.
    EXPECT_EQ(fetch.onPage(pageOf(0, 1024), &next), FileListFetch::Step::Complete);
    EXPECT_EQ(fetch.records().size(), 5);
    EXPECT_EQ(fetch.records()[4].size, 4u);

    // The same object is reused here: onCount starts a new fetch, and a count of 0xFFFFFFFF is
    // held to MaxFiles.
    ASSERT_EQ(fetch.onCount(0xFFFFFFFFu, &next), FileListFetch::Step::RequestPage);
    EXPECT_EQ(fetch.count(), FileListFetch::MaxFiles);
    // A page whose first index lies far beyond the count writes nothing.
    EXPECT_EQ(fetch.onPage(pageOf(0xFFFFFF00u, 10), &next), FileListFetch::Step::NoFiles);
}

TEST(LogPaging, UnwrappedRingTotal40GivesPage3Of3With8Entries)
{
    LogPaging paging(LogKind::System);
    // The Total request asks for zero units at unit 0, so the reply carries only the ring total.
    const auto total = paging.request(static_cast<int>(LogMode::Total));
    EXPECT_EQ(total.firstUnit, 0u);
    EXPECT_EQ(total.units, 0u);

    // A unit is 8 entries and a page 2 units (16 entries); with 40 entries the last page starts at
    // entry 32, which is unit 4.
    const auto first = paging.onReply(LogPageReply { 0, 0, 40, false, {} });
    ASSERT_EQ(first.kind, LogPaging::Outcome::FollowUp);
    EXPECT_EQ(first.followUp.firstUnit, 4u); // entries 32..47
    EXPECT_EQ(first.followUp.units, 2u);

    const QList<DvrLogEntry> sixteen(16);
    // Only entries 32..39 exist out of 40, so the 16 entries sent are cut to 8 on page 3 of
    // ceil(40 / 16) = 3.
    const auto page = paging.onReply(LogPageReply { 4, 2, 40, false, sixteen });
    ASSERT_EQ(page.kind, LogPaging::Outcome::Page);
    EXPECT_EQ(paging.state().pageNumber, 3);
    EXPECT_EQ(paging.state().pageCount, 3);
    EXPECT_EQ(paging.state().entries, 8u);
    EXPECT_EQ(page.entries.size(), 8);
    EXPECT_FALSE(paging.state().wrapped);

    // Previous pages, newest to oldest.
    const auto prev = paging.request(static_cast<int>(LogMode::Previous));
    // From unit 4 one page back is unit 2, which holds entries 16..31, a full page 2.
    EXPECT_EQ(prev.firstUnit, 2u);
    paging.onReply(LogPageReply { 2, 2, 40, false, sixteen });
    EXPECT_EQ(paging.state().pageNumber, 2);
    EXPECT_EQ(paging.state().entries, 16u);
    // From page 2, Next and Newest both lead to unit 4 and Oldest to unit 0.
    EXPECT_EQ((paging.request(static_cast<int>(LogMode::Next)).firstUnit), 4u);
    EXPECT_EQ((paging.request(static_cast<int>(LogMode::Newest)).firstUnit), 4u);
    EXPECT_EQ((paging.request(static_cast<int>(LogMode::Oldest)).firstUnit), 0u);
    EXPECT_EQ((paging.request(99).firstUnit), 2u) << "any other mode: the last page again";

    // A reply with a position but no units is ignored.
    EXPECT_EQ(paging.onReply(LogPageReply { 6, 0, 40, false, {} }).kind, LogPaging::Outcome::Ignore);
}

TEST(LogPaging, WrappedRingAndThePageBeforePageOne)
{
    LogPaging system(LogKind::System);
    // A total of 16384 makes 16384 / 16 = 1024 pages, and with ringStart at 0 the page at unit 0
    // is page 1.
    system.onReply(LogPageReply { 0, 0, 16384, false, {} });
    system.onReply(LogPageReply { 0, 2, 16384, true, QList<DvrLogEntry>(16) });
    EXPECT_TRUE(system.state().wrapped);
    EXPECT_EQ(system.state().ringStart, 0u);
    EXPECT_EQ(system.state().pageNumber, 1);
    EXPECT_EQ(system.state().pageCount, 1024);
    EXPECT_EQ(system.state().entries, 16u);

    // Mode 2 on page 1 (F = 0) goes round to the last page of the ring.
    const auto prev = system.request(static_cast<int>(LogMode::Previous));
    // Unit 2046 is entry 2046 * 8 = 16368, the start of the last 16-entry page of the system ring.
    EXPECT_EQ(prev.firstUnit, 2046u);
    EXPECT_EQ(prev.units, 2u);

    LogPaging event(LogKind::Event);
    event.onReply(LogPageReply { 0, 0, 100, false, {} });
    event.onReply(LogPageReply { 0, 2, 100, false, QList<DvrLogEntry>(16) });
    // The event log's total is only 100, yet Previous from unit 0 goes to 0x7FFF * 2 = 65534, so
    // the wrap follows the event page mask and not the total.
    EXPECT_EQ(event.request(static_cast<int>(LogMode::Previous)).firstUnit, 0x7FFFu * 2) << "event log page mask";

    // A ring that wrapped with its newest entry at slot 99: oldest page starts at slot 112.
    LogPaging wrapped(LogKind::System);
    wrapped.onReply(LogPageReply { 0, 0, 100, false, {} });
    wrapped.onReply(LogPageReply { 12, 2, 100, true, QList<DvrLogEntry>(16) }); // entries 96..111
    // ringStart = (12 + 2) * 8 = 112, the first slot after the newest page.
    EXPECT_EQ(wrapped.state().ringStart, 112u);
    // The newest page of a wrapped ring is page 1024, and only slots 96..99 of it are counted,
    // giving 4 entries.
    EXPECT_EQ(wrapped.state().pageNumber, 1024);
    EXPECT_EQ(wrapped.state().entries, 4u);
    wrapped.onReply(LogPageReply { 10, 2, 100, false, QList<DvrLogEntry>(16) }); // 80..95; the flag stays set
    EXPECT_TRUE(wrapped.state().wrapped);
    // One page back from the newest is page 1023.
    EXPECT_EQ(wrapped.state().pageNumber, 1023);
    wrapped.onReply(LogPageReply { 14, 2, 100, false, QList<DvrLogEntry>(16) }); // 112..127: the oldest
    // The page that starts at ringStart is page 1 and holds a full 16 entries.
    EXPECT_EQ(wrapped.state().pageNumber, 1);
    EXPECT_EQ(wrapped.state().entries, 16u);
    // Oldest goes back to ringStart: 112 / 8 = unit 14.
    EXPECT_EQ(wrapped.request(static_cast<int>(LogMode::Oldest)).firstUnit, 14u);

    // A total lower than the one stored also means the ring wrapped.
    LogPaging lower(LogKind::System);
    lower.onReply(LogPageReply { 0, 0, 500, false, {} });
    // The reply's total of 20 is below the 500 stored, so wrapped is set even though the reply's
    // flag is false.
    lower.onReply(LogPageReply { 2, 2, 20, false, QList<DvrLogEntry>(16) });
    EXPECT_TRUE(lower.state().wrapped);
}

TEST(LogPaging, Next256AndEmptyLog)
{
    LogPaging paging(LogKind::System);
    paging.onReply(LogPageReply { 0, 0, 16384, false, {} });
    paging.onReply(LogPageReply { 2046, 2, 16384, false, QList<DvrLogEntry>(16) });
    // firstEntry = 2046 * 8 = 16368.
    EXPECT_EQ(paging.state().firstEntry, 16368u);
    const auto next = paging.request(static_cast<int>(LogMode::Next256));
    // Next256 asks for 256 entries, which is 32 units.
    EXPECT_EQ(next.units, 32u);
    EXPECT_EQ(next.firstUnit, 0u) << "(16368 + 16) AND 0x3FFF = 0";

    LogPaging empty(LogKind::Event);
    // A total of 0 yields a Page straight away, with no follow-up, no entries and a page count of
    // 0.
    const auto out = empty.onReply(LogPageReply { 0, 0, 0, false, {} });
    EXPECT_EQ(out.kind, LogPaging::Outcome::Page);
    EXPECT_EQ(empty.state().pageCount, 0);
    EXPECT_TRUE(out.entries.isEmpty());

    // Entries that do not fit the payload are trimmed.
    LogPaging trimmed(LogKind::System);
    trimmed.onReply(LogPageReply { 0, 0, 40, false, {} });
    // The reply covers 2 units (16 entries) but brings only 3, and the counted entries follow what
    // arrived.
    const auto few = trimmed.onReply(LogPageReply { 2, 2, 40, false, QList<DvrLogEntry>(3) });
    EXPECT_EQ(few.entries.size(), 3);
    EXPECT_EQ(trimmed.state().entries, 3u);
}
