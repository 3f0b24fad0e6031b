// A backup session against the in-process DVR simulator: automatic backup of every finished
// recording into byte-identical local files with their catalogue rows and hashes, a copy stopped
// and resumed, the start-up login of a DVR set to "Auto Login" = "No", and self-playing copies.
#include "SessionSimFixture.h"

#include "backup/CatalogueTable.h"

#include <QCryptographicHash>
#include <QThreadPool>
#include <QFile>
#include <QtTest/QTest>

#include <condition_variable>
#include <mutex>

namespace kestrel::backup {
namespace {

using namespace std::chrono_literals;

// The fixture's DVR has six files, one of them still recording. So exactly five copies must end
// with code 0, and the recording file must leave no local file.
TEST_F(SessionSimTest, AnAutomaticBackupCopiesEveryFinishedRecordingByteForByte)
{
    const int key = addDvr();
    DvrSession session(key, services());
    int ended = 0;
    bool loggedIn = false;
    // This counts every ended copy and fails the test on any nonzero code. The session itself is
    // the connection context, so the lambda is disconnected when the session goes.
    QObject::connect(&session, &DvrSession::copyEnded, &session, [&](int, int code, qint64) {
        EXPECT_EQ(code, 0);
        ++ended;
    });
    QObject::connect(&session, &DvrSession::loginResult, &session, [&](int, bool ok, int) { loggedIn = ok; });
    // Passing true marks a start-up login; the later tests pass false for an operator's login.
    session.login(true);
    ASSERT_TRUE(test::waitFor([&] { return loggedIn; }));
    // The fixture's MAC bytes 0x0A, 0x1B and 0x2C come back as this six-character hex text. The
    // same text names the catalogue table FILE_0A1B2C and the Backup/0A1B2C folder.
    EXPECT_EQ(session.mac6(), QStringLiteral("0A1B2C"));
    // The 30-second limit allows for each 100 to 200 KB file travelling in 10 KB blocks, that is
    // 10 to 20 requests per file.
    ASSERT_TRUE(test::waitFor([&] { return ended == 5; }, 30s)) << ended;
    // The copying flag may still be set when the fifth copyEnded arrives, so files and rows are
    // read only once the session is idle.
    ASSERT_TRUE(test::waitFor([&] { return !session.isCopying(); }));

    const auto r = rows();
    ASSERT_EQ(r.size(), 5u);
    store::Database db = files.openFileCatalogue();
    for (const sim::SimFile &f : simulator->dvr(0).files()) {
        if (f.kind == sim::SimFile::Recording) {
            EXPECT_FALSE(QFile::exists(fileOf(f.name)));
            continue;
        }
        QFile local(fileOf(f.name));
        ASSERT_TRUE(local.open(QIODevice::ReadOnly)) << f.name.toStdString();
        const QByteArray expected = recordingBytes(f.name);
        EXPECT_EQ(local.readAll(), expected) << f.name.toStdString();
        store::Statement st = db.prepare(
            QStringLiteral("SELECT FILE_STATE, FILE_SHA256 FROM FILE_0A1B2C WHERE FILE_NAME = ?"));
        // Catalogue names carry the MAC and an underscore in front of the DVR's own file name.
        st.bind(1, QStringLiteral("0A1B2C_") + f.name);
        ASSERT_TRUE(st.next());
        // A completed copy is expected in state 3, with the hex SHA-256 of the whole recording.
        EXPECT_EQ(st.integer(0), 3);
        EXPECT_EQ(st.text(1), QString::fromLatin1(QCryptographicHash::hash(expected, QCryptographicHash::Sha256).toHex()));
    }
    // The DVR's MAC went into its record.
    directory::DvrDirectory dir(files, directory::DvrDirectory::Target::Live, texts);
    EXPECT_EQ(dir.read(key)->mac, QStringLiteral("0A1B2C"));

    // A second list refresh copies nothing again.
    session.RefreshFileList();
    // The refreshed list arriving shows that the refresh ran. The 200 ms pause then gives any new
    // copy time to start before the count is checked.
    ASSERT_TRUE(test::waitFor([&] { return !session.dvrFiles().empty(); }));
    QTest::qWait(200);
    EXPECT_EQ(ended, 5);
}

TEST_F(SessionSimTest, AStoppedCopyIsRecordedAndResumedFromItsOffset)
{
    const int key = addDvr();
    DvrSession session(key, services());
    std::vector<std::pair<int, qint64>> ends;
    QObject::connect(&session, &DvrSession::copyEnded, &session,
                     [&](int, int code, qint64 bytes) { ends.emplace_back(code, bytes); });
    // Stop the first copy as soon as it has written something.
    session.login(false);
    // login(false) still starts the automatic backup, so copying begins without any further call.
    ASSERT_TRUE(test::waitFor([&] { return session.isCopying(); }));
    ASSERT_TRUE(test::waitFor([&] { return session.copiedBytes() > 0; }));
    // ends is checked right after this call with no wait, so copyEnded must be emitted before
    // StopCopy(true) returns; a stopped copy reports code 3.
    session.StopCopy(true);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].first, 3);
    EXPECT_GT(ends[0].second, 0); // stopped part-way: the resumption below starts past 0
    // The operator's Stop is a normal "Backup Abort" entry, not an error.
    const auto abortEntries = [this] {
        QStringList types;
        const store::Database db = files.openProgramLog();
        for (const auto &r : store::selectRows<store::ProgramLogRow>(db, store::ProgramLogRow::schema())) {
            if (r.row.desc == texts.text(20159))
                types << r.row.type;
        }
        return types;
    };
    EXPECT_EQ(abortEntries(), QStringList { QStringLiteral("NR__M___") });
    // The stopped file's name is taken from the session's catalogue before resuming, because it
    // picks the local file compared below.
    const QString first = session.catalogue().entry(0)->name;
    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    // The stopped copy keeps its row in state 4. Its copied size equals the bytes that copyEnded
    // reported, and that is the offset the resume continues from.
    EXPECT_EQ(r[0].state, 4);
    EXPECT_EQ(r[0].csize, ends[0].second);

