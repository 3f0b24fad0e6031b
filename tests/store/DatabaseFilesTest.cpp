#include "store/DatabaseFiles.h"
#include "store/KeyDerivation.h"
#include "store/LogHours.h"
#include "store/Records.h"
#include "store/Table.h"
#include "support/FakeClock.h"
#include "support/Sandbox.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrel::store {
namespace {

QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

class DatabaseFilesTest : public test::Sandbox
{
protected:
    test::FakeClock clock;
    DatabaseFiles files { dir(), settings(), clock };

    QStringList entries() const { return QDir(dir().path()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name); }
    std::vector<QString> tables(const Database &db) const
    {
        std::vector<QString> names;
        Statement st = db.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
        while (st.next())
            names.push_back(st.text(0));
        return names;
    }
    void writeGarbage(const QString &file)
    {
        QFile f(path(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, '\x5a'));
    }
};

TEST_F(DatabaseFilesTest, AFreshDirectoryGetsExactlyTheThreeDatabasesAndTheirTables)
{
    ASSERT_TRUE(files.prepareDvrDatabase());
    ASSERT_TRUE(files.prepareProgramLog());
    ASSERT_TRUE(files.prepareFileCatalogue());
    for (const QString &f : entries())
        EXPECT_TRUE(f == QLatin1String("KESTRELDVR.MDB") || f.startsWith(QLatin1String("KESTRELLOG.MDB"))
            || f.startsWith(QLatin1String("KESTRELFILE.MDB")) || f == QLatin1String(DatabaseFiles::SaltFile))
            << f.toStdString();

    Database dvr = files.openDvr();
    ASSERT_TRUE(dvr.isOpen());
    EXPECT_EQ(tables(dvr),
        (std::vector<QString> {
            QStringLiteral("DVR_TABLE"), QStringLiteral("KESTREL_USER"), QStringLiteral("OPTION_TABLE") }));
    const auto dvrColumns = dvr.columnNames(schema::DvrTable);
    ASSERT_EQ(dvrColumns.size(), 18u);
    EXPECT_EQ(dvrColumns.front(), QStringLiteral("INDEX"));
    EXPECT_EQ(dvrColumns[16], QStringLiteral("DVR_ORDER"));
    EXPECT_EQ(dvrColumns.back(), QStringLiteral("DVR_RATE"));
    EXPECT_EQ(countRows(dvr, schema::DvrTable), 0);
    EXPECT_EQ(countRows(dvr, schema::UserTable), 0);
    const auto options = selectRows<OptionRow>(dvr, schema::optionTable());
    ASSERT_EQ(options.size(), 1u);
    EXPECT_EQ(options[0].row.language, QByteArray(256, '\0'));
    EXPECT_EQ(options[0].row.autoLogon, 0);
    EXPECT_EQ(options[0].row.liveUpdate, 0);

    Database log = files.openProgramLog();
    // The log and its hour counts (see LogHours), which cover the empty log from the start.
    EXPECT_EQ(tables(log),
        (std::vector<QString> {
            QStringLiteral("KESTREL_LOG"), QStringLiteral("KESTREL_LOG_HOURS"), QStringLiteral("LOG_HOURS_STATE") }));
    EXPECT_TRUE(LogHours::of(schema::programLog())->covers(log));
    EXPECT_EQ(log.columnNames(schema::ProgramLog).size(), 11u);
    Database cat = files.openFileCatalogue();
    EXPECT_EQ(tables(cat), std::vector<QString> { QStringLiteral("MAC_TABLE") });
    EXPECT_EQ(countRows(cat, schema::MacTable), 0);

    // Preparing again changes nothing.
    const QByteArray before = fileHash(files.dvrPath());
    ASSERT_TRUE(files.prepareDvrDatabase());
    EXPECT_EQ(fileHash(files.dvrPath()), before);
}

TEST_F(DatabaseFilesTest, FiftyDvrLogDatabasesCostOneKeyDerivationPerPassword)
{
    const int before = KeyDerivation::derivationCount();
    ASSERT_TRUE(files.prepareDvrDatabase());
    ASSERT_TRUE(files.prepareProgramLog());
    ASSERT_TRUE(files.prepareFileCatalogue());
    QStringList macs;
    for (int i = 0; i < 50; ++i) {
        macs << QStringLiteral("0A%1").arg(i, 4, 16, QLatin1Char('0')).toUpper();
        ASSERT_TRUE(files.prepareDvrLog(macs.back()));
        ASSERT_TRUE(files.openDvrLog(macs.back()).isOpen());
    }
    // The program password and the log password: one derivation each, whatever the number of files.
    EXPECT_EQ(KeyDerivation::derivationCount() - before, 2);

    // Another process on the same directory (a command beside the running program) takes the same
    // salt: its new files cost it nothing more than the existing ones.
    DatabaseFiles other(dir(), settings(), clock);
    EXPECT_EQ(other.sharedSalt(), files.sharedSalt());
    ASSERT_TRUE(other.prepareDvrLog(QStringLiteral("0B0000")));
    EXPECT_EQ(KeyDerivation::derivationCount() - before, 2);

    // A file made elsewhere (its own salt, as older versions and other machines wrote them) opens
    // too, for one more derivation, cached for the process.
    const QString foreign = files.dvrLogPath(QStringLiteral("0C0000"));
    ASSERT_TRUE(Database::create(foreign, settings().logPassword, Journal::Wal));
    ASSERT_TRUE(files.prepareDvrLog(QStringLiteral("0C0000")));
    ASSERT_TRUE(files.openDvrLog(QStringLiteral("0C0000")).isOpen());
    ASSERT_TRUE(files.openDvrLog(QStringLiteral("0C0000")).isOpen());
    EXPECT_EQ(KeyDerivation::derivationCount() - before, 3);

    // A file with the shared salt still opens in the sqlcipher shell with the password alone.
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
    if (shell.isEmpty())
        return;
    QProcess p;
    p.start(shell, { files.dvrLogPath(macs.front()) });
    p.write("PRAGMA key = '" + settings().logPassword.toUtf8() + "';\nSELECT count(*) FROM SYSTEM_LOG;\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.readAllStandardOutput().trimmed(), QByteArray("0")) << p.readAllStandardError().toStdString();
}

TEST_F(DatabaseFilesTest, AnOldDvrDatabaseIsUpgradedInPlaceKeepingItsRows)
{
    // The earlier layout: DVR_TABLE without DVR_ORDER and DVR_RATE, no OPTION_TABLE.
    ASSERT_TRUE(Database::create(files.dvrPath(), settings().programPassword));
    {
        Database db = files.openDvr();
        static const std::vector<ColumnDef> oldColumns(
            schema::dvrTable().columns->begin(), schema::dvrTable().columns->end() - 2);
        const TableSchema old { schema::DvrTable, &oldColumns };
        ASSERT_TRUE(createTable(db, old));
        ASSERT_TRUE(createTable(db, schema::userTable()));
        RowAppender add(db, old);
        for (int index : { 7, 2, 5 }) {
            DvrRow r;
            r.index = index;
            r.name = QStringLiteral("DVR %1").arg(index);
            auto values = r.values();
            values.resize(values.size() - 2);
            ASSERT_TRUE(add.appendValues(values));
        }
        ASSERT_TRUE(appendRow(db, schema::userTable(), UserRow { QStringLiteral("admin"), {}, {}, 1, 0 }));
    }
    ASSERT_TRUE(files.prepareDvrDatabase());

    Database db = files.openDvr();
    const auto rows = selectRows<DvrRow>(db, schema::dvrTable(), { {}, {}, QStringLiteral("\"INDEX\" ASC") });
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].row.index, 2);
    EXPECT_EQ(rows[0].row.order, 0);
    EXPECT_EQ(rows[1].row.index, 5);
    EXPECT_EQ(rows[1].row.order, 1);
    EXPECT_EQ(rows[2].row.index, 7);
    EXPECT_EQ(rows[2].row.order, 2);
    EXPECT_EQ(rows[2].row.name, QStringLiteral("DVR 7"));
    EXPECT_EQ(rows[2].row.rate, 0); // no limit
    const auto columns = db.columnNames(schema::DvrTable);
    EXPECT_EQ(columns.back(), QStringLiteral("DVR_RATE"));
    EXPECT_EQ(countRows(db, schema::UserTable), 1);
    EXPECT_EQ(countRows(db, schema::OptionTable), 1);
}

