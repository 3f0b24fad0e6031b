// Many DVRs at once: a DVR whose log database is slow holds up no other DVR's login, and the
// engine's threads are bounded by its pools, not by the number of DVRs.
#include "EngineFixture.h"

#include "core/WorkPools.h"
#include "store/BusyTimeout.h"
#include "store/KeyDerivation.h"

#include <QTest>
#include <QThread>

namespace kestrel::engine {
namespace {

int threadCount()
{
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

bool loggedIn(const Engine &e, int key)
{
    const std::optional<DvrSnapshot> d = e.dvr(key);
    return d && (d->state == DvrState::LoggedIn || d->state == DvrState::Copying);
}

/// A connection of another process that holds a database file locked: nobody else can even read it.
class ExclusiveLock
{
public:
    ExclusiveLock(const QString &path, const QString &password)
        : m_db(store::Database::open(path, password))
    {
        m_locked = m_db.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; "
                                            "CREATE TABLE held_by_another_process (x INTEGER);"))
                       .ok();
    }
    bool isLocked() const { return m_locked && m_db.isOpen(); }
    /// The lock of the exclusive locking mode lasts until the connection closes.
    void release() { m_db.close(); }

private:
    store::Database m_db;
    bool m_locked = false;
};

class FleetTest : public EngineTest
{
};

TEST_F(FleetTest, ADvrWhoseLogDatabaseIsLockedHoldsUpNoOtherLogin)
{
    // DVR 0's log database was made elsewhere (a salt of its own: its key is derived at its first
    // open) and another process holds it locked: opening it waits for the lock.
    const QString logPath = files.dvrLogPath(macOf(0));
    ASSERT_TRUE(store::Database::create(logPath, settings().logPassword, store::Journal::Wal));
    ExclusiveLock lock(logPath, settings().logPassword);
    ASSERT_TRUE(lock.isLocked());

    const int slow = addDvr(0);
    startEngine();
    // Its login completes; the log database is prepared off the engine thread.
    ASSERT_TRUE(test::waitFor([&] { return loggedIn(*facade, slow); }));

    // Another DVR added now logs in while the first one's database is still locked.
    const int other = addDvr(1);
    facade->reloadDirectory();
    ASSERT_TRUE(test::waitFor([&] { return loggedIn(*facade, other); }));
    EXPECT_TRUE(lock.isLocked());
    // The other DVR's system log reaches its own database meanwhile.
    const auto systemLogRows = [&](int dvr) {
        store::Database db = files.openDvrLog(macOf(dvr));
        return db.isOpen() ? store::countRows(db, store::schema::SystemLog) : 0;
    };
    EXPECT_TRUE(test::waitFor([&] { return systemLogRows(1) > 0; }, std::chrono::seconds(30)));

    // Once the lock is gone, the first DVR's log backup goes on.
    lock.release();
    EXPECT_TRUE(test::waitFor([&] { return systemLogRows(0) > 0; }, std::chrono::seconds(30)));
}

/// Connections opened meanwhile wait `timeout` for a lock, not the product's 30 s.
class ShortBusyTimeout
{
public:
    explicit ShortBusyTimeout(std::chrono::milliseconds timeout)
        : m_before(store::busyTimeout())
    {
        store::setBusyTimeout(timeout);
    }
    ~ShortBusyTimeout() { store::setBusyTimeout(m_before); }
    ShortBusyTimeout(const ShortBusyTimeout &) = delete;
    ShortBusyTimeout &operator=(const ShortBusyTimeout &) = delete;

private:
    std::chrono::milliseconds m_before;
};

TEST_F(FleetTest, ALogDatabaseLockedPastTheBusyTimeOutIsTriedAgainWhileTheDvrStaysLoggedIn)
{
    // Another process holds the log database longer than a connection waits for a lock: the
    // login's preparation of it fails without the file being damaged. The repeated backups stay
    // an hour away, so only the preparation's own retry can bring the logs without a new login.
    const ShortBusyTimeout shortWait(std::chrono::milliseconds(200));
    intervals.logBackupRepeat = std::chrono::hours(1);
    const QString logPath = files.dvrLogPath(macOf(0));
    ASSERT_TRUE(store::Database::create(logPath, settings().logPassword, store::Journal::Wal));
    ExclusiveLock lock(logPath, settings().logPassword);
    ASSERT_TRUE(lock.isLocked());
    const int dvr = addDvr(0);
    startEngine();
    ASSERT_TRUE(test::waitFor([&] { return loggedIn(*facade, dvr); }));
    // Several preparations meet the lock and give up meanwhile; the file stays where it is.
    QTest::qWait(1000);
    EXPECT_TRUE(lock.isLocked());
    EXPECT_TRUE(QDir(dir().path()).entryList({ QStringLiteral("*.damaged*") }).isEmpty());

    lock.release();
    const auto systemLogRows = [&] {
        store::Database db = files.openDvrLog(macOf(0));
        return db.isOpen() ? store::countRows(db, store::schema::SystemLog) : 0;
    };
    EXPECT_TRUE(test::waitFor([&] { return systemLogRows() > 0; }));
    EXPECT_TRUE(loggedIn(*facade, dvr));
}

/// Two dozen DVRs, each on its own loopback address at one port, manual backup (no copies run).
class FleetThreadsTest : public EngineTest
{
protected:
    static constexpr int Dvrs = 24;
    std::vector<sim::DvrConfig> dvrConfigs() const override
    {
        std::vector<sim::DvrConfig> out;
        for (int i = 0; i < Dvrs; ++i) {
            sim::DvrConfig c = dvrConfig(quint64(100 + i), { 0x0B, 0x00, quint8(i) });
            c.fileCount = 3;
            out.push_back(c);
        }
        return out;
    }
};

TEST_F(FleetThreadsTest, ThreadsAreBoundedByThePoolsNotByTheNumberOfDvrs)
{
    directory::DvrDirectory dir(files, directory::DvrDirectory::Target::Live, texts);
    for (int i = 0; i < Dvrs; ++i) {
        directory::DvrEditorRows rows = test::simulatedDvrRows(texts, simulator->port(i));
        rows.name = QStringLiteral("Shop %1").arg(i);
        rows.backup = texts.text(20031); // Manual: no copies, so no copy workers
        ASSERT_TRUE(dir.insert(rows));
    }
    const int before = threadCount();
    startEngine();
    ASSERT_TRUE(test::waitFor(
        [&] {
            for (int key = 0; key < Dvrs; ++key) {
                if (!loggedIn(*facade, key))
                    return false;
            }
            return true;
        },
        std::chrono::seconds(60)));
    // Every catalogue has been loaded (an idle pool thread lives on for 30 s: they are all counted).
    ASSERT_TRUE(test::waitFor([&] {
        int loaded = 0;
        for (const store::ProgramLogRow &r : seen.logRows)
            loaded += r.desc == texts.text(20156); // "Login" entries, written after the load is started
        return loaded >= Dvrs;
    }));
    const int engineThreads = threadCount() - before;
    // The engine thread, the resolver pool (16), the catalogue and job pools, and a few of Qt's own.
    const int bound = 1 + 16 + core::WorkPools::catalogueThreads() + core::WorkPools::jobThreads() + 3;
    EXPECT_LE(engineThreads, bound) << "threads of the engine for " << Dvrs << " DVRs";
}

} // namespace
} // namespace kestrel::engine
