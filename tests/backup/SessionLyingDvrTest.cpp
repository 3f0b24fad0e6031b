// A backup session with a DVR that lies or stalls: a file count no DVR has ends with the files
// actually sent, the program log names the DVR, and the files are copied; a list request that is
// never answered ends the connection at its deadline and the session reconnects and copies.
#include "SessionSimFixture.h"

#include "dvr/FileListFetch.h"

#include <QtTest/QTest>

namespace kestrel::backup {
namespace {

using namespace std::chrono_literals;

class SessionLyingDvrTest : public SessionSimTest
{
protected:
    std::vector<store::ProgramLogRow> logRows()
    {
        std::vector<store::ProgramLogRow> out;
        for (auto &r : store::selectRows<store::ProgramLogRow>(files.openProgramLog(), store::ProgramLogRow::schema()))
            out.push_back(r.row);
        return out;
    }
};

TEST_F(SessionLyingDvrTest, AFileCountNoDvrHasEndsWithTheFilesSentAndTheSessionCopies)
{
    simulator->dvr(0).faults().claimFileCount = 0xFFFFFFFFu;
    const int key = addDvr();
    DvrSession session(key, services());
    int ended = 0;
    QObject::connect(&session, &DvrSession::copyEnded, &session, [&](int, int code, qint64) {
        EXPECT_EQ(code, 0);
        ++ended;
    });
    session.login(true);
    ASSERT_TRUE(test::waitFor([&] { return ended == 5; }, 30s)) << ended;
    EXPECT_EQ(session.dvrFiles().size(), simulator->dvr(0).files().size()) << "the records sent, no more";
    EXPECT_EQ(expectEveryFinishedRecordingCopied() > 0, true);

    // The operator finds the DVR and the cut in the program log.
    const auto entries = logRows();
    const auto cut = std::find_if(entries.begin(), entries.end(),
        [](const store::ProgramLogRow &r) { return r.remark.contains(QStringLiteral("4294967295")); });
    ASSERT_NE(cut, entries.end());
    EXPECT_EQ(cut->dvr, QStringLiteral("Gate"));
    EXPECT_TRUE(cut->remark.contains(QString::number(simulator->dvr(0).files().size()))) << cut->remark.toStdString();
    session.logoutByUser();
}

TEST_F(SessionLyingDvrTest, AnUnansweredListRequestEndsTheConnectionAndTheSessionComesBack)
{
    // The DVR reads file count requests and never answers them.
    simulator->dvr(0).faults().ignoreCommand = 0x0701;
    const int key = addDvr();
    DvrSession session(key, services());
    int logins = 0;
    int ended = 0;
    QObject::connect(&session, &DvrSession::loginResult, &session, [&](int, bool ok, int) {
        if (ok && ++logins == 2)
            simulator->dvr(0).faults().ignoreCommand = 0; // answers again from the second connection on
    });
    QObject::connect(&session, &DvrSession::copyEnded, &session, [&](int, int code, qint64) {
        EXPECT_EQ(code, 0);
        ++ended;
    });
    session.login(true);
    // The pending request does not hold the session: its deadline ends the connection, the
    // reconnection logs in again, and the list of the new connection is answered and copied.
    ASSERT_TRUE(test::waitFor([&] { return ended == 5; }, 30s)) << "logins " << logins << ", copies " << ended;
    EXPECT_GE(logins, 2);
    expectEveryFinishedRecordingCopied();
    session.logoutByUser();
}

} // namespace
} // namespace kestrel::backup