TEST_F(DatabaseFilesTest, ADamagedOrForeignFileIsSetAsideUnderATimeStampAndCreatedAnew)
{
    writeGarbage(QStringLiteral("KESTRELDVR.MDB"));
    // A log database with another password counts as damaged as well.
    ASSERT_TRUE(Database::create(files.programLogPath(), QStringLiteral("someone else's")));
    ASSERT_TRUE(files.prepareDvrDatabase());
    ASSERT_TRUE(files.prepareProgramLog());
    ASSERT_TRUE(files.prepareDvrLog(QStringLiteral("0a1b2c")));
    EXPECT_TRUE(QFile::exists(path("KESTRELDVR.MDB.damaged-20261212-100000")));
    EXPECT_TRUE(QFile::exists(path("KESTRELLOG.MDB.damaged-20261212-100000")));
    EXPECT_EQ(QFile(path("KESTRELDVR.MDB.damaged-20261212-100000")).size(), 8192) << "set aside, never changed";
    EXPECT_TRUE(files.openDvr().tableExists(schema::DvrTable));
    EXPECT_TRUE(files.openProgramLog().tableExists(schema::ProgramLog));

    Database log = files.openDvrLog(QStringLiteral("0A1B2C"));
    EXPECT_TRUE(log.tableExists(schema::SystemLog));
    EXPECT_TRUE(log.tableExists(schema::EventLog));
    EXPECT_TRUE(QFile::exists(path("0A1B2C.MDB")));
    EXPECT_FALSE(Database::open(path("0A1B2C.MDB"), settings().programPassword).isOpen())
        << "DVR log databases have their own password";

    // Damaged again within the same second: a second, distinct name.
    files.openDvr().close();
    writeGarbage(QStringLiteral("KESTRELDVR.MDB"));
    ASSERT_TRUE(files.prepareDvrDatabase());
    EXPECT_TRUE(QFile::exists(path("KESTRELDVR.MDB.damaged-20261212-100000-2")));
}

