/*
 * Imports the DVR tables of Jet database fixtures from two source kinds, checked through DvrImport
 * and the command that wraps it. The fixture prepares the DVR database and program log and begins
 * a configuration before each test. The imports write only the working copy, which the tests read
 * back through DvrDirectory and compare with CSV dumps of the fixtures' tables. Checks cover
 * numbered names for duplicates, filling index gaps, a refused insert that skips one row, bad
 * files that change neither database file, and the file dialog texts. ImportDvrsCommandTest runs
 * the command, which makes the result live and writes no change entries.
 */
#include "directory/DvrImport.h"
#include "directory/DvrDirectory.h"
#include "directory/admin/AdminCommands.h"
#include "lang/StringTable.h"
#include "logs/CurrentOperator.h"
#include "logs/ProgramLog.h"
#include "store/DatabaseFiles.h"
#include "store/Table.h"
#include "support/FakeClock.h"
#include "support/JetFixtures.h"
#include "support/Sandbox.h"

#include <QFile>

namespace kestrel::directory {
namespace {

using test::copyJetFixture;

class DvrImportTest : public test::Sandbox
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(files.prepareDvrDatabase());
        ASSERT_TRUE(files.prepareProgramLog());
        // The configuration is begun before any import. Every import in this file writes only the
        // working copy that this creates.
        ASSERT_TRUE(files.beginConfiguration());
    }
    // Each test works on its own copy of the fixture in the sandbox, so a test may alter or cut
    // the file freely.
    QString copy(const char *name) { return copyJetFixture(QString::fromUtf8(name), path(name)); }
    DvrImportResult import(DvrImportSource source, const QString &file)
    {
        // A fresh DvrImport on every call, using the sandbox settings. Those settings hold the
        // source passwords, as the swapped case shows.
        return DvrImport(files, settings(), texts).run(source, file);
    }
    std::vector<store::DvrRow> workingCopy() const
    {
        return DvrDirectory(files, DvrDirectory::Target::WorkingCopy, texts).all();
    }
    QStringList names() const
    {
        QStringList n;
        for (const store::DvrRow &r : workingCopy())
            n << r.name;
        return n;
    }
    // Writes a row straight into the working copy, with order equal to index and group "Existing",
    // so an import must fit around it.
    void addToWorkingCopy(std::int32_t index, const QString &name)
    {
        store::DvrRow r;
        r.index = index;
        r.order = index;
        r.name = name;
        r.group = QStringLiteral("Existing");
        store::Database db = files.openDvrWorkingCopy();
        ASSERT_TRUE(store::appendRow(db, store::DvrRow::schema(), r));
    }
    static QByteArray bytes(const QString &file)
    {
        QFile f(file);
        // An unreadable file gives empty bytes, so comparisons before and after still work when a
        // file does not exist.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    /// The fixed columns every imported DVR has, whatever its source held.
    static void expectImportedSettings(const store::DvrRow &r)
    {
        // The same backup word for every imported row, whatever the source row held.
        EXPECT_EQ(std::uint32_t(r.backup), 0xB0000000u) << r.name.toStdString();
        EXPECT_EQ(r.config, 0);
        EXPECT_EQ(r.state, 0);
        // Imported rows are ordered by their index.
        EXPECT_EQ(r.order, r.index);
        EXPECT_FALSE(r.time.isValid());
        EXPECT_TRUE(r.manager.isEmpty());
        EXPECT_TRUE(r.tel.isEmpty());
        EXPECT_TRUE(r.error.isEmpty());
    }

    test::FakeClock clock;
    store::DatabaseFiles files { dir(), settings(), clock };
    lang::StringTable texts;
};

TEST_F(DvrImportTest, MarrowFileImportsItsCsvRowsInIndexOrder)
{
    const DvrImportResult r = import(DvrImportSource::Marrow, copy("MarrowDVRDB.MDB"));
    ASSERT_TRUE(r.ok()) << jet::errorText(r.error).toStdString();
    // Every row of the fixture's CSV dump is imported, in index order, and none is skipped.
    EXPECT_EQ(r.imported, 5);
    EXPECT_EQ(r.skipped, 0);
    const auto csv = test::readJetCsv(QStringLiteral("MarrowDVRDB.DVR_TABLE.csv"));
    const auto rows = workingCopy();
    ASSERT_EQ(rows.size(), csv.size());
    // INDEX 3 repeats INDEX 0's name and is numbered after it.
    const QStringList unique = { QStringLiteral("Front Gate"), QStringLiteral("Lager Süd"), QStringLiteral("Yard"),
        QStringLiteral("Front Gate (0)"), QStringLiteral("Head Office") };
    for (size_t i = 0; i < rows.size(); ++i) {
        const store::DvrRow &d = rows[i];
        const QStringList &s = csv[i];
        SCOPED_TRACE(s.join(u',').toStdString());
        EXPECT_EQ(d.index, int(i));
        EXPECT_EQ(d.name, unique[qsizetype(i)]);
        // The column positions are those of this fixture's CSV dump.
        EXPECT_EQ(d.ip, s[2]);
        EXPECT_EQ(d.mac, s[3]);
        EXPECT_EQ(d.user, s[4]);
        EXPECT_EQ(d.pwd, s[5]);
        EXPECT_EQ(QString::number(d.port), s[6]);
        EXPECT_EQ(d.desc, s[8]);
        EXPECT_EQ(d.group, s[9]);
        expectImportedSettings(d);
    }
    // Only the working copy: the live directory changes when the configuration is confirmed.
    EXPECT_TRUE(DvrDirectory(files, DvrDirectory::Target::Live, texts).all().empty());
}

TEST_F(DvrImportTest, AnImportedMacIsKeptOnlyAsSixHexadecimalDigits)
{
    // The fixture's MAC texts changed in place (same length): a line feed where a digit was, a
    // character no MAC holds, and lower case. A MAC6 names the DVR's files and tables.
    const QString file = copy("MarrowDVRDB.MDB");
    QByteArray data = bytes(file);
    for (const auto &[from, to] :
        { std::pair { "0A1B2D", "0A1B2\n" }, std::pair { "3F4E5D", "3F4E5<" }, std::pair { "C0FFEE", "c0ffee" } }) {
        // Each text must occur exactly once, or a replace could change other bytes.
        ASSERT_EQ(data.count(from), 1) << from;
        data.replace(from, to);
    }
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(data), data.size());
    }
    const DvrImportResult r = import(DvrImportSource::Marrow, file);
    ASSERT_TRUE(r.ok()) << jet::errorText(r.error).toStdString();
    EXPECT_EQ(r.imported, 5);
    const auto rows = workingCopy();
    ASSERT_EQ(rows.size(), 5u);
    // Lower case is kept upper-cased. A MAC with a line feed or a non-hex character is stored as
    // "000000".
    const char *macs[] = { "0A1B2C", "000000", "000000", "000000", "C0FFEE" };
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].mac.toStdString(), macs[i]) << rows[i].name.toStdString();
}

