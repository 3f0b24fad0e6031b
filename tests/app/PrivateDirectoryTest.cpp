// The program directory holds the DVR passwords: whatever the operator's file-creation mask, the
// real program makes it 0700 with every file 0600, tightens one an earlier version left open and
// says so in the program log, and leaves the copies on backup disks to the operator's mask.
#include "core/Clock.h"
#include "sim/Simulator.h"
#include "store/DatabaseFiles.h"
#include "store/Records.h"
#include "store/Table.h"
#include "support/Sandbox.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <map>
#include <sys/stat.h>

namespace kestrel {
namespace {

mode_t modeOf(const QString &path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode;
}

QString octal(mode_t mode)
{
    return QString::number(mode & 07777, 8);
}

/// Every file and directory under `root` (itself included) whose permission bits are not those of
/// a private directory (0700) or file (0600), or a socket others may use, as "path mode" lines.
QStringList notPrivate(const QString &root)
{
    QStringList wrong;
    const auto check = [&wrong](const QString &path) {
        const mode_t m = modeOf(path);
        if (m == 0 || S_ISLNK(m))
            return; // gone since it was listed (a journal that lived for a moment), or a link
        const mode_t want = S_ISDIR(m) ? 0700 : 0600;
        if (S_ISSOCK(m) ? (m & 077) != 0 : (m & 07777) != want)
            wrong << QStringLiteral("%1 %2").arg(path, octal(m));
    };
    check(root);
    QDirIterator it(
        root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        check(it.next());
    return wrong;
}

/// Sets the process's file-creation mask for the test (children inherit it) and restores it.
class CreationMask
{
public:
    explicit CreationMask(mode_t mask)
        : m_saved(::umask(mask))
    {
    }
    ~CreationMask() { ::umask(m_saved); }
    CreationMask(const CreationMask &) = delete;
    CreationMask &operator=(const CreationMask &) = delete;

private:
    mode_t m_saved;
};

class PrivateDirectoryTest : public test::Sandbox
{
protected:
    QString data() const { return path("data"); }

    int run(const QStringList &args, QByteArray *output = nullptr)
    {
        QProcess p;
        p.start(QStringLiteral(KESTRELPRO2_BINARY), QStringList { QStringLiteral("--data-dir"), data() } + args);
        EXPECT_TRUE(test::waitFor([&] { return p.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
        if (output)
            *output = p.readAllStandardOutput() + p.readAllStandardError();
        return p.exitCode();
    }

    /// Runs the program headless until `done` holds for its output, calling `watch` meanwhile, then
    /// stops it with SIGTERM. Returns its whole output.
    QByteArray runHeadless(const std::function<bool(const QByteArray &)> &done, const std::function<void()> &watch = {})
    {
        QProcess p;
        p.start(
            QStringLiteral(KESTRELPRO2_BINARY), { QStringLiteral("--data-dir"), data(), QStringLiteral("--headless") });
        QByteArray out;
        EXPECT_TRUE(test::waitFor(
            [&] {
                out += p.readAllStandardOutput();
                if (watch)
                    watch();
                return done(out);
            },
            std::chrono::seconds(60)))
            << out.toStdString();
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        EXPECT_TRUE(test::waitFor([&] { return p.state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
        out += p.readAllStandardOutput() + p.readAllStandardError();
        EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
        return out;
    }
};

TEST_F(PrivateDirectoryTest, UnderTheUsualMaskEverythingTheProgramMakesIsTheOperatorsAloneButBackupCopiesAreNot)
{
    const CreationMask mask(022);
    sim::DvrConfig c;
    c.seed = 9;
    c.fileCount = 3;
    c.minFileSize = 200 * 1024;
    c.maxFileSize = 300 * 1024;
    c.mac = { 0x0A, 0x1B, 0x2C };
    sim::SimulatorConfig cfg;
    cfg.dvrs = { c };
    sim::Simulator simulator(cfg);
    ASSERT_TRUE(simulator.start(QHostAddress(QHostAddress::LocalHost), 0));
    QDir().mkpath(path("disk"));

    // The program's own commands make the directory and the DVR database.
    QByteArray out;
    ASSERT_EQ(run({ QStringLiteral("disk"), QStringLiteral("add"), path("disk") }, &out), 0) << out.toStdString();
    const QString letter = QString::fromUtf8(out.trimmed().split('\n').last().left(1));
    qputenv("KESTREL_DVR_PASSWORD", "1234");
    ASSERT_EQ(run({ QStringLiteral("dvr"), QStringLiteral("add"), QStringLiteral("Gate"), QStringLiteral("--group"),
                      QStringLiteral("Yard"), QStringLiteral("--address"), QStringLiteral("127.0.0.1"),
                      QStringLiteral("--port"), QString::number(simulator.port(0)), QStringLiteral("--user"),
                      QStringLiteral("admin") },
                  &out),
        0)
        << out.toStdString();
    qunsetenv("KESTREL_DVR_PASSWORD");
    ASSERT_EQ(run({ QStringLiteral("disk"), QStringLiteral("assign"), letter, QStringLiteral("Gate") }, &out), 0)
        << out.toStdString();
    EXPECT_EQ(notPrivate(data()), QStringList {}) << "after the commands";

    // A program log that cannot be opened is set aside as damaged at start.
    {
        QFile damaged(path("data/KESTRELLOG.MDB"));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray(8192, 'x'));
    }
    QFile::remove(path("data/KESTRELLOG.MDB-wal"));
    QFile::remove(path("data/KESTRELLOG.MDB-shm"));

    // While it runs: every file that shows up in the program directory (the log downloads'
    // .TMP files, the databases' -wal and -shm) is private from the moment it is seen.
    std::map<QString, QString> seenOpen;
    const auto watch = [&] {
        for (const QString &line : notPrivate(data()))
            seenOpen.emplace(line.section(u' ', 0, 0), line);
    };
    store::DatabaseFiles files(core::ProgramDirectory::at(data()), settings(), core::SystemClock::instance());
    const QByteArray log = runHeadless(
        [&](const QByteArray &output) {
            return output.count("Backup OK") >= 1 && QFile::exists(path("data/0A1B2C.MDB"))
                && store::countRows(files.openDvrLog(QStringLiteral("0A1B2C")), store::schema::SystemLog) > 0
                && store::countRows(files.openDvrLog(QStringLiteral("0A1B2C")), store::schema::EventLog) > 0;
        },
        watch);
    EXPECT_TRUE(seenOpen.empty()) << seenOpen.begin()->second.toStdString();

    EXPECT_EQ(notPrivate(data()), QStringList {}) << log.toStdString();
    EXPECT_FALSE(QDir(data()).entryList({ QStringLiteral("KESTRELLOG.MDB.damaged-*") }, QDir::Files).isEmpty())
        << "the damaged program log was set aside";
    for (const char *name : { "KESTRELDVR.MDB", "KESTRELLOG.MDB", "KESTRELFILE.MDB", "0A1B2C.MDB", "DATABASE.SALT" })
        EXPECT_TRUE(QFile::exists(path("data/") + QLatin1String(name))) << name;

    // The copies on the backup disk keep the operator's mask (022 here).
    EXPECT_EQ(octal(modeOf(path("disk/Backup"))), QStringLiteral("755"));
    EXPECT_EQ(octal(modeOf(path("disk/Backup/0A1B2C"))), QStringLiteral("755"));
    const QStringList copies = QDir(path("disk/Backup/0A1B2C")).entryList(QDir::Files);
    ASSERT_FALSE(copies.isEmpty());
    for (const QString &copy : copies)
        EXPECT_EQ(octal(modeOf(path("disk/Backup/0A1B2C/") + copy)), QStringLiteral("644")) << copy.toStdString();
}

TEST_F(PrivateDirectoryTest, AnOpenProgramDirectoryIsTightenedAtStartAndTheProgramLogSaysSo)
{
    const CreationMask mask(022);
    // What an earlier version left: a directory, files and a database open to every local user.
    ASSERT_TRUE(QDir().mkpath(path("data/Language")));
    {
        store::DatabaseFiles files(core::ProgramDirectory::at(data()), settings(), core::SystemClock::instance());
        ASSERT_TRUE(files.prepareDvrDatabase());
    }
    QFile conf(path("data/kestrelpro2.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.close();
    QFile tool(path("data/Language/convert.sh"));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.close();
    ASSERT_EQ(::chmod(QFile::encodeName(tool.fileName()).constData(), 0755), 0);
    // A link to a file outside is not followed.
    QFile outside(path("outside.txt"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    ASSERT_TRUE(QFile::link(outside.fileName(), path("data/outside-link")));
    ASSERT_EQ(octal(modeOf(data())), QStringLiteral("755"));
    ASSERT_EQ(octal(modeOf(path("data/KESTRELDVR.MDB"))), QStringLiteral("644"));

    const QByteArray log = runHeadless([](const QByteArray &output) { return output.contains("running headless"); });
    EXPECT_TRUE(log.contains("WD______ Program directory made private")) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("%1/ was 0755; other users' access removed from 2 directories and 3 files")
                                 .arg(data())
                                 .toUtf8()))
        << log.toStdString();
    EXPECT_EQ(notPrivate(data()), QStringList { QStringLiteral("%1 700").arg(tool.fileName()) })
        << "a program file stays executable for its owner";
    EXPECT_EQ(octal(modeOf(outside.fileName())), QStringLiteral("644"));

    // Once private, a start has nothing to say about it.
    const QByteArray again = runHeadless([](const QByteArray &output) { return output.contains("running headless"); });
    EXPECT_FALSE(again.contains("Program directory made private")) << again.toStdString();
}

} // namespace
} // namespace kestrel
