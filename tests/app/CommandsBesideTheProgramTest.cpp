// Commands run beside a running program, as a site runs them beside the service: they read what
// the program committed, change the DVR directory only where the program reads it again, refuse
// the rest, and never take a database from under the program.
#include "app/SingleInstance.h"
#include "core/Clock.h"
#include "store/DatabaseFiles.h"
#include "store/Records.h"
#include "store/Statement.h"
#include "store/Table.h"

#include "HeadlessFixture.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QLocalServer>

namespace kestrel {
namespace {

class CommandsBesideTheProgram : public test::HeadlessFixture
{
protected:
    /// The files of the program directory the process holds open that are no longer on the disk.
    QStringList deletedFilesHeldBy(qint64 pid) const
    {
        QStringList deleted;
        QDirIterator fds(QStringLiteral("/proc/%1/fd").arg(pid), QDir::Files | QDir::System);
        while (fds.hasNext()) {
            const QString target = QFileInfo(fds.next()).symLinkTarget();
            if (target.startsWith(QDir(path("data")).canonicalPath()) && !QFileInfo::exists(target))
                deleted << target;
        }
        // /proc names a removed file "<path> (deleted)"; the check above sees it as missing.
        return deleted;
    }

    static QString integrity(const store::Database &db)
    {
        store::Statement st = db.prepare(QStringLiteral("PRAGMA integrity_check"));
        return st.next() ? st.text(0) : st.error();
    }
};

TEST_F(CommandsBesideTheProgram, ReadSeeWhatItCommittedAndNeverTakeItsFilesAway)
{
    QByteArray out;
    ASSERT_NO_FATAL_FAILURE(registerGate());
    int expected = 0;
    for (const auto &f : simulator->dvr(0).files())
        expected += f.kind == sim::SimFile::Recording ? 0 : 1;

    QProcess headless;
    startHeadless(headless);
    QByteArray log;
    // Each look opens and closes its own connections: this process holds none while the commands run.
    const auto logsStored = [&] {
        const store::DatabaseFiles files(
            core::ProgramDirectory::at(path("data")), settings(), core::SystemClock::instance());
        return store::countRows(files.openDvrLog(QStringLiteral("0A1B2C")), store::schema::SystemLog) > 0
            && store::countRows(files.openDvrLog(QStringLiteral("0A1B2C")), store::schema::EventLog) > 0;
    };
    ASSERT_TRUE(test::waitFor(
        [&] {
            log += headless.readAllStandardOutput();
            return log.count("Backup OK") == expected && logsStored();
        },
        std::chrono::seconds(90)))
        << log.toStdString();

    // Every command that only reads works beside it and sees its committed rows.
    const struct
    {
        QStringList args;
        const char *shows;
        int times;
    } reads[] = {
        { { QStringLiteral("dvr"), QStringLiteral("list") }, "Gate", 1 },
        { { QStringLiteral("dvr"), QStringLiteral("export-csv"), QStringLiteral("-") }, "Gate", 1 },
        { { QStringLiteral("group"), QStringLiteral("list") }, "Yard", 1 },
        { { QStringLiteral("disk"), QStringLiteral("list") }, "disk", 1 },
        { { QStringLiteral("files"), QStringLiteral("Gate") }, ".lk3", expected },
        { { QStringLiteral("log"), QStringLiteral("show") }, "Backup OK", expected },
        { { QStringLiteral("log"), QStringLiteral("show"), QStringLiteral("Gate"), QStringLiteral("system") }, "", 0 },
        { { QStringLiteral("log"), QStringLiteral("show"), QStringLiteral("Gate"), QStringLiteral("event") }, "", 0 },
        { { QStringLiteral("log"), QStringLiteral("export"), QStringLiteral("-o"), path("programlog.htm") }, "", 0 },
        { { QStringLiteral("verify") }, "verified  ", expected },
    };
    for (const auto &c : reads) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        ASSERT_EQ(run(c.args, &out), 0) << out.toStdString();
        if (c.times > 0) {
            EXPECT_GE(out.count(c.shows), c.times) << out.toStdString();
        }
        EXPECT_EQ(deletedFilesHeldBy(headless.processId()), QStringList());
    }

