/*
 * Tests the encrypted store on databases made in each test's sandbox directory, most of them by
 * createUsers with password "secret1" and the user table. Tests reopen, write or query through the
 * free helpers (appendRow, selectRows, countRows, deleteRow, deleteRows, writeRow) and check the
 * results against the table schemas, which fix column names, types and widths. The cases cover
 * open failures, reading the file with the sqlcipher shell, reuse of a derived key, row round
 * trips, case folding, bound values, refused names, column metadata, transactions and how dates
 * and times are stored.
 */
#include "support/SkipUnlessCi.h"
#include "store/Database.h"
#include "store/KeyDerivation.h"
#include "store/Records.h"
#include "store/Table.h"
#include "support/Sandbox.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace kestrel::store {
namespace {

class DatabaseTest : public test::Sandbox
{
protected:
    // Returns an open database holding an empty user table. Failures are recorded as non-fatal
    // expectations, so the caller still gets a Database object, though it may be closed.
    Database createUsers(const QString &file = QStringLiteral("users.db"))
    {
        const QString p = path(file);
        EXPECT_TRUE(Database::create(p, QStringLiteral("secret1")).ok());
        Status s;
        Database db = Database::open(p, QStringLiteral("secret1"), &s);
        EXPECT_TRUE(db.isOpen()) << s.message().toStdString();
        EXPECT_TRUE(createTable(db, schema::userTable()).ok());
        return db;
    }
};

TEST_F(DatabaseTest, WrongPasswordFailsWithAClearErrorAndLeavesNothingOpen)
{
    // Closed first so that the next open meets the file as stored, not a live connection.
    Database db = createUsers();
    db.close();
    Status s;
    Database wrong = Database::open(path("users.db"), QStringLiteral("secret2"), &s);
    EXPECT_FALSE(wrong.isOpen());
    EXPECT_FALSE(s.ok());
    EXPECT_TRUE(s.message().contains(QStringLiteral("wrong password"))) << s.message().toStdString();
    // Both passwords begin with "secret", so this one check rules out either of them leaking into
    // the message.
    EXPECT_FALSE(s.message().contains(QStringLiteral("secret"))) << "a password must never appear in a message";

    Database missing = Database::open(path("nothing.db"), QStringLiteral("secret1"), &s);
    EXPECT_FALSE(missing.isOpen());
    EXPECT_FALSE(s.ok());

    // 4096 bytes of 'x' make a file that exists but is no database, unlike the missing file above.
    QFile junk(path("junk.db"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    EXPECT_FALSE(Database::open(path("junk.db"), QStringLiteral("secret1"), &s).isOpen());
    // The junk file already exists, so create must refuse it rather than replace it.
    EXPECT_FALSE(Database::create(path("junk.db"), QStringLiteral("secret1")).ok()) << "create never overwrites";
}

TEST_F(DatabaseTest, TheStandardShellOpensTheFileWithThePasswordAndNotWithout)
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
    if (shell.isEmpty())
        KESTREL_SKIP_UNLESS_CI("the sqlcipher shell is not installed");
    Database db = createUsers();
    ASSERT_TRUE(appendRow(db, schema::userTable(), UserRow{QStringLiteral("op1"), QStringLiteral("Ann"), {}, 1, 0}));
    db.close();
    // Runs the shell on the file with the script on stdin and waits up to 30000 ms. It returns
    // both output streams joined, so error text is searched too.
    auto runShell = [&](const QByteArray &script) {
        QProcess p;
        p.start(shell, {path("users.db")});
        p.write(script);
        p.closeWriteChannel();
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    };
    EXPECT_TRUE(runShell("PRAGMA key = 'secret1';\nSELECT USER_ID, USER_NAME FROM KESTREL_USER;\n")
                    .contains(QStringLiteral("op1|Ann")));
    // Without the key, the row text must not appear in any of the output.
    EXPECT_FALSE(runShell("SELECT USER_ID FROM KESTREL_USER;\n").contains(QStringLiteral("op1")));
}

TEST_F(DatabaseTest, KeyIsDerivedOncePerPasswordAndFile)
{
    Database db = createUsers();
    db.close();
    // This first open may derive and remember the key, so the count is taken after it. The next 50
    // opens of the same file with the same password must add no derivation.
    ASSERT_TRUE(Database::open(path("users.db"), QStringLiteral("secret1")).isOpen());
    const int before = KeyDerivation::derivationCount();
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(Database::open(path("users.db"), QStringLiteral("secret1")).isOpen());
    EXPECT_EQ(KeyDerivation::derivationCount(), before);
}

TEST_F(DatabaseTest, RowsAreReadWrittenBackAppendedAndDeleted)
{
    Database db = createUsers();
    const TableSchema t = schema::userTable();
    for (const char *id : {"carol", "alice", "bob"})
        ASSERT_TRUE(appendRow(db, t, UserRow{QString::fromLatin1(id), QStringLiteral("n"), QStringLiteral("pw"), 0, 0}));
    // Empty condition and values with an order clause, so rows come back as alice, bob, carol
    // whatever the insert order.
    const Selection ordered{{}, {}, QStringLiteral("USER_ID ASC")};
    auto rows = selectRows<UserRow>(db, t, ordered);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].row.id, QStringLiteral("alice"));
    EXPECT_EQ(lastRow<UserRow>(db, t, ordered)->row.id, QStringLiteral("carol"));