    // Start again: the stopped copy is resumed in the same file and completes correctly.
    session.StartNextCopy();
    ASSERT_TRUE(test::waitFor([&] { return ends.size() >= 2; }));
    EXPECT_EQ(ends[1].first, 0);
    QFile local(fileOf(first));
    ASSERT_TRUE(local.open(QIODevice::ReadOnly));
    EXPECT_EQ(local.readAll(), recordingBytes(first));

    // The session's own stop (at a logout, a lost connection) stays an error entry.
    if (!session.isCopying())
        session.StartNextCopy();
    ASSERT_TRUE(test::waitFor([&] { return session.isCopying() && session.copiedBytes() > 0; }));
    // Without the argument the stop counts as the session's own, so its entry type starts with E
    // where the operator's started with N.
    session.StopCopy();
    EXPECT_EQ(abortEntries(), (QStringList { QStringLiteral("NR__M___"), QStringLiteral("ER__M___") }));
    session.logoutByUser();
}

TEST_F(SessionSimTest, AutoLoginNoSkipsTheStartUpLoginButNotTheOperators)
{
    // The editor's autoLogin row is set to string 20028 before the DVR is inserted.
    const int key = addDvr([this](directory::DvrEditorRows &r) { r.autoLogin = texts.text(20028); });
    DvrSession session(key, services());
    bool result = false;
    QObject::connect(&session, &DvrSession::loginResult, &session, [&](int, bool ok, int) { result = ok; });
    session.login(true);
    // 100 ms is allowed for a start-up login to happen; none may.
    QTest::qWait(100);
    EXPECT_FALSE(session.isLoggedIn());
    session.login(false);
    ASSERT_TRUE(test::waitFor([&] { return result; }));
    session.logoutByUser();
    EXPECT_FALSE(session.isLoggedIn());
}