TEST_F(DatabaseFilesTest, TheCatalogueIsNeverSetAsideAndHoldsOneMacRowPerDvr)
{
    ASSERT_TRUE(files.prepareFileCatalogue(QStringLiteral("1a2b3c")));
    ASSERT_TRUE(files.prepareFileCatalogue(QStringLiteral("1A2B3C")));
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([this] { files.prepareFileCatalogue(QStringLiteral("DDEEFF")); });
    for (auto &t : threads)
        t.join();
    Database db = files.openFileCatalogue();
    const auto macs = selectRows<MacRow>(db, schema::macTable(), { {}, {}, QStringLiteral("MAC ASC") });
    ASSERT_EQ(macs.size(), 2u);
    EXPECT_EQ(macs[0].row.mac, QStringLiteral("1A2B3C"));
    EXPECT_EQ(macs[1].row.mac, QStringLiteral("DDEEFF"));
    EXPECT_TRUE(db.tableExists(QStringLiteral("FILE_1A2B3C")));
    EXPECT_EQ(db.columnNames(QStringLiteral("FILE_DDEEFF")).size(), 12u);
    EXPECT_FALSE(files.prepareFileCatalogue(QStringLiteral("1A2B3C\" --")).ok());
    db.close();

    writeGarbage(QStringLiteral("KESTRELFILE.MDB"));
    EXPECT_FALSE(files.prepareFileCatalogue().ok());
    EXPECT_EQ(QFile(files.fileCataloguePath()).size(), 8192);
}