    // rows[1] is bob. His rowid is used to write level 5, and alice's rowid to delete her, so bob
    // becomes the first of two rows.
    UserRow changed = rows[1].row;
    changed.level = 5;
    ASSERT_TRUE(writeRow(db, t, rows[1].rowid, changed));
    ASSERT_TRUE(deleteRow(db, t.name, rows[0].rowid));
    rows = selectRows<UserRow>(db, t, ordered);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].row.id, QStringLiteral("bob"));
    EXPECT_EQ(rows[0].row.level, 5);
    EXPECT_EQ(countRows(db, t.name), 2);
}

TEST_F(DatabaseTest, TextComparisonIgnoresCaseInAllOfUnicodeAndValuesNeverBecomeSql)
{
    Database db = createUsers();
    const TableSchema t = schema::userTable();
    // Mixed case, a non-ASCII letter, a single quote, a percent sign and a double-quoted fragment.
    // Each is bound as a value, so each must match only itself.
    const QStringList ids = {QStringLiteral("Admin"), QStringLiteral("Süd"), QStringLiteral("o'brien"),
                             QStringLiteral("100%"), QStringLiteral("x\" OR 1=1 --")};
    for (const QString &id : ids)
        ASSERT_TRUE(appendRow(db, t, UserRow{id, {}, {}, 0, 0}));
    const auto byId = [](const char *id) {
        // Builds a Selection from a condition, its bound values and an empty order. KNOCASE is the
        // collation under test and compares without case.
        return Selection{QStringLiteral("USER_ID = ? COLLATE KNOCASE"), {SqlValue(QString::fromUtf8(id))}, {}};
    };
    EXPECT_EQ(countRows(db, t.name, byId("ADMIN")), 1);
    // "SÜD" must match "Süd", so case folding has to reach beyond ASCII.
    EXPECT_EQ(countRows(db, t.name, byId("SÜD")), 1);
    EXPECT_EQ(countRows(db, t.name, byId("O'BRIEN")), 1);
    EXPECT_EQ(countRows(db, t.name, byId("100%")), 1);
    EXPECT_EQ(countRows(db, t.name, byId("x\" OR 1=1 --")), 1);
    // Text that would only match when pasted into the SQL matches nothing when it is bound.
    EXPECT_EQ(countRows(db, t.name, byId("' OR '1'='1")), 0);

    ASSERT_TRUE(deleteRows(db, t.name, byId("admin")));
    EXPECT_EQ(countRows(db, t.name), 4) << "only that user's row is deleted, whatever the case of the stored ID";
}

TEST_F(DatabaseTest, CountIsZeroForAnEmptyOrMissingTableAndBadNamesAreRefused)
{
    Database db = createUsers();
    // An empty table counts 0 even when an order clause is given.
    EXPECT_EQ(countRows(db, schema::UserTable, {{}, {}, QStringLiteral("USER_ID ASC")}), 0);
    EXPECT_EQ(countRows(db, QStringLiteral("NO_SUCH_TABLE")), 0);
    // A name that carries a second statement counts 0, and the tableExists check below shows the
    // table is still there.
    EXPECT_EQ(countRows(db, QStringLiteral("KESTREL_USER; DROP TABLE KESTREL_USER")), 0);
    // A space in the table name makes create fail.
    EXPECT_FALSE(db.createTable(QStringLiteral("a b"), QStringLiteral("c"), ColumnType::Long, 4).ok());
    EXPECT_TRUE(db.tableExists(schema::UserTable));
    EXPECT_FALSE(db.tableExists(QStringLiteral("NO_SUCH_TABLE")));
}