TEST_F(SessionSimTest, ALargeCatalogueReadOnItsOwnThreadStillKeepsCopiedRecordingsFromBeingFetchedAgain)
{
    // Every finished recording is already in the catalogue, behind thousands of older rows: the
    // catalogue takes a while to read, the DVR's list comes at once.
    const QString mac = QStringLiteral("0A1B2C");
    ASSERT_TRUE(files.prepareFileCatalogue(mac));
    {
        store::Database db = files.openFileCatalogue();
        // The table is created first, and all 20006 rows are appended inside one transaction that
        // commits at once.
        ASSERT_TRUE(cataloguetable::ensure(db, mac));
        store::Transaction tx(db);
        store::RowAppender appender(db, cataloguetable::schema(mac));
        const auto add = [&](const QString &name, const QDateTime &begin) {
            store::FileRow r;
            r.dir = root + QStringLiteral("Backup/0A1B2C/");
            r.name = mac + u'_' + name;
            r.ext = QStringLiteral(".lk3");
            r.btime = r.bdate = begin;
            r.date = begin.date();
            r.etime = begin.addSecs(3599);
            r.size = r.osize = r.csize = 1000;
            r.state = 3;
            std::vector<store::SqlValue> v = r.values();
            // The hash column follows the row's own values; here it is filled with 64 zeros.
            v.emplace_back(QString(64, u'0'));
            appender.appendValues(v);
        };
        const QDateTime old(QDate(2001, 1, 1), QTime(0, 0));
        // The old names are zero-padded to 12 digits, and their start times are one hour apart
        // from 2001 on.
        for (int i = 0; i < 20000; ++i)
            add(QStringLiteral("OLD%1").arg(i, 12, 10, QLatin1Char('0')), old.addSecs(3600LL * i));
        // Every file on the DVR, including the one still recording, gets a finished row, so no
        // copy should start.
        for (const sim::SimFile &f : simulator->dvr(0).files())
            add(f.name, f.hour);
        ASSERT_TRUE(tx.commit());
    }
    DvrSession session(addDvr(), services());
    int lists = 0, copies = 0;
    QObject::connect(&session, &DvrSession::fileListRefreshed, &session, [&](int, int) { ++lists; });
    // Only switches to copying are counted: on adds 1, off adds 0.
    QObject::connect(&session, &DvrSession::copyingChanged, &session, [&](int, bool on) { copies += on; });
    session.login(false);
    // More than 20000 entries means the reader has got past the old rows (20006 in all). With the
    // list also in, any copy started from the list alone would show up during the 100 ms pause.
    ASSERT_TRUE(test::waitFor([&] { return lists > 0 && session.catalogue().size() > 20000; }));
    QTest::qWait(100);
    EXPECT_EQ(copies, 0);
    session.logoutByUser();
}

TEST_F(SessionSimTest, NamesSlowToResolveHoldUpNeitherTheEngineThreadNorOtherLogins)
{
    const int key = addDvr();
    std::mutex mutex;
    std::condition_variable answered;
    bool answer = false;
    const auto giveAnswer = [&] {
        {
            std::lock_guard lock(mutex);
            answer = true;
        }
        answered.notify_all();
    };
    QThreadPool resolvers; // after what its tasks use: it waits for them when it goes
    resolvers.setMaxThreadCount(4);
    // It is declared after the pool, so it is destroyed first. That releases any blocked resolve
    // call before the pool's destructor waits for its tasks.
    struct AnswerOnExit // a failed assertion must not leave the pool waiting forever
    {
        std::function<void()> answer;
        ~AnswerOnExit() { answer(); }
    } answerOnExit{giveAnswer};
    DvrSession::Services stalled = services();
    stalled.resolvers = &resolvers;
    // Blocks its pool thread until giveAnswer runs, then returns 0 for no address, which makes
    // that login fail.
    stalled.resolve = [&](const QString &) -> std::uint32_t {
        std::unique_lock lock(mutex);
        answered.wait(lock, [&] { return answer; });
        return 0; // no address
    };
    // quick keeps the resolve function from services() but shares the same four-thread pool.
    DvrSession::Services quick = services();
    quick.resolvers = &resolvers;
    {
        // All three sessions use the same DVR key. The first two each hold one pool thread,
        // leaving two free for the third.
        DvrSession first(key, stalled), second(key, stalled), third(key, quick);
        std::vector<bool> results;
        QObject::connect(&first, &DvrSession::loginResult, &first, [&](int, bool ok, int) { results.push_back(ok); });
        QObject::connect(&second, &DvrSession::loginResult, &second, [&](int, bool ok, int) { results.push_back(ok); });
        first.login(false);
        second.login(false);
        third.login(false);
        // Two names that do not resolve (the default pool of a 2-core machine holds just two).
        ASSERT_TRUE(test::waitFor([&] { return third.isLoggedIn(); }));
        EXPECT_TRUE(results.empty());
        giveAnswer();
        ASSERT_TRUE(test::waitFor([&] { return results.size() == 2; }));
        // Both stalled logins report failure, because their names resolved to 0.
        EXPECT_EQ(results, (std::vector<bool>{false, false}));
        first.logoutByUser();
        second.logoutByUser();
        third.logoutByUser();
    }
}