    // A change of the directory reaches the headless program, which reads it again by itself; a
    // log download or import would write the files the program writes, and is refused.
    ASSERT_EQ(
        run({ QStringLiteral("group"), QStringLiteral("rename"), QStringLiteral("Yard"), QStringLiteral("Front") },
            &out),
        0)
        << out.toStdString();
    for (const QStringList &args : { QStringList { QStringLiteral("log"), QStringLiteral("backup"),
                                         QStringLiteral("Gate"), QStringLiteral("system") },
             QStringList { QStringLiteral("import"), QStringLiteral("log"), QStringLiteral("Gate"),
                 QStringLiteral("marrow"), path("none.mdb") } }) {
        EXPECT_EQ(run(args, &out), 1) << out.toStdString();
        EXPECT_TRUE(out.contains("is running for")) << out.toStdString();
    }
    EXPECT_EQ(deletedFilesHeldBy(headless.processId()), QStringList());

    ASSERT_NO_FATAL_FAILURE(stopHeadless(headless, SIGTERM));
    EXPECT_EQ(headless.exitCode(), 0);

    // Everything the program wrote while the commands ran is in its files, and every file is whole.
    const store::DatabaseFiles files(
        core::ProgramDirectory::at(path("data")), settings(), core::SystemClock::instance());
    for (const store::Database &db : { files.openDvr(), files.openProgramLog(), files.openFileCatalogue(),
             files.openDvrLog(QStringLiteral("0A1B2C")) }) {
        ASSERT_TRUE(db.isOpen());
        EXPECT_EQ(integrity(db), QStringLiteral("ok"));
    }
    EXPECT_EQ(store::countRows(files.openFileCatalogue(), QStringLiteral("FILE_0A1B2C")), expected);
    ASSERT_EQ(run({ QStringLiteral("log"), QStringLiteral("show") }, &out), 0) << out.toStdString();
    EXPECT_EQ(out.count("Backup OK"), expected) << out.toStdString();
    EXPECT_TRUE(out.contains("KestrelPRO2 exit")) << out.toStdString();
    ASSERT_EQ(run({ QStringLiteral("group"), QStringLiteral("list") }, &out), 0);
    EXPECT_TRUE(out.contains("Front")) << out.toStdString();
    EXPECT_TRUE(QDir(path("data")).entryList({ QStringLiteral("*.damaged*") }, QDir::Files).isEmpty());
}

TEST_F(CommandsBesideTheProgram, BesideAWindowTheDirectoryIsChangedOnlyInItsConfiguration)
{
    QByteArray out;
    ASSERT_NO_FATAL_FAILURE(registerGate({}, false));
    const core::ProgramDirectory data = core::ProgramDirectory::at(path("data"));
    {
        app::SingleInstance window(data, QLatin1String(app::SingleInstance::WindowMode));
        ASSERT_EQ(window.claim(), app::SingleInstance::Claim::Claimed);
        const std::optional<app::RunningProgram> found = app::SingleInstance::find(data);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->pid, QCoreApplication::applicationPid());
        EXPECT_EQ(found->mode, QLatin1String(app::SingleInstance::WindowMode));

        EXPECT_EQ(run({ QStringLiteral("dvr"), QStringLiteral("list") }, &out), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("Gate"));
        EXPECT_EQ(run({ QStringLiteral("dvr"), QStringLiteral("remove"), QStringLiteral("Gate") }, &out), 1);
        EXPECT_TRUE(out.contains("in a window")) << out.toStdString();
        // Looking (which opens and closes the lock file in this process too) never loses the lock.
        EXPECT_EQ(run({ QStringLiteral("--headless") }, &out), 0);
        EXPECT_TRUE(out.contains("already running")) << out.toStdString();
    }
    EXPECT_FALSE(app::SingleInstance::find(data).has_value());
    EXPECT_EQ(run({ QStringLiteral("dvr"), QStringLiteral("remove"), QStringLiteral("Gate") }, &out), 0)
        << out.toStdString();
}

TEST_F(CommandsBesideTheProgram, ASocketSomebodyElseLeftAtTheNameDoesNotStopTheProgram)
{
    const core::ProgramDirectory data = core::ProgramDirectory::at(path("data"));
    ASSERT_TRUE(data.ensureExists());
    QLocalServer squatter;
    ASSERT_TRUE(squatter.listen(app::SingleInstance::socketPath(data)));
    app::SingleInstance first(data, QLatin1String(app::SingleInstance::HeadlessMode));
    EXPECT_EQ(first.claim(), app::SingleInstance::Claim::Claimed);
    app::SingleInstance second(data, QLatin1String(app::SingleInstance::HeadlessMode));
    EXPECT_EQ(second.claim(), app::SingleInstance::Claim::Running);
}

} // namespace
} // namespace kestrel
