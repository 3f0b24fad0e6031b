// The log backup of a DVR whose log replies claim more than they carry: more units per page than
// the entries in it, and a total larger than any ring. What is stored is what arrived, once.
#include "LogBackupFixture.h"

namespace kestrel::logs::test {
namespace {

struct Lie
{
    const char *name;
    quint32 units; ///< units every page announces (0: the truth)
    quint32 total; ///< total every reply reports (0: the truth)
};

const Lie lies[] = {
    { "256 units announced", 256, 0 },
    { "4 billion units announced", 0xFFFFFFFFu, 0 },
    { "a total above the ring", 0, 0xFFFFFFFFu },
    { "both", 0x80000000u, 0x1999999Au },
};

/// Every row of `stored` is one of `expected`, in the same order.
bool subsequence(const std::vector<store::DvrLogRow> &stored, const std::vector<store::DvrLogRow> &expected)
{
    auto at = expected.begin();
    for (const auto &row : stored) {
        at = std::find_if(at, expected.end(), [&](const store::DvrLogRow &e) { return sameRow(row, e); });
        if (at == expected.end())
            return false;
        ++at;
    }
    return true;
}

class LogBackupLyingDvrTest : public LogBackupTest,
                              public ::testing::WithParamInterface<std::tuple<sim::Generation, int>>
{
};

TEST_P(LogBackupLyingDvrTest, PagesClaimingMoreEntriesThanTheyCarryStoreOnlyWhatTheyCarry)
{
    const Lie &lie = lies[std::get<1>(GetParam())];
    SCOPED_TRACE(lie.name);
    startDvrs(std::get<0>(GetParam()), 1, 40, 70);
    simulator->dvr(0).faults().claimLogUnits = lie.units;
    simulator->dvr(0).faults().claimLogTotal = lie.total;
    auto dvr = makeDvr(0);
    ASSERT_TRUE(dvr->login());
    for (const LogKind kind : { LogKind::System, LogKind::Event }) {
        SCOPED_TRACE(static_cast<int>(kind));
        const auto result = dvr->backupOnce(kind);
        ASSERT_TRUE(result);
        const std::vector<store::DvrLogRow> expected = expectedRows(0, kind);
        if (lie.total == 0) {
            EXPECT_EQ(result->stored, static_cast<std::int64_t>(expected.size()));
            EXPECT_TRUE(sameRows(storedRows(0, kind), expected));
        } else {
            // A DVR that claims entries it does not have (pages past its end are empty): the
            // download ends, and nothing is stored that the DVR did not send.
            EXPECT_LE(result->stored, static_cast<std::int64_t>(expected.size()));
            EXPECT_TRUE(subsequence(storedRows(0, kind), expected));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lies, LogBackupLyingDvrTest,
    ::testing::Combine(::testing::Values(sim::Generation::BigEndian, sim::Generation::LittleEndian),
        ::testing::Range(0, static_cast<int>(std::size(lies)))));

} // namespace
} // namespace kestrel::logs::test
