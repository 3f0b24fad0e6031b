// Copies limited to a rate: the DVR's own limit (its record) and the limit all copies share, the
// tighter one winning, against the in-process simulator. The copy keeps its one request on the
// wire, spaced out, and stays byte-identical.
#include "SessionSimFixture.h"

#include "backup/RateLimit.h"

#include <QElapsedTimer>

namespace kestrel::backup {
namespace {

using namespace std::chrono_literals;
using Clock = RateLimit::Clock;

TEST(RateLimitTest, SpacesBookedRequestsAtTheRateAndKeepsNoCreditWhenIdle)
{
    const Clock::time_point t0 = Clock::now();
    RateLimit limit(8000); // 1,000,000 bytes per second
    EXPECT_EQ(limit.book(100'000, t0), t0);
    EXPECT_EQ(limit.book(100'000, t0), t0 + 100ms);
    EXPECT_EQ(limit.book(50'000, t0 + 20ms), t0 + 200ms);
    // Ten idle seconds later the next request goes at once, and the one after it a full interval later.
    EXPECT_EQ(limit.book(100'000, t0 + 10s), t0 + 10s);
    EXPECT_EQ(limit.book(100'000, t0 + 10s), t0 + 10s + 100ms);
    // A lifted limit lets everything go at once; a negative rate is no limit either.
    limit.setRate(0);
    EXPECT_EQ(limit.book(100'000, t0 + 10s), t0 + 10s);
    limit.setRate(-5);
    EXPECT_EQ(limit.rate(), 0);

    struct Case
    {
        std::int64_t a, b, tighter;
    };
    for (const Case &c :
        { Case { 0, 0, 0 }, Case { 0, 500, 500 }, Case { 800, 0, 800 }, Case { 800, 500, 500 }, Case { -1, 300, 300 } })
        EXPECT_EQ(RateLimit::tighter(c.a, c.b), c.tighter) << c.a << " " << c.b;
}

struct LimitCase
{
    const char *name;
    const char *dvrLimit; ///< the record's rate-limit row
    std::int64_t sharedLimit;
    std::int64_t expected; ///< kbit/s the copy should keep to
};

class SessionRateLimitTest : public SessionSimTest, public ::testing::WithParamInterface<LimitCase>
{
protected:
    /// One finished recording of 600 KB (and the one being recorded, never copied).
    sim::DvrConfig dvrConfig() const override
    {
        sim::DvrConfig c = SessionSimTest::dvrConfig();
        c.fileCount = 2;
        c.minFileSize = c.maxFileSize = 600 * 1024;
        return c;
    }
};

TEST_P(SessionRateLimitTest, TheCopyKeepsToTheTighterLimitAndStaysByteIdentical)
{
    const LimitCase &c = GetParam();
    const int key = addDvr([&c](directory::DvrEditorRows &rows) { rows.rateLimit = QString::fromLatin1(c.dvrLimit); });
    directory::DvrDirectory dir(files, directory::DvrDirectory::Target::Live, texts);
    ASSERT_EQ(dir.read(key)->rate, QString::fromLatin1(c.dvrLimit).toInt());

    DvrSession::Services s = services();
    s.sharedLimit = std::make_shared<RateLimit>(c.sharedLimit);
    DvrSession session(key, s);
    QElapsedTimer copying;
    qint64 elapsedMs = -1;
    qint64 copied = 0;
    int code = -1;
    QObject::connect(&session, &DvrSession::copyingChanged, &session, [&](int, bool on) {
        if (on)
            copying.start();
    });
    QObject::connect(&session, &DvrSession::copyEnded, &session, [&](int, int endCode, qint64 bytes) {
        elapsedMs = copying.elapsed();
        code = endCode;
        copied = bytes;
    });
    session.login(false);
    ASSERT_TRUE(test::waitFor([&] { return session.isCopying(); }));
    EXPECT_EQ(session.rateLimit(), c.expected);
    ASSERT_TRUE(test::waitFor([&] { return elapsedMs >= 0; }, 60s));
    ASSERT_EQ(code, 0);

    const double kbitPerSecond = static_cast<double>(copied) * 8.0 / static_cast<double>(elapsedMs);
    RecordProperty("kbit_per_second", static_cast<int>(kbitPerSecond));
    EXPECT_NEAR(kbitPerSecond, static_cast<double>(c.expected), 0.1 * static_cast<double>(c.expected))
        << copied << " bytes in " << elapsedMs << " ms";
    EXPECT_EQ(expectEveryFinishedRecordingCopied(), copied);
}

INSTANTIATE_TEST_SUITE_P(Limits, SessionRateLimitTest,
    ::testing::Values(LimitCase { "DvrOwnLimit", "1600", 0, 1600 },
        LimitCase { "SharedLimitTighter", "8000", 1600, 1600 }, LimitCase { "DvrLimitTighter", "1600", 4000, 1600 }),
    [](const ::testing::TestParamInfo<LimitCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace kestrel::backup