TEST_F(DatabaseFilesTest, AMac6IsExactlySixHexadecimalDigitsAndNothingElseNamesAFile)
{
    const struct
    {
        QString text;
        bool mac6;
    } cases[] = {
        { QStringLiteral("0A1B2C"), true },
        { QStringLiteral("0a1b2c"), true },
        { QStringLiteral("FFFFFF"), true },
        { QStringLiteral("0A1B2C\n"), false }, // "$" of a pattern matches before a final line feed
        { QStringLiteral("0A1B2C\r\n"), false },
        { QStringLiteral("\n0A1B2C"), false },
        { QStringLiteral("0A1B2C "), false },
        { QStringLiteral("0A1B2"), false },
        { QStringLiteral("0A1B2C0"), false },
        { QStringLiteral("0A1B2G"), false },
        { QStringLiteral("0A/B2C"), false },
        { QStringLiteral("0A1B2") + QChar(0), false },
        { QString::fromUtf8("\xEF\xBC\x90"
                            "A1B2C"),
            false }, // a full-width digit
        { QString(), false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toUtf8().toHex().toStdString());
        EXPECT_EQ(schema::isMac6(c.text), c.mac6);
        EXPECT_EQ(schema::fileTableName(c.text).isEmpty(), !c.mac6);
        EXPECT_EQ(files.dvrLogPath(c.text).isEmpty(), !c.mac6);
        EXPECT_EQ(files.prepareDvrLog(c.text).ok(), c.mac6);
        EXPECT_EQ(files.ensureMacRow(c.text).ok(), c.mac6);
    }
    // Only the good ones became files; no name holds anything but the six digits.
    QStringList databases;
    for (const QString &name : entries()) {
        if (name.endsWith(QLatin1String(".MDB")))
            databases << name;
    }
    EXPECT_EQ(databases,
        QStringList({ QStringLiteral("0A1B2C.MDB"), QStringLiteral("FFFFFF.MDB"), QStringLiteral("KESTRELFILE.MDB") }));
}

TEST_F(DatabaseFilesTest, CancelledConfigurationLeavesTheDvrDatabaseByteForByte)
{
    ASSERT_TRUE(files.prepareDvrDatabase());
    const QByteArray original = fileHash(files.dvrPath());
    ASSERT_TRUE(files.beginConfiguration());
    {
        Database work = files.openDvrWorkingCopy();
        DvrRow r;
        r.index = 1;
        r.name = QStringLiteral("added");
        ASSERT_TRUE(appendRow(work, schema::dvrTable(), r));
    }
    EXPECT_EQ(fileHash(files.dvrPath()), original);
    EXPECT_EQ(countRows(files.openDvr(), schema::DvrTable), 0);

    const Status committed = files.commitConfiguration();
    ASSERT_TRUE(committed) << committed.message().toStdString();
    EXPECT_EQ(countRows(files.openDvr(), schema::DvrTable), 1);

    // The next dialog starts from the real database, not from what the last one left behind.
    {
        Database work = files.openDvrWorkingCopy();
        ASSERT_TRUE(deleteRows(work, schema::DvrTable, {}));
    }
    ASSERT_TRUE(files.beginConfiguration());
    EXPECT_EQ(countRows(files.openDvrWorkingCopy(), schema::DvrTable), 1);
}