TEST_F(DvrImportTest, OldKestrelFileTakesItsColumnsButNotItsSettings)
{
    // The old source has its own column positions, shown by the CSV indexes below.
    const DvrImportResult r = import(DvrImportSource::OldKestrel, copy("DBDVR.MDB"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.imported, 4);
    const auto csv = test::readJetCsv(QStringLiteral("DBDVR.DVR_TABLE.csv"));
    const auto rows = workingCopy();
    ASSERT_EQ(rows.size(), csv.size());
    const QStringList unique = { QStringLiteral("Reception"), QStringLiteral("Car Park"),
        QStringLiteral("Reception (0)"), QStringLiteral("Kühlhaus Ä") };
    for (size_t i = 0; i < rows.size(); ++i) {
        const store::DvrRow &d = rows[i];
        const QStringList &s = csv[i];
        SCOPED_TRACE(s.join(u',').toStdString());
        EXPECT_EQ(d.index, int(i));
        EXPECT_EQ(d.group, s[1]);
        EXPECT_EQ(d.name, unique[qsizetype(i)]);
        EXPECT_EQ(d.ip, s[3]);
        EXPECT_EQ(d.mac, s[4]);
        EXPECT_EQ(d.desc, s[7]);
        EXPECT_EQ(d.user, s[8]);
        EXPECT_EQ(d.pwd, s[9]);
        EXPECT_EQ(QString::number(d.port), s[14]);
        // DVR_STATE, DVR_TIME, DVR_BACKUP, DVR_MANAGER, DVR_TEL and DVR_ERROR of the source are not taken.
        expectImportedSettings(d);
    }
}

TEST_F(DvrImportTest, SecondImportAppendsNumberedNames)
{
    const QString file = copy("MarrowDVRDB.MDB");
    ASSERT_TRUE(import(DvrImportSource::Marrow, file).ok());
    const DvrImportResult second = import(DvrImportSource::Marrow, file);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.imported, 5);
    // Front Gate already has "(0)", so the next copies take "(1)" and "(2)". Every other repeated
    // name takes "(0)".
    EXPECT_EQ(names().mid(5),
        (QStringList { QStringLiteral("Front Gate (1)"), QStringLiteral("Lager Süd (0)"), QStringLiteral("Yard (0)"),
            QStringLiteral("Front Gate (2)"), QStringLiteral("Head Office (0)") }));
    for (const store::DvrRow &r : workingCopy())
        EXPECT_EQ(r.order, r.index);
}

