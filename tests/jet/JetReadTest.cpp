/*
 * Reads Jet database fixtures through JetHeader, JetDatabase and JetTable and checks what comes
 * out. The header of each file gives its password and creation date. open() reports its own
 * JetError for each kind of wrong file. Every table's rows are compared with its CSV dump. Each
 * test works on copies in the Sandbox directory; exported() turns a cell into the dumps' text so
 * that a whole row can be compared as a string list.
 */
#include "jet/JetDatabase.h"
#include "jet/JetDate.h"

#include "support/JetFixtures.h"
#include "support/Sandbox.h"

#include <QFile>

namespace kestrel::jet {
namespace {

using test::copyJetFixture;

// The two passwords used by the fixtures: Marrow opens the Marrow files and Old opens DBDVR and
// OldKestrelLog.
const QString Marrow = QStringLiteral("QUV7318");
const QString Old = QStringLiteral("GRENDALIMOR73164");

class JetReadTest : public test::Sandbox
{
protected:
    // Copies the named fixture into the sandbox under the same name, so an open never works on the
    // fixture itself.
    QString copy(const char *name) { return copyJetFixture(QString::fromUtf8(name), path(name)); }
    /// A copy of a fixture changed by `change`.
    QString changed(const char *name, const std::function<void(QByteArray &)> &change)
    {
        // Reads the whole fixture, applies the change in memory and writes the result to
        // changed.MDB; every call overwrites that one file, so each result must be opened before
        // the next call.
        QFile in(test::jetFixture(QString::fromUtf8(name)));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.readAll();
        change(bytes);
        const QString target = path("changed.MDB");
        QFile out(target);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return target;
    }
    /// A value as mdb-export prints it in the fixtures' CSV dumps.
    static QString exported(const JetTable &t, int column)
    {
        // A null cell gives an empty string; integers are printed in decimal and dates without
        // milliseconds; any other type gives a marker with its type number, so an unexpected
        // column type shows up in the failure message.
        if (t.isNull(column))
            return {};
        switch (t.columnType(column)) {
        case JetType::Short:
        case JetType::Long:
            return QString::number(t.integer(column));
        case JetType::Date: {
            const JetDate d = t.date(column);
            return d.date.toString(QStringLiteral("yyyy-MM-dd")) + u' ' + d.time.toString(QStringLiteral("HH:mm:ss"));
        }
        case JetType::Text:
            return t.text(column);
        default:
            return QStringLiteral("<type %1>").arg(int(t.columnType(column)));
        }
    }
};

TEST_F(JetReadTest, HeaderGivesEachFilesPasswordAndCreationDate)
{
    struct Case
    {
        const char *file;
        const char *password;
        QDateTime created;
    };
    const Case cases[] = {
        { "MarrowDVRDB.MDB", "QUV7318", { { 2021, 3, 4 }, { 9, 15, 27 } } },
        { "MarrowDVRDB_otherpw.MDB", "OTHER12", { { 2021, 3, 4 }, { 9, 15, 27 } } },
        { "MarrowDVRDB_nopw.MDB", "", { { 2021, 3, 4 }, { 9, 15, 27 } } },
        { "MarrowDVRDB_empty.MDB", "QUV7318", { { 2022, 8, 19 }, { 16, 40, 5 } } },
        { "DBDVR.MDB", "GRENDALIMOR73164", { { 2005, 11, 2 }, { 10, 11, 12 } } },
        { "MarrowLog_0A1B2C.MDB", "QUV7318", { { 2021, 1, 15 }, { 7, 0 } } },
        { "OldKestrelLog_0A1B2C.MDB", "GRENDALIMOR73164", { { 2003, 12, 1 }, { 12, 0 } } },
        // The header of the cut file is whole; the file is refused later, for its catalogue.
        { "MarrowDVRDB_truncated.MDB", "QUV7318", { { 2021, 3, 4 }, { 9, 15, 27 } } },
    };
    for (const Case &c : cases) {
        QFile f(test::jetFixture(QString::fromUtf8(c.file)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Only the first page is parsed, so a file cut further on still gives its password and
        // date here.
        const auto h = JetHeader::parse(f.read(JetHeader::PageSize));
        ASSERT_TRUE(h) << c.file;
        EXPECT_EQ(h->password, QString::fromUtf8(c.password)) << c.file;
        // creationDate is a day count, so it goes through JetDate like any date cell.
        const JetDate d = JetDate::fromDays(h->creationDate);
        EXPECT_EQ(QDateTime(d.date, d.time), c.created) << c.file;
    }
}

TEST_F(JetReadTest, OpenRefusesEachWrongFileWithItsOwnError)
{
    struct Case
    {
        QString file;
        QString password;
        JetError error;
    };
    QByteArray random(8192, '\0');
    for (qsizetype i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919) % 251);
    // Each byte is i × 7919 mod 251; the file is 8192 bytes without a Jet header and must be
    // refused as NotJet, not as damaged.
    const QString randomFile = path("random.MDB");
    {
        QFile f(randomFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(random);
    }
    // Passwords are case-sensitive, a database without a password takes any password, the
    // truncated copy gets past its header and fails as Damaged, and a missing file and a directory
    // both give Unreadable.
    const Case cases[] = {
        { copy("MarrowDVRDB.MDB"), Marrow, JetError::None },
        { copy("MarrowDVRDB.MDB"), QStringLiteral("quv7318"), JetError::WrongPassword },
        { copy("MarrowDVRDB.MDB"), Old, JetError::WrongPassword },
        { copy("MarrowDVRDB_otherpw.MDB"), Marrow, JetError::WrongPassword },
        // A database without a password asks for none.
        { copy("MarrowDVRDB_nopw.MDB"), Marrow, JetError::None },
        { copy("MarrowDVRDB_nopw.MDB"), Old, JetError::None },
        { copy("MarrowDVRDB_truncated.MDB"), Marrow, JetError::Damaged },
        { copy("DBDVR.MDB"), Old, JetError::None },
        { copy("DBDVR.MDB"), Marrow, JetError::WrongPassword },
        { randomFile, Marrow, JetError::NotJet },
        { path("missing.MDB"), Marrow, JetError::Unreadable },
        { dir().path(), Marrow, JetError::Unreadable },
    };
    for (const Case &c : cases) {
        // error starts as Unreadable, so a None result shows that open() wrote it; errorText is
        // empty only for None.
        JetError error = JetError::Unreadable;
        const JetDatabase db = JetDatabase::open(c.file, c.password, &error);
        EXPECT_EQ(error, c.error) << c.file.toStdString();
        EXPECT_EQ(db.isOpen(), c.error == JetError::None) << c.file.toStdString();
        EXPECT_EQ(errorText(error).isEmpty(), c.error == JetError::None);
    }
}

TEST_F(JetReadTest, ChangedFilesAreRefused)
{
    struct Case
    {
        const char *what;
        std::function<void(QByteArray &)> change;
        JetError error;
    };
    // Each change is made to a fresh copy of MarrowDVRDB.MDB: 0x14 is the version byte, any size
    // other than whole pages beyond the header is Damaged, and the bytes at 0x3E and 0x42 give
    // Encoded and WrongPassword.
    const Case cases[] = {
        { "an Access 97 version byte", [](QByteArray &b) { b[0x14] = 0; }, JetError::NotJet },
        { "an ACCDB version byte", [](QByteArray &b) { b[0x14] = 2; }, JetError::NotJet },
        { "cut inside a page", [](QByteArray &b) { b.chop(100); }, JetError::Damaged },
        { "bytes after the last page", [](QByteArray &b) { b.append("junk"); }, JetError::Damaged },
        { "only the header page", [](QByteArray &b) { b.truncate(4096); }, JetError::Damaged },
        { "an encoding key", [](QByteArray &b) { b[0x3E] = char(b[0x3E] ^ 0x5A); }, JetError::Encoded },
        { "a changed password byte", [](QByteArray &b) { b[0x42] = char(b[0x42] ^ 1); }, JetError::WrongPassword },
    };
    for (const Case &c : cases) {
        // error starts as None, so every refusal has to set it.
        JetError error = JetError::None;
        EXPECT_FALSE(JetDatabase::open(changed("MarrowDVRDB.MDB", c.change), Marrow, &error).isOpen()) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

TEST_F(JetReadTest, EveryTableReadsExactlyAsItsCsvDump)
{
    struct Case
    {
        const char *file;
        const char *table;
        QString password;
        int columns;
    };
    // columns is the count each table must report before any row is compared.
    const Case cases[] = {
        { "MarrowDVRDB", "DVR_TABLE", Marrow, 11 },
        { "MarrowDVRDB_nopw", "DVR_TABLE", Marrow, 11 },
        { "MarrowDVRDB_empty", "DVR_TABLE", Marrow, 11 },
        { "DBDVR", "DVR_TABLE", Old, 15 },
        { "MarrowLog_0A1B2C", "SYSTEM_LOG", Marrow, 7 },
        { "MarrowLog_0A1B2C", "EVENT_LOG", Marrow, 7 },
        { "OldKestrelLog_0A1B2C", "SYSTEM_LOG", Old, 5 },
        { "OldKestrelLog_0A1B2C", "EVENT_LOG", Old, 5 },
    };
    for (const Case &c : cases) {
        const QString file = QString::fromUtf8(c.file);
        SCOPED_TRACE(QStringLiteral("%1.%2").arg(file, QString::fromUtf8(c.table)).toStdString());
        const JetDatabase db
            = JetDatabase::open(copyJetFixture(file + QStringLiteral(".MDB"), path("t.MDB")), c.password);
        ASSERT_TRUE(db.isOpen());
        JetTable t = db.table(QString::fromUtf8(c.table));
        ASSERT_TRUE(t.isOpen());
        ASSERT_EQ(t.columnCount(), c.columns);
        const auto expected = test::readJetCsv(QStringLiteral("%1.%2.csv").arg(file, QString::fromUtf8(c.table)));
        // rowCount() comes from the table's definition and is checked against the dump before any
        // row is read.
        EXPECT_EQ(t.rowCount(), std::int64_t(expected.size()));
        size_t row = 0;
        // Each row from next() is compared as text with the dump's row, and the loop fails if
        // next() gives more rows than the dump holds.
        while (t.next()) {
            ASSERT_LT(row, expected.size());
            QStringList got;
            for (int i = 0; i < t.columnCount(); ++i)
                got << exported(t, i);
            EXPECT_EQ(got, expected[row]) << "row " << row;
            ++row;
        }
        EXPECT_EQ(row, expected.size());
        // readAll() is true only when every counted row was read, as the cut file below shows.
        EXPECT_TRUE(t.readAll());
    }
}

TEST_F(JetReadTest, FileCutAfterItsCatalogueEndsItsTablesEarly)
{
    // 30 of 38 pages: the catalogue is whole, the last data pages are gone.
    const JetDatabase db = JetDatabase::open(
        test::cutJetFixture(QStringLiteral("MarrowLog_0A1B2C.MDB"), path("cut.MDB"), 30 * 4096), Marrow);
    ASSERT_TRUE(db.isOpen());
    JetTable t = db.table(QStringLiteral("SYSTEM_LOG"));
    ASSERT_TRUE(t.isOpen());
    // rowCount() still gives the definition's 200 rows although fewer can be read; readAll() is
    // what tells the caller that the table ended early.
    EXPECT_EQ(t.rowCount(), 200);
    int n = 0;
    while (t.next())
        ++n;
    EXPECT_LT(n, 200);
    EXPECT_FALSE(t.readAll());
}

TEST_F(JetReadTest, TypesNullsAndMissingTables)
{
    const JetDatabase db = JetDatabase::open(copy("DBDVR.MDB"), Old);
    ASSERT_TRUE(db.isOpen());
    JetError error = JetError::None;
    // A name not in the catalogue gives a closed table and NoTable; the successful lookup below
    // resets the same variable to None.
    EXPECT_FALSE(db.table(QStringLiteral("NO_SUCH_TABLE"), &error).isOpen());
    EXPECT_EQ(error, JetError::NoTable);

    JetTable t = db.table(QStringLiteral("DVR_TABLE"), &error);
    ASSERT_TRUE(t.isOpen());
    EXPECT_EQ(error, JetError::None);
    // startsWith compares a prefix of the column types: the first seven match, and a list that
    // differs in its second type does not.
    EXPECT_TRUE(t.startsWith(
        { JetType::Long, JetType::Text, JetType::Text, JetType::Text, JetType::Text, JetType::Long, JetType::Date }));
    EXPECT_FALSE(t.startsWith({ JetType::Long, JetType::Long }));
    EXPECT_EQ(t.columnName(6), QStringLiteral("DVR_TIME"));
    std::vector<std::int32_t> backup;
    while (t.next()) {
        backup.push_back(t.integer(10));
        // In the row whose INDEX is 2, DVR_TIME is null and reads as an invalid JetDate, while the
        // column before it is not null.
        if (t.integer(0) == 2) {
            EXPECT_TRUE(t.isNull(6)) << "DVR_TIME of INDEX 2";
            EXPECT_FALSE(t.date(6).isValid());
            EXPECT_FALSE(t.isNull(5));
        }
    }
    // Column 10 is read as a signed 32-bit value, so 0xB0000000 comes back negative; 0x7FFFFFFF is
    // the largest value.
    EXPECT_EQ(backup, (std::vector<std::int32_t> { std::int32_t(0xB0000000u), 0x30000000, 0, 0x7FFFFFFF }));
}

} // namespace
} // namespace kestrel::jet