/// True when another process sees a shared lock of SQLite's on the database file (the lock every
/// connection to a WAL database holds for as long as it is open).
bool sharedLockSeenFromAnotherProcess(const QString &path)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        struct flock probe
        {
        };
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = 0x40000002; // SQLite's shared-lock bytes
        probe.l_len = 510;
        const bool locked = fd >= 0 && ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
        ::_exit(locked ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(DatabaseFilesTest, OpeningADatabaseAgainNeverDropsTheLocksOfTheConnectionsOpenOnIt)
{
    ASSERT_TRUE(files.prepareProgramLog());
    const Database kept = files.openProgramLog();
    ASSERT_TRUE(kept.isOpen());
    ASSERT_TRUE(sharedLockSeenFromAnotherProcess(files.programLogPath()));
    // Another connection opened and closed in this process (as every operation does) leaves the
    // first one's lock in place: without it, a command in another process that closes its
    // connection last takes the database for unused and deletes its write-ahead log.
    for (int i = 0; i < 2; ++i) {
        Database other = Database::open(files.programLogPath(), settings().programPassword);
        ASSERT_TRUE(other.isOpen());
    }
    EXPECT_TRUE(sharedLockSeenFromAnotherProcess(files.programLogPath()));
    // The same for the copy of the DVR database (its connections are not WAL, but a copy made
    // through a descriptor of its own would drop the program log's lock no differently).
    ASSERT_TRUE(files.prepareDvrDatabase());
    ASSERT_TRUE(files.beginConfiguration());
    ASSERT_TRUE(files.commitConfiguration());
    EXPECT_TRUE(sharedLockSeenFromAnotherProcess(files.programLogPath()));
}

TEST_F(DatabaseFilesTest, AConfigurationCommitsIntoTheSameFileAndKeepsAChangeMadeMeanwhile)
{
    ASSERT_TRUE(files.prepareDvrDatabase());
    const auto inode = [this] {
        struct stat st
        {
        };
        return ::stat(QFile::encodeName(files.dvrPath()).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const auto before = inode();
    const auto addDvr = [](const Database &db, int index, const char *name) {
        DvrRow r;
        r.index = index;
        r.name = QString::fromUtf8(name);
        return appendRow(db, schema::dvrTable(), r);
    };

    // Nothing changed meanwhile: the working copy's tables become the directory, in the same file.
    QByteArray stamp;
    ASSERT_TRUE(files.beginConfiguration(&stamp));
    ASSERT_TRUE(addDvr(files.openDvrWorkingCopy(), 1, "Gate"));
    ASSERT_TRUE(files.commitConfiguration(&stamp));
    EXPECT_EQ(countRows(files.openDvr(), schema::DvrTable), 1);
    EXPECT_EQ(inode(), before);

    // The running program writes the directory while a command works on its copy: the command is
    // refused and the program's change stays.
    ASSERT_TRUE(files.beginConfiguration(&stamp));
    ASSERT_TRUE(addDvr(files.openDvrWorkingCopy(), 2, "Dock"));
    ASSERT_TRUE(addDvr(files.openDvr(), 3, "Yard"));
    const Status refused = files.commitConfiguration(&stamp);
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.message().contains(QLatin1String("changed by another program")))
        << refused.message().toStdString();
    const auto names = selectRows<DvrRow>(files.openDvr(), schema::dvrTable());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1].row.name, QStringLiteral("Yard"));

    // Two commands at once, each with a working copy of its own: the second to commit is refused.
    DatabaseFiles other(dir(), settings(), clock);
    other.useWorkingCopy(QStringLiteral("KESTRELDVRBK-other.MDB"));
    QByteArray otherStamp;
    ASSERT_TRUE(files.beginConfiguration(&stamp));
    ASSERT_TRUE(other.beginConfiguration(&otherStamp));
    ASSERT_TRUE(addDvr(files.openDvrWorkingCopy(), 4, "Pier"));
    ASSERT_TRUE(addDvr(other.openDvrWorkingCopy(), 4, "Quay"));
    EXPECT_TRUE(files.commitConfiguration(&stamp));
    EXPECT_FALSE(other.commitConfiguration(&otherStamp));
    const auto last = selectRows<DvrRow>(files.openDvr(), schema::dvrTable());
    ASSERT_EQ(last.size(), 3u);
    EXPECT_EQ(last[2].row.name, QStringLiteral("Pier"));
    EXPECT_EQ(inode(), before);
}

TEST_F(DatabaseFilesTest, TablesAndColumnsMadeInTheWorkingCopyGoLiveWithItsRows)
{
    // A page of the configuration adds a table the directory never had (the first backup disk)
    // and a column to one it has; committing creates both in the directory with their rows.
    ASSERT_TRUE(files.prepareDvrDatabase());
    ASSERT_TRUE(files.beginConfiguration());
    {
        Database work = files.openDvrWorkingCopy();
        ASSERT_TRUE(work.exec(QStringLiteral("CREATE TABLE DISK_NOTE (LETTER TEXT, NOTE TEXT);"
                                             "INSERT INTO DISK_NOTE VALUES ('H', 'fixed');")));
        ASSERT_TRUE(work.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN EXTRA_NOTE TEXT").arg(schema::DvrTable)));
        DvrRow r;
        r.index = 1;
        r.name = QStringLiteral("Gate");
        ASSERT_TRUE(appendRow(work, schema::dvrTable(), r));
    }
    const Status committed = files.commitConfiguration();
    ASSERT_TRUE(committed) << committed.message().toStdString();
    const Database live = files.openDvr();
    EXPECT_EQ(countRows(live, QStringLiteral("DISK_NOTE")), 1);
    const std::vector<QString> columns = live.columnNames(schema::DvrTable);
    EXPECT_NE(std::find(columns.begin(), columns.end(), QStringLiteral("EXTRA_NOTE")), columns.end());
    EXPECT_EQ(countRows(live, schema::DvrTable), 1);
}

} // namespace
} // namespace kestrel::store
