// A backup disk that fills up, on a real small file system (a 1 MiB tmpfs mounted for the test;
// skipped where mounting is not permitted): with deletion allowed, the oldest copies of this DVR
// make room for the new ones; with "Manual" deletion nothing is deleted and the backup halts.
#include "support/SkipUnlessCi.h"
#include "SessionSimFixture.h"

#include <QFile>
#include <QtTest/QTest>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace kestrel::backup {
namespace {

using namespace std::chrono_literals;

constexpr int TextNoDisk = 20116, TextNoSpace = 20130, TextManual = 20031, TextDiskFull = 20066, TextAutomaticDelete = 20233;

class SessionDiskFullTest : public SessionSimTest
{
protected:
    /// Five finished files of about 300 KB: three fit on the disk.
    sim::DvrConfig dvrConfig() const override
    {
        sim::DvrConfig c = SessionSimTest::dvrConfig();
        c.minFileSize = c.maxFileSize = 300 * 1024;
        return c;
    }
    QString diskRoot() const override { return path("small/"); }
    DiskTable::SpaceReader spaceReader() const override { return &readDiskSpace; }

    void SetUp() override
    {
        const QString mountPoint = path("small");
        ASSERT_TRUE(QDir().mkpath(mountPoint));
        if (::mount("tmpfs", mountPoint.toLocal8Bit().constData(), "tmpfs", 0, "size=1m") != 0)
            KESTREL_SKIP_UNLESS_CI("cannot mount a small tmpfs here (" << std::strerror(errno) << ")");
        m_mounted = true;
        SessionSimTest::SetUp();
    }
    void TearDown() override
    {
        if (m_mounted)
            ::umount2(path("small").toLocal8Bit().constData(), MNT_DETACH);
        SessionSimTest::TearDown();
    }

    std::vector<sim::SimFile> finishedFiles()
    {
        std::vector<sim::SimFile> out;
        for (const sim::SimFile &f : simulator->dvr(0).files()) {
            if (f.kind != sim::SimFile::Recording)
                out.push_back(f);
        }
        return out;
    }
    int statesOf(int state)
    {
        const auto r = rows();
        return static_cast<int>(std::count_if(r.begin(), r.end(), [&](const store::FileRow &row) { return row.state == state; }));
    }

private:
    bool m_mounted = false;
};

TEST_F(SessionDiskFullTest, DiskFullDeletionFreesTheOldestCopiesForTheNewOnes)
{
    DvrSession session(addDvr([this](directory::DvrEditorRows &r) { r.fileDelete = texts.text(TextDiskFull); }), services());
    int completed = 0;
    QObject::connect(&session, &DvrSession::copyEnded, &session, [&](int, int code, qint64) { completed += code == 0; });
    session.login(false);
    const std::vector<sim::SimFile> finished = finishedFiles();
    ASSERT_EQ(finished.size(), 5u);
    ASSERT_TRUE(test::waitFor([&] { return completed == 5 && !session.isCopying(); }, 30s)) << completed;

    // The two oldest made room; the three newest are on the disk, whole.
    for (std::size_t i = 0; i < finished.size(); ++i) {
        QFile local(fileOf(finished[i].name));
        if (i < 2) {
            EXPECT_FALSE(local.exists()) << finished[i].name.toStdString();
            continue;
        }
        ASSERT_TRUE(local.open(QIODevice::ReadOnly)) << finished[i].name.toStdString();
        EXPECT_TRUE(local.readAll() == recordingBytes(finished[i].name)) << finished[i].name.toStdString();
    }
    EXPECT_EQ(statesOf(5), 2);
    EXPECT_EQ(statesOf(3), 3);
    const auto entries = store::selectRows<store::ProgramLogRow>(files.openProgramLog(), store::ProgramLogRow::schema());
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [&](const auto &e) { return e.row.desc == texts.text(TextAutomaticDelete); }),
              2);
    session.logoutByUser();

    // After a restart the deleted copies stay deleted: their recordings are not fetched again.
    DvrSession restarted(session.key(), services());
    int lists = 0, started = 0;
    QObject::connect(&restarted, &DvrSession::fileListRefreshed, &restarted, [&](int, int) { ++lists; });
    QObject::connect(&restarted, &DvrSession::copyingChanged, &restarted, [&](int, bool on) { started += on; });
    restarted.login(false);
    ASSERT_TRUE(test::waitFor([&] { return lists > 0; }));
    QTest::qWait(100);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(statesOf(5), 2);
    restarted.logoutByUser();
}

TEST_F(SessionDiskFullTest, ManualDeletionKeepsEveryCopyAndHaltsTheBackup)
{
    DvrSession session(addDvr([this](directory::DvrEditorRows &r) { r.fileDelete = texts.text(TextManual); }), services());
    int completed = 0;
    std::vector<int> messages;
    QObject::connect(&session, &DvrSession::copyEnded, &session, [&](int, int code, qint64) { completed += code == 0; });
    QObject::connect(&session, &DvrSession::message, &session, [&](int, int text, qint64) { messages.push_back(text); });
    session.login(false);
    ASSERT_TRUE(test::waitFor([&] { return session.isHalted(); }, 30s));
    EXPECT_EQ(completed, 3);
    EXPECT_EQ(messages, std::vector<int>{TextNoDisk});
    EXPECT_EQ(statesOf(3), 3);
    EXPECT_EQ(statesOf(5), 0);
    const std::vector<sim::SimFile> finished = finishedFiles();
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(QFile::exists(fileOf(finished[i].name))) << finished[i].name.toStdString();
    EXPECT_FALSE(QFile::exists(fileOf(finished[3].name)));
    const auto entries = store::selectRows<store::ProgramLogRow>(files.openProgramLog(), store::ProgramLogRow::schema());
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const auto &e) {
        return e.row.desc == texts.text(TextNoSpace) && e.row.remark == QStringLiteral("C");
    }));

    // Halted: list refreshes (and with them new copies) wait until the operator closes the message.
    session.RefreshFileList();
    QTest::qWait(100);
    EXPECT_EQ(completed, 3);
    session.logoutByUser();
}

} // namespace
} // namespace kestrel::backup