TEST_F(SessionSimTest, ADvrThatVanishesIsLoggedOutOnceWithItsError)
{
    // The DVR's backup row is set to string 20031.
    DvrSession session(addDvr([this](directory::DvrEditorRows &r) { r.backup = texts.text(20031); }), services());
    // Collects the program-log entries whose description is string 20157.
    const auto logouts = [&] {
        std::vector<store::ProgramLogRow> out;
        for (auto &e : store::selectRows<store::ProgramLogRow>(files.openProgramLog(), store::ProgramLogRow::schema())) {
            if (e.row.desc == texts.text(20157))
                out.push_back(e.row);
        }
        return out;
    };
    bool loggedIn = false;
    QObject::connect(&session, &DvrSession::loginResult, &session, [&](int, bool ok, int) { loggedIn = ok; });
    session.login(false);
    ASSERT_TRUE(test::waitFor([&] { return loggedIn; }));

    // Closing the simulated DVR and dropping its connections makes it vanish rather than merely
    // disconnect, so the session cannot reconnect.
    simulator->dvr(0).close();
    simulator->dvr(0).dropConnections();
    ASSERT_TRUE(test::waitFor([&] { return !session.isLoggedIn(); }));
    // The program ends (or the operator logs out) while the session waits to reconnect.
    session.logoutByUser();
    const auto entries = logouts();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].remark, texts.text(20002)); // "System is disconnected"
    EXPECT_TRUE(entries[0].type.startsWith(QLatin1String("E"))) << entries[0].type.toStdString();
}

TEST_F(SessionSimTest, ASelfPlayingCopyCarriesThePlayerInFrontAndHashesTheRecordingOnly)
{
    // Bytes 28 to 31, read as a little-endian 32-bit value, give 0x00000400, which is 1024, the
    // image's own length.
    QByteArray image = QByteArray("MZ") + QByteArray(1022, 'p');
    image[28] = 0; // the head's own length field: 1024
    image[29] = 4;
    image[30] = image[31] = 0;
    DvrSession::Services s = services();
    // The reason pointer is ignored here, and the same image is returned on every call.
    s.playerImage = [image](QString *) { return image; };
    DvrSession session(addDvr([this](directory::DvrEditorRows &r) { r.fileType = texts.text(20067); }), s);
    int ended = 0;
    QObject::connect(&session, &DvrSession::copyEnded, &session, [&](int, int code, qint64) { ended += code == 0; });
    session.login(false);
    ASSERT_TRUE(test::waitFor([&] { return ended == 5 && !session.isCopying(); }, 30s));

    for (const store::FileRow &row : rows()) {
        EXPECT_EQ(row.ext, QStringLiteral(".exe"));
        // esize records the 1024 bytes of player placed in front of the recording.
        EXPECT_EQ(row.esize, image.size());
        QFile local(row.dir + row.name + row.ext);
        ASSERT_TRUE(local.open(QIODevice::ReadOnly)) << row.name.toStdString();
        // mid(7) drops the seven characters of "0A1B2C_" to get the DVR's own file name.
        const QByteArray recording = recordingBytes(row.name.mid(7));
        EXPECT_TRUE(local.read(image.size()) == image);
        EXPECT_TRUE(local.readAll() == recording);
        store::Statement st = files.openFileCatalogue().prepare(
            QStringLiteral("SELECT FILE_SHA256 FROM FILE_0A1B2C WHERE FILE_NAME = ?"));
        st.bind(1, row.name);
        ASSERT_TRUE(st.next());
        // The hash covers the recording alone, not the player in front of it.
        EXPECT_EQ(st.text(0), QString::fromLatin1(QCryptographicHash::hash(recording, QCryptographicHash::Sha256).toHex()));
    }
    session.logoutByUser();
}