TEST_F(DatabaseTest, ColumnsKeepTheirOrderTypeCodesAndWidths)
{
    Database db = createUsers();
    ASSERT_TRUE(createTable(db, schema::optionTable()));
    // The option schema gives three columns, so the added one is the fourth, at index 3.
    ASSERT_TRUE(db.addColumn(schema::OptionTable, QStringLiteral("EXTRA"), ColumnType::Date, 4));
    const auto cols = db.columns(schema::OptionTable);
    ASSERT_EQ(cols.size(), 4u);
    EXPECT_EQ(cols[0].name, QStringLiteral("LANGUAGE"));
    EXPECT_EQ(cols[0].type, ColumnType::Bytes);
    EXPECT_EQ(cols[0].width, 256);
    EXPECT_EQ(cols[1].type, ColumnType::Byte);
    EXPECT_EQ(cols[3].name, QStringLiteral("EXTRA"));
    EXPECT_EQ(cols[3].type, ColumnType::Date);
    const auto users = db.columns(schema::UserTable);
    EXPECT_EQ(users[0].type, ColumnType::Text);
    EXPECT_EQ(users[0].width, 20);
    EXPECT_EQ(users[3].type, ColumnType::Long);
}

TEST_F(DatabaseTest, AnUncommittedTransactionLeavesNothingBehind)
{
    Database db = createUsers();
    {
        // This transaction is destroyed without a commit, so its row must be gone afterwards.
        Transaction tx(db);
        ASSERT_TRUE(tx.isActive());
        ASSERT_TRUE(appendRow(db, schema::userTable(), UserRow{QStringLiteral("gone"), {}, {}, 0, 0}));
    }
    EXPECT_EQ(countRows(db, schema::UserTable), 0);
    {
        Transaction tx(db);
        ASSERT_TRUE(appendRow(db, schema::userTable(), UserRow{QStringLiteral("kept"), {}, {}, 0, 0}));
        // Only after commit does the row outlive the block.
        ASSERT_TRUE(tx.commit());
    }
    EXPECT_EQ(countRows(db, schema::UserTable), 1);
}

TEST_F(DatabaseTest, DatesAndTimesRoundTripAsWallClockValues)
{
    const QString p = path("log.db");
    // Uses its own file and password, so the log table is tested on its own.
    ASSERT_TRUE(Database::create(p, QStringLiteral("pw")));
    Database db = Database::open(p, QStringLiteral("pw"));
    ASSERT_TRUE(createTable(db, schema::programLog()));
    ProgramLogRow row;
    row.date = QDate(2026, 3, 29);
    row.time = QTime(2, 30, 5); // inside a daylight-saving gap in many zones
    // This value is above the signed 32-bit maximum of 2147483647, so it only survives if it is
    // stored unsigned or wider.
    row.msec = 4000000000u;
    row.desc = QStringLiteral("Grüße");
    ASSERT_TRUE(appendRow(db, schema::programLog(), row));
    const auto back = selectRows<ProgramLogRow>(db, schema::programLog());
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].row.date, row.date);
    EXPECT_EQ(back[0].row.time, row.time);
    EXPECT_EQ(back[0].row.msec, row.msec);
    EXPECT_EQ(back[0].row.desc, row.desc);
    // Reads the raw column texts to check the stored form, not just the round trip.
    Statement raw = db.prepare(QStringLiteral("SELECT LOG_DATE, LOG_TIME FROM KESTREL_LOG"));
    ASSERT_TRUE(raw.next());
    // A date is stored as text with a midnight time part, and a time is stored with the fixed date
    // part 1899-12-30.
    EXPECT_EQ(raw.text(0), QStringLiteral("2026-03-29 00:00:00"));
    EXPECT_EQ(raw.text(1), QStringLiteral("1899-12-30 02:30:05"));
}

} // namespace
} // namespace kestrel::store