TEST_F(DvrImportTest, IndexGapsAreFilledFirstAndNamesCompareWithoutCase)
{
    // Indexes 0 and 2 are taken before the import runs.
    addToWorkingCopy(0, QStringLiteral("YARD"));
    addToWorkingCopy(2, QStringLiteral("lager süd"));
    ASSERT_TRUE(import(DvrImportSource::Marrow, copy("MarrowDVRDB.MDB")).ok());
    std::vector<std::pair<int, QString>> got;
    for (const store::DvrRow &r : workingCopy())
        got.emplace_back(r.index, r.name);
    // Imported rows fill 1, then 3 to 6. "lager süd" and "YARD" match the imported names without
    // regard to case, so those arrive as "(0)" copies. The existing rows keep their own spelling.
    const std::vector<std::pair<int, QString>> expected = {
        { 0, QStringLiteral("YARD") },
        { 1, QStringLiteral("Front Gate") },
        { 2, QStringLiteral("lager süd") },
        { 3, QStringLiteral("Lager Süd (0)") },
        { 4, QStringLiteral("Yard (0)") },
        { 5, QStringLiteral("Front Gate (0)") },
        { 6, QStringLiteral("Head Office") },
    };
    EXPECT_EQ(got, expected);
}

TEST_F(DvrImportTest, FailedInsertSkipsOnlyThatRow)
{
    {
        store::Database db = files.openDvrWorkingCopy();
        // An SQLite trigger that aborts the insert of the row named 'Yard'. The scope closes the
        // database before the import opens it.
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON DVR_TABLE WHEN NEW.DVR_NAME = "
                                           "'Yard' BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    }
    const DvrImportResult r = import(DvrImportSource::Marrow, copy("MarrowDVRDB.MDB"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.imported, 4);
    EXPECT_EQ(r.skipped, 1);
    // The refused row's INDEX goes to the next row.
    EXPECT_EQ(names(),
        (QStringList { QStringLiteral("Front Gate"), QStringLiteral("Lager Süd"), QStringLiteral("Front Gate (0)"),
            QStringLiteral("Head Office") }));
    EXPECT_EQ(workingCopy()[2].index, 2);
}

TEST_F(DvrImportTest, WrongFilesAreRefusedAndChangeNothing)
{
    addToWorkingCopy(0, QStringLiteral("Kept"));
    QFile junk(path("junk.MDB"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // 8192 bytes of 'x', a file that is not a Jet database.
    junk.write(QByteArray(8192, 'x'));
    junk.close();
    core::Settings swapped = settings();
    // Opening the Marrow source with the old source's password lets the old file open, but its
    // table layout is wrong, so the error is Layout rather than WrongPassword.
    swapped.marrowPassword = settings().oldKestrelPassword;

    struct Case
    {
        const char *what;
        DvrImportSource source;
        QString file;
        jet::JetError error;
        // A pointer, so a case can point at either the sandbox settings or the swapped copy.
        const core::Settings *settings;
    };
    const Case cases[] = {
        { "other password", DvrImportSource::Marrow, copy("MarrowDVRDB_otherpw.MDB"), jet::JetError::WrongPassword,
            &settings() },
        { "cut short", DvrImportSource::Marrow, copy("MarrowDVRDB_truncated.MDB"), jet::JetError::Damaged,
            &settings() },
        { "cut after its catalogue", DvrImportSource::Marrow,
            test::cutJetFixture(QStringLiteral("MarrowDVRDB.MDB"), path("cut.MDB"), 26 * 4096), jet::JetError::Damaged,
            &settings() },
        { "old file as Marrow", DvrImportSource::Marrow, copy("DBDVR.MDB"), jet::JetError::WrongPassword, &settings() },
        { "Marrow file as old", DvrImportSource::OldKestrel, copy("MarrowDVRDB.MDB"), jet::JetError::WrongPassword,
            &settings() },
        { "old layout read as Marrow", DvrImportSource::Marrow, copy("DBDVR.MDB"), jet::JetError::Layout, &swapped },
        { "not Jet", DvrImportSource::Marrow, path("junk.MDB"), jet::JetError::NotJet, &settings() },
        { "missing", DvrImportSource::OldKestrel, path("none.MDB"), jet::JetError::Unreadable, &settings() },
    };
    // Both database files are read once. Every refused case must leave each one byte-for-byte the
    // same.
    const QByteArray live = bytes(files.dvrPath()), working = bytes(files.dvrWorkingCopyPath());
    for (const Case &c : cases) {
        const DvrImportResult r = DvrImport(files, *c.settings, texts).run(c.source, c.file);
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_EQ(r.imported, 0) << c.what;
        // Every kind of failure gives the same message: the text, two CRLFs and the file path.
        // Only error tells the failures apart.
        EXPECT_EQ(r.message, QStringLiteral("Database open error!\r\n\r\n") + c.file) << c.what;
        EXPECT_EQ(r.caption,
            c.source == DvrImportSource::Marrow ? QStringLiteral("Marrow - DVR database")
                                                : QStringLiteral("Old KestrelPRO - DVR database"))
            << c.what;
        EXPECT_EQ(bytes(files.dvrPath()), live) << c.what;
        EXPECT_EQ(bytes(files.dvrWorkingCopyPath()), working) << c.what;
    }
}

TEST_F(DvrImportTest, FileWithoutPasswordAndEmptyFile)
{
    // A fixture without a password still imports all five rows.
    const DvrImportResult nopw = import(DvrImportSource::Marrow, copy("MarrowDVRDB_nopw.MDB"));
    ASSERT_TRUE(nopw.ok());
    EXPECT_EQ(nopw.imported, 5);
    const QByteArray before = bytes(files.dvrWorkingCopyPath());
    // A fixture with no rows succeeds with zero imported and does not touch the working copy.
    const DvrImportResult empty = import(DvrImportSource::Marrow, copy("MarrowDVRDB_empty.MDB"));
    EXPECT_TRUE(empty.ok());
    EXPECT_EQ(empty.imported, 0);
    EXPECT_EQ(bytes(files.dvrWorkingCopyPath()), before);
}

TEST_F(DvrImportTest, FileDialogTexts)
{
    const DvrImport i(files, settings(), texts);
    // proposedFileName is static. fileFilter needs an instance, and its result is a description, a
    // pattern and a closing bar.
    EXPECT_EQ(DvrImport::proposedFileName(DvrImportSource::Marrow), QStringLiteral("MarrowDVRDB.MDB"));
    EXPECT_EQ(DvrImport::proposedFileName(DvrImportSource::OldKestrel), QStringLiteral("DBDVR.MDB"));
    EXPECT_EQ(i.fileFilter(DvrImportSource::Marrow), QStringLiteral("Marrow Database Files(.MDB)|*.mdb|"));
    EXPECT_EQ(i.fileFilter(DvrImportSource::OldKestrel), QStringLiteral("Old KestrelPRO Database Files(.MDB)|*.mdb|"));
}

/// The command goes through the working copy and makes the result live, with no change entries.
class ImportDvrsCommandTest : public DvrImportTest
{
protected:
    // Like CsvHost::run, this clears both texts first, so each call's output is read alone.
    int run(const QStringList &args)
    {
        out.clear();
        err.clear();
        QTextStream o(&out), e(&err);
        return runImportDvrsCommand(args, ctx, o, e);
    }
    std::int64_t programLogRows()
    {
        store::Database db = files.openProgramLog();
        return store::countRows(db, store::schema::ProgramLog);
    }
    logs::CurrentOperator op;
    logs::ProgramLog log { files, clock, op };
    Context ctx { files, texts, log, clock, {}, {}, {}, {} };
    QString out, err;
};

TEST_F(ImportDvrsCommandTest, ImportsIntoTheLiveDirectoryWithoutChangeEntries)
{
    const std::int64_t logged = programLogRows();
    // "old" selects the old source on the command line. Success prints the count and exits 0.
    ASSERT_EQ(run({ QStringLiteral("old"), copy("DBDVR.MDB") }), 0) << err.toStdString();
    EXPECT_EQ(out, QStringLiteral("4 DVRs imported\n"));
    EXPECT_EQ(DvrDirectory(files, DvrDirectory::Target::Live, texts).all().size(), 4u);
    // Importing adds no program log row.
    EXPECT_EQ(programLogRows(), logged);
}

TEST_F(ImportDvrsCommandTest, RefusedFileLeavesTheLiveDirectoryAlone)
{
    const QByteArray live = bytes(files.dvrPath());
    const QString file = copy("MarrowDVRDB_otherpw.MDB");
    // A refused file exits 1. The error holds the caption, the message with LF line breaks, the
    // path and the reason in brackets.
    EXPECT_EQ(run({ QStringLiteral("marrow"), file }), 1);
    EXPECT_EQ(err,
        QStringLiteral("Marrow - DVR database: Database open error!\n\n%1\n(the database has another "
                       "password)\n")
            .arg(file));
    EXPECT_EQ(bytes(files.dvrPath()), live);
    // An unknown source word or a missing file argument exits 2.
    EXPECT_EQ(run({ QStringLiteral("access"), file }), 2);
    EXPECT_EQ(run({ QStringLiteral("marrow") }), 2);
}

} // namespace
} // namespace kestrel::directory
