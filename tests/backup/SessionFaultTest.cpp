// A session against DVRs that misbehave in ways a plain connection loss does not show: a DVR that
// keeps its connection open but stops answering in the middle of a copy, and a DVR whose MAC
// address another logged-in DVR already carries.
#include "SessionSimFixture.h"

#include "dvr/protocol/Command.h"
#include "sim/RequestLog.h"

#include <QtTest/QTest>

namespace kestrel::backup {
namespace {

using namespace std::chrono_literals;

TEST_F(SessionSimTest, ADvrThatStopsAnsweringMidCopyIsReconnectedAndTheFileResumed)
{
    sim::SimulatedDvr &dvr = simulator->dvr(0);
    simulator->requestLog().keepInMemory();
    dvr.faults().bandwidth = 256 * 1024; // slow enough that the stall finds a copy under way

    DvrSession session(addDvr(), services());
    std::vector<std::pair<int, qint64>> ends;
    int logins = 0, logouts = 0;
    QObject::connect(&session, &DvrSession::copyEnded, &session, [&](int, int code, qint64 bytes) {
        ends.emplace_back(code, bytes);
        if (code != BackupTransfer::Completed)
            dvr.faults().stall = false; // the DVR answers again, on a new connection
    });
    QObject::connect(&session, &DvrSession::loginResult, &session, [&](int, bool ok, int) { logins += ok ? 1 : 0; });
    QObject::connect(&session, &DvrSession::loggedOut, &session, [&](int) { ++logouts; });
    session.login(false);
    ASSERT_TRUE(test::waitFor([&] { return session.copiedBytes() > 30 * 1024; }, 30s));
    // The connection stays open; requests go unanswered. After the no-data interval the copy ends
    // (or earlier, should the connection itself notice that nothing comes back).
    dvr.faults().stall = true;
    ASSERT_TRUE(test::waitFor([&] { return !ends.empty(); }, 30s));
    ASSERT_NE(ends.front().first, BackupTransfer::Completed);
    const qint64 stalledAt = ends.front().second;
    EXPECT_GT(stalledAt, 20 * 1024);

    // As after a lost connection: logged out, logged in again after the reconnect interval, the
    // stalled file resumed from its offset and the other files copied, long before a list refresh.
    ASSERT_TRUE(test::waitFor(
        [&] {
            return std::count_if(ends.begin(), ends.end(), [](const auto &e) { return e.first == 0; }) == 5
                && !session.isCopying();
        },
        60s))
        << ends.size() << " copies ended";
    EXPECT_EQ(logouts, 1);
    EXPECT_EQ(logins, 2);
    EXPECT_EQ(session.lastError(), QString()) << "cleared by the new login";
    bool sawResume = false;
    for (const sim::RequestRecord &r : simulator->requestLog().records()) {
        if (r.connection == 2 && r.fields.contains(QStringLiteral("offset"))
            && r.command == quint16(dvr::protocol::Command::ReadFile)) {
            EXPECT_EQ(r.fields.value(QStringLiteral("offset")).toInteger(), stalledAt);
            sawResume = true;
            break;
        }
    }
    EXPECT_TRUE(sawResume);
    expectEveryFinishedRecordingCopied();

    // The program log tells why the DVR was logged out.
    const auto entries
        = store::selectRows<store::ProgramLogRow>(files.openProgramLog(), store::ProgramLogRow::schema());
    const auto logout
        = std::find_if(entries.begin(), entries.end(), [&](const auto &e) { return e.row.desc == texts.text(20157); });
    ASSERT_NE(logout, entries.end());
    EXPECT_EQ(logout->row.type, QStringLiteral("ER_U____"));
    EXPECT_EQ(logout->row.remark, texts.text(20002));
    session.logoutByUser();
}

TEST_F(SessionSimTest, ALoginRefusedForAnotherDvrsMacAddressGivesTheUserSlotBack)
{
    // A second DVR that reports the same MAC address as the first.
    sim::SimulatorConfig cfg;
    cfg.dvrs = { dvrConfig() };
    sim::Simulator twin(cfg);
    ASSERT_TRUE(twin.start(QHostAddress(QHostAddress::LocalHost), 0));
    const QString manual = texts.text(20031); // nothing is copied: only the logins matter here
    const int first = addDvr([&](directory::DvrEditorRows &r) { r.backup = manual; });
    const int second = addDvr([&](directory::DvrEditorRows &r) {
        r.name = QStringLiteral("Twin");
        r.port = QString::number(twin.port(0));
        r.backup = manual;
    });

    DvrSession a(first, services());
    DvrSession::Services s = services();
    s.macConflict = [&a](int, const QString &mac6) -> std::optional<QString> {
        if (a.isLoggedIn() && a.mac6() == mac6)
            return a.name();
        return std::nullopt;
    };
    DvrSession b(second, s);
    a.login(false);
    ASSERT_TRUE(test::waitFor([&] { return a.isLoggedIn(); }));

    std::optional<std::pair<bool, int>> result;
    QObject::connect(&b, &DvrSession::loginResult, &b, [&](int, bool ok, int detail) { result = { ok, detail }; });
    b.login(false);
    ASSERT_TRUE(test::waitFor([&] { return result.has_value(); }));
    EXPECT_FALSE(result->first);
    EXPECT_EQ(result->second, int(dvr::detail::WrongPassword));
    EXPECT_FALSE(b.isLoggedIn());
    EXPECT_FALSE(b.isConnecting());
    // The twin holds no session for it any more: a DVR with few user slots keeps them.
    ASSERT_TRUE(test::waitFor([&] { return twin.dvr(0).loggedInCount() == 0 && twin.dvr(0).connectionCount() == 0; }))
        << twin.dvr(0).loggedInCount() << " logged in";
    EXPECT_EQ(simulator->dvr(0).loggedInCount(), 1) << "the first DVR stays logged in";

    const auto entries
        = store::selectRows<store::ProgramLogRow>(files.openProgramLog(), store::ProgramLogRow::schema());
    const auto conflict
        = std::find_if(entries.begin(), entries.end(), [&](const auto &e) { return e.row.desc == texts.text(20162); });
    ASSERT_NE(conflict, entries.end());
    EXPECT_EQ(conflict->row.type, QStringLiteral("ER_I____"));
    EXPECT_EQ(conflict->row.remark, QStringLiteral("Gate, Twin"));
    a.logoutByUser();
    b.logoutByUser();
}

} // namespace
} // namespace kestrel::backup