TEST_F(SessionSimTest, WithoutAPlayerImageEachSelfPlayingCopyFailsOnceAndTheRestGoOn)
{
    QByteArray image = QByteArray("MZ") + QByteArray(1022, 'p');
    image[28] = 0; // the head's own length field: 1024
    image[29] = 4;
    image[30] = image[31] = 0;
    // The flag lives behind a shared_ptr so that the copy captured in services and the test see
    // the same value.
    auto installed = std::make_shared<std::atomic<bool>>(false);
    DvrSession::Services s = services();
    // Until the flag is set, this returns an empty image and writes the reason through why.
    s.playerImage = [image, installed](QString *why) {
        if (installed->load())
            return image;
        if (why)
            *why = QStringLiteral("player.exe is missing");
        return QByteArray();
    };
    DvrSession session(addDvr([this](directory::DvrEditorRows &r) { r.fileType = texts.text(20067); }), s);
    const auto fileErrors = [&] {
        QStringList remarks;
        for (auto &e : store::selectRows<store::ProgramLogRow>(files.openProgramLog(), store::ProgramLogRow::schema())) {
            if (e.row.desc == texts.text(20161))
                remarks << e.row.remark;
        }
        return remarks;
    };
    int lists = 0, ended = 0;
    QObject::connect(&session, &DvrSession::fileListRefreshed, &session, [&](int, int) { ++lists; });
    QObject::connect(&session, &DvrSession::copyEnded, &session, [&](int, int code, qint64) { ended += code == 0; });
    session.login(false);

    // Every finished file is tried once, in one pass: one entry each, naming the file.
    QStringList finished;
    for (const sim::SimFile &f : simulator->dvr(0).files()) {
        if (f.kind != sim::SimFile::Recording)
            finished << f.name;
    }
    ASSERT_EQ(finished.size(), 5);
    ASSERT_TRUE(test::waitFor([&] { return fileErrors().size() == finished.size(); }));
    QStringList remarks = fileErrors();
    for (int i = 0; i < finished.size(); ++i) {
        // filter matches substrings, so each file must have exactly one remark made of its name
        // followed by the reason.
        EXPECT_TRUE(remarks.filter(finished[i] + QStringLiteral(" - player.exe is missing")).size() == 1)
            << finished[i].toStdString();
    }
    EXPECT_FALSE(session.isCopying());
    // No file whose copy failed gets a catalogue row.
    EXPECT_TRUE(rows().empty());

    // Later refreshes do not try them again.
    const int before = lists;
    // Two refreshes, each awaited through the list count, must add no error entry and start no
    // copy.
    session.RefreshFileList();
    ASSERT_TRUE(test::waitFor([&] { return lists > before; }));
    session.RefreshFileList();
    ASSERT_TRUE(test::waitFor([&] { return lists > before + 1; }));
    EXPECT_EQ(fileErrors().size(), finished.size());
    EXPECT_FALSE(session.isCopying());

    // Once the player is installed, the next refresh copies them all.
    installed->store(true);
    // All five copies then succeed, and the error count staying at five shows that none of them
    // failed again.
    session.RefreshFileList();
    ASSERT_TRUE(test::waitFor([&] { return ended == 5 && !session.isCopying(); }, 30s));
    EXPECT_EQ(fileErrors().size(), finished.size());
    for (const store::FileRow &row : rows())
        EXPECT_EQ(row.ext, QStringLiteral(".exe"));
    session.logoutByUser();
}

} // namespace
} // namespace kestrel::backup
