/*
 * Exercises OperatorAccounts on a DVR database in a sandbox: the fixture creates the tables,
 * writes user rows directly through store::appendRow so that a plain password can sit in USER_PWD
 * with no hash, and reads all rows back in ID order to see what each call changed. The tests cover
 * the default account, ID and password matching, the LoggedIn marker and the AutoLogin bit, the
 * hashing of new and plain passwords, the hash work done per check, the forced change of the
 * default password and the upgrade of an older table. PasswordHash and the operator log entries
 * are also tested on their own.
 */
#include "users/OperatorAccounts.h"
#include "users/OperatorLogEntries.h"
#include "users/PasswordHash.h"

#include "lang/StringTable.h"
#include "logs/CurrentOperator.h"
#include "logs/ProgramLog.h"
#include "store/DatabaseFiles.h"
#include "store/Table.h"
#include "support/FakeClock.h"
#include "support/Sandbox.h"

namespace kestrel::users {
namespace {

using Check = OperatorAccounts::Check;

class OperatorAccountsTest : public test::Sandbox
{
protected:
    // Each test starts from a prepared DVR database; if preparing fails, the test fails here
    // rather than at a later row call.
    OperatorAccountsTest() { EXPECT_TRUE(files.prepareDvrDatabase()); }

    // Bypasses OperatorAccounts, so pwd stays in the plain column and pwdHash stays empty, the
    // state of an account whose password has not been hashed yet; the name is always the ID
    // followed by " name".
    void add(const QString &id, const QString &pwd, std::int32_t lvl = 0)
    {
        store::UserRow row;
        row.id = id;
        row.name = id + QStringLiteral(" name");
        row.pwd = pwd;
        row.level = lvl;
        ASSERT_TRUE(store::appendRow(files.openDvr(), store::schema::userTable(), row));
    }
    // Sorted by USER_ID ascending, so index positions follow ID order, e.g. alpha, bravo, charlie,
    // delta in the marker test.
    std::vector<store::UserRow> rows() const
    {
        std::vector<store::UserRow> out;
        for (auto &r : store::selectRows<store::UserRow>(
                 files.openDvr(), store::schema::userTable(), { {}, {}, QStringLiteral("USER_ID ASC") }))
            out.push_back(r.row);
        return out;
    }

    // Declared before files and accounts because members are built in declaration order: files is
    // given the clock, and accounts is given files.
    test::FakeClock clock;
    store::DatabaseFiles files { dir(), settings(), clock };
    OperatorAccounts accounts { files, settings() };
};

TEST_F(OperatorAccountsTest, TheDefaultAccountIsAddedToAnEmptyTableOnly)
{
    ASSERT_TRUE(accounts.ensureDefaultAccount());
    // A second call on a table that already holds a row adds nothing, so exactly one row is
    // expected.
    ASSERT_TRUE(accounts.ensureDefaultAccount());
    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].id, QStringLiteral("admin"));
    EXPECT_EQ(r[0].name, QStringLiteral("Administrator"));
    EXPECT_TRUE(r[0].pwd.isEmpty()); // a new account keeps only the hash
    EXPECT_TRUE(r[0].pwdHash.startsWith(QStringLiteral("pbkdf2-sha256$2$")));
    EXPECT_EQ(accounts.check(QStringLiteral("admin"), settings().defaultAdminPassword).check, Check::Accepted);
    EXPECT_EQ(r[0].level, level::Manager);
    EXPECT_EQ(r[0].state, 0);

    add(QStringLiteral("other"), QStringLiteral("x"));
    store::deleteRows(files.openDvr(), store::schema::UserTable,
        { QStringLiteral("USER_ID = ?"), { store::SqlValue(QStringLiteral("admin")) }, {} });
    ASSERT_TRUE(accounts.ensureDefaultAccount());
    r = rows();
    ASSERT_EQ(r.size(), 1u); // someone else is there: no admin comes back
    EXPECT_EQ(r[0].id, QStringLiteral("other"));
}

TEST_F(OperatorAccountsTest, TheIdIgnoresCaseThePasswordDoesNot)
{
    add(QStringLiteral("Süd"), QStringLiteral("Geheim1"), level::Manager);
    add(QStringLiteral("nord"), QStringLiteral(""));
    // SÜD finds Süd, so ID matching ignores case beyond ASCII and returns the ID as stored, while
    // the password must match exactly, trailing blank included; an ID with a trailing blank or
    // without the umlaut is unknown, and an empty stored password accepts only an empty one. The
    // quoted text is matched as a plain ID.
    const struct
    {
        const char *id;
        const char *password;
        Check check;
        const char *stored;
    } cases[] = {
        { "Süd", "Geheim1", Check::Accepted, "Süd" },
        { "SÜD", "Geheim1", Check::Accepted, "Süd" },
        { "süd", "geheim1", Check::WrongPassword, nullptr },
        { "Süd", "Geheim1 ", Check::WrongPassword, nullptr },
        { "Süd ", "Geheim1", Check::UnknownId, nullptr },
        { "Sud", "Geheim1", Check::UnknownId, nullptr },
        { "", "", Check::UnknownId, nullptr },
        { "NORD", "", Check::Accepted, "nord" },
        { "nord", "x", Check::WrongPassword, nullptr },
        { "' OR '1'='1", "' OR '1'='1", Check::UnknownId, nullptr },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        const auto result = accounts.check(QString::fromUtf8(c.id), QString::fromUtf8(c.password));
        EXPECT_EQ(result.check, c.check);
        // Accepted cases return the stored account, and every refusal returns an empty account
        // whatever its reason.
        if (c.stored) {
            EXPECT_EQ(result.account.id, QString::fromUtf8(c.stored));
            EXPECT_EQ(result.account.name, QString::fromUtf8(c.stored) + QStringLiteral(" name"));
        } else {
            EXPECT_TRUE(result.account.isEmpty());
        }
    }
}

TEST_F(OperatorAccountsTest, TheMarkerIsOnTheOperatorOnlyAndTheCandidatesFollowIdOrder)
{
    add(QStringLiteral("charlie"), QStringLiteral("c"), level::LoggedIn);
    add(QStringLiteral("bravo"), QStringLiteral("b"), level::AutoLogin | level::LoggedIn);
    add(QStringLiteral("alpha"), QStringLiteral("a"), level::Manager);
    add(QStringLiteral("delta"), QStringLiteral("d"), level::AutoLogin);
    // Both bravo and charlie carry LoggedIn, and both bravo and delta carry AutoLogin; in each
    // case the expected answer is bravo, the first of them by ID.
    EXPECT_EQ(accounts.markedLoggedIn(), QStringLiteral("bravo"));
    EXPECT_EQ(accounts.autoLoginAccount(), QStringLiteral("bravo"));

    const auto alpha = accounts.markOperator(QStringLiteral("alpha"), true);
    ASSERT_TRUE(alpha.has_value());
    EXPECT_EQ(alpha->level, level::Manager | level::LoggedIn);
    EXPECT_TRUE(alpha->isManager());
    // Expected levels in ID order: marking alpha clears LoggedIn from bravo and charlie but leaves
    // every AutoLogin bit, so charlie drops to 0.
    const std::int32_t levels[] = { level::Manager | level::LoggedIn, level::AutoLogin, 0, level::AutoLogin };
    auto r = rows();
    ASSERT_EQ(r.size(), 4u);
    for (std::size_t i = 0; i < r.size(); ++i)
        EXPECT_EQ(r[i].level, levels[i]) << r[i].id.toStdString();
    EXPECT_EQ(accounts.markedLoggedIn(), QStringLiteral("alpha"));

    // The marker goes to the exact ID only; a logout clears every row.
    EXPECT_FALSE(accounts.markOperator(QStringLiteral("ALPHA"), true).has_value());
    // ALPHA matches no row, yet afterwards no row is marked, so clearing the old marker does not
    // depend on finding a match.
    EXPECT_TRUE(accounts.markedLoggedIn().isEmpty());
    EXPECT_FALSE(accounts.markOperator(QStringLiteral("alpha"), false).has_value());
    EXPECT_TRUE(accounts.markedLoggedIn().isEmpty());
    EXPECT_EQ(rows()[0].pwd, QStringLiteral("a")); // nothing else changes
}

TEST_F(OperatorAccountsTest, PasswordsAreHashedAndPlainOnesAreHashedAtTheirNextLogin)
{
    add(QStringLiteral("plain"), QStringLiteral("Pl4in"));
    ASSERT_TRUE(
        accounts.add({ QStringLiteral("hashed"), QStringLiteral("H"), level::Manager }, QStringLiteral("S3cret")));
    // Reads the table afresh on each call so that it sees the latest state; an ID that is not
    // found gives an empty UserRow.
    const auto row = [this](const char *id) {
        for (const store::UserRow &r : rows()) {
            if (r.id == QLatin1String(id))
                return r;
        }
        return store::UserRow {};
    };
    // An account added through OperatorAccounts keeps only a hash that does not contain the
    // password text, while the fixture's add keeps Pl4in in plain.
    EXPECT_TRUE(row("hashed").pwd.isEmpty());
    EXPECT_FALSE(row("hashed").pwdHash.contains(QStringLiteral("S3cret")));
    EXPECT_EQ(row("plain").pwd, QStringLiteral("Pl4in"));

    const struct
    {
        const char *id;
        const char *password;
        Check check;
    } cases[] = {
        { "hashed", "S3cret", Check::Accepted },
        { "hashed", "s3cret", Check::WrongPassword },
        { "hashed", "", Check::WrongPassword },
        { "plain", "pl4in", Check::WrongPassword }, // a refused plain password stays as it is
        { "plain", "Pl4in", Check::Accepted }, // accepted: from now on only its hash is kept
        { "plain", "Pl4in", Check::Accepted },
        { "plain", "Pl4in ", Check::WrongPassword },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.id) + " / " + c.password);
        // Records whether the row held a plain password before this check, so a refused check can
        // be shown to leave that state untouched.
        const bool plainBefore = !row(c.id).pwd.isEmpty();
        EXPECT_EQ(accounts.check(QString::fromUtf8(c.id), QString::fromUtf8(c.password)).check, c.check);
        if (c.check == Check::WrongPassword) {
            EXPECT_EQ(!row(c.id).pwd.isEmpty(), plainBefore);
        }
    }
    // The accepted plain login emptied pwd and wrote a hash in the same format that a new account
    // gets.
    EXPECT_TRUE(row("plain").pwd.isEmpty());
    EXPECT_TRUE(row("plain").pwdHash.startsWith(QStringLiteral("pbkdf2-sha256$")));

    // A changed password replaces the hash; the old one no longer logs in.
    const QString before = row("hashed").pwdHash;
    // The new hash differs from the old one; the old password is then refused, the lookup still
    // ignores the case of the ID, and an unknown ID makes setPassword return false.
    ASSERT_TRUE(accounts.setPassword(QStringLiteral("hashed"), QStringLiteral("n3w")));
    EXPECT_NE(row("hashed").pwdHash, before);
    EXPECT_EQ(accounts.check(QStringLiteral("hashed"), QStringLiteral("S3cret")).check, Check::WrongPassword);
    EXPECT_EQ(accounts.check(QStringLiteral("HASHED"), QStringLiteral("n3w")).check, Check::Accepted);
    EXPECT_FALSE(accounts.setPassword(QStringLiteral("nobody"), QStringLiteral("x")));
}

TEST_F(OperatorAccountsTest, EveryCheckComputesOneHashOfTheSameRoundsWhetherTheIdExistsOrNot)
{
    // A copy of the settings with 7 rounds, so the observed rounds can be told apart; accounts
    // made before observeHashes is called are not counted.
    core::Settings seven = settings();
    seven.passwordHashRounds = 7;
    OperatorAccounts counted { files, seven };
    ASSERT_TRUE(counted.ensureDefaultAccount());
    ASSERT_TRUE(counted.add({ QStringLiteral("hashed"), QStringLiteral("H"), 0 }, QStringLiteral("S3cret")));
    add(QStringLiteral("plain"), QStringLiteral("Pl4in"));
    std::vector<int> hashes;
    // The observer receives the rounds of each hash computed. Each case clears the list and
    // expects exactly one 7, whether the ID is unknown, the password is wrong, or the stored
    // password is plain or has just been hashed, so the work of a check does not show whether the
    // ID exists.
    counted.observeHashes([&hashes](int rounds) { hashes.push_back(rounds); });
    const struct
    {
        const char *id;
        const char *password;
        Check check;
    } cases[] = {
        { "nobody", "S3cret", Check::UnknownId },
        { "", "", Check::UnknownId },
        { "hashed", "wrong", Check::WrongPassword },
        { "hashed", "S3cret", Check::Accepted },
        { "plain", "wrong", Check::WrongPassword },
        { "plain", "Pl4in", Check::Accepted }, // then hashed (with the configured rounds)
        { "plain", "Pl4in", Check::Accepted },
        { "ADMIN", "wrong", Check::WrongPassword },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.id) + " / " + c.password);
        hashes.clear();
        EXPECT_EQ(counted.check(QString::fromUtf8(c.id), QString::fromUtf8(c.password)).check, c.check);
        EXPECT_EQ(hashes, std::vector<int> { 7 });
    }
}

TEST_F(OperatorAccountsTest, TheDefaultPasswordLogsInOnlyToBeChanged)
{
    ASSERT_TRUE(accounts.ensureDefaultAccount());
    // The forced change follows the password entered, not the admin ID, so copycat must change it
    // too.
    add(QStringLiteral("copycat"), settings().defaultAdminPassword); // set to the default by hand
    add(QStringLiteral("own"), QStringLiteral("0wn"));
    const QString initial = settings().defaultAdminPassword;
    OperatorAccounts::CheckResult r = accounts.check(QStringLiteral("admin"), initial);
    EXPECT_EQ(r.check, Check::Accepted);
    EXPECT_TRUE(r.mustChangePassword);
    EXPECT_TRUE(accounts.check(QStringLiteral("copycat"), initial).mustChangePassword);
    r = accounts.check(QStringLiteral("own"), QStringLiteral("0wn"));
    EXPECT_EQ(r.check, Check::Accepted);
    EXPECT_FALSE(r.mustChangePassword);
    EXPECT_FALSE(accounts.check(QStringLiteral("own"), initial).mustChangePassword); // refused anyway

    using Problem = OperatorAccounts::NewPasswordProblem;
    // Bounds on a new password: an empty one is refused, 8 characters pass and 9 are too long,
    // both entries must match exactly including case, and the default password is refused even
    // when repeated correctly.
    const struct
    {
        QString password, repeated;
        Problem problem;
    } cases[] = {
        { QString(), QString(), Problem::Empty },
        { QStringLiteral("123456789"), QStringLiteral("123456789"), Problem::TooLong },
        { QStringLiteral("N3w!"), QStringLiteral("N3w"), Problem::Differ },
        { QStringLiteral("N3w!"), QStringLiteral("n3w!"), Problem::Differ },
        { initial, initial, Problem::IsDefault },
        { QStringLiteral("N3w!"), QStringLiteral("N3w!"), Problem::None },
        { QStringLiteral("12345678"), QStringLiteral("12345678"), Problem::None },
    };
    for (const auto &c : cases)
        EXPECT_EQ(accounts.checkNewPassword(c.password, c.repeated), c.problem) << c.password.toStdString();

    // Once changed, the default password is refused, and the new one no longer asks for a change.
    ASSERT_TRUE(accounts.setPassword(QStringLiteral("admin"), QStringLiteral("N3w!")));
    EXPECT_EQ(accounts.check(QStringLiteral("admin"), initial).check, Check::WrongPassword);
    r = accounts.check(QStringLiteral("admin"), QStringLiteral("N3w!"));
    EXPECT_EQ(r.check, Check::Accepted);
    EXPECT_FALSE(r.mustChangePassword);
}

TEST(PasswordHash, SaltedVerifiedAndMalformedTextsVerifyNothing)
{
    // Each hash text has four $-separated parts, the scheme, the rounds as given, the salt and the
    // digest, as the split below checks.
    const QString a = password::hash(QStringLiteral("pässwort"), 3);
    const QString b = password::hash(QStringLiteral("pässwort"), 3);
    EXPECT_NE(a, b); // a fresh salt each time
    EXPECT_TRUE(password::verify(QStringLiteral("pässwort"), a));
    EXPECT_TRUE(password::verify(QStringLiteral("pässwort"), b));
    EXPECT_FALSE(password::verify(QStringLiteral("passwort"), a));
    // The rounds are part of the text: a hash made with other rounds still verifies.
    EXPECT_TRUE(password::verify(QStringLiteral("x"), password::hash(QStringLiteral("x"), 7)));
    const QStringList parts = a.split(QLatin1Char('$'));
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[1], QStringLiteral("3"));
    // Each malformed text reuses the salt and digest of a, so only one thing is wrong at a time: a
    // null or bare text, another scheme, rounds of 0, x or 99999999, an empty salt, a digest cut
    // to 10 characters or ending in an extra mark, or a fifth part.
    const QString malformed[] = {
        QString(),
        QStringLiteral("pässwort"),
        QStringLiteral("md5$3$%1$%2").arg(parts[2], parts[3]),
        QStringLiteral("pbkdf2-sha256$0$%1$%2").arg(parts[2], parts[3]),
        QStringLiteral("pbkdf2-sha256$x$%1$%2").arg(parts[2], parts[3]),
        QStringLiteral("pbkdf2-sha256$99999999$%1$%2").arg(parts[2], parts[3]),
        QStringLiteral("pbkdf2-sha256$3$$%1").arg(parts[3]),
        QStringLiteral("pbkdf2-sha256$3$%1$%2").arg(parts[2], parts[3].left(10)),
        QStringLiteral("pbkdf2-sha256$3$%1$%2!").arg(parts[2], parts[3]),
        QStringLiteral("pbkdf2-sha256$3$%1$%2$").arg(parts[2], parts[3]),
    };
    for (const QString &m : malformed)
        EXPECT_FALSE(password::verify(QStringLiteral("pässwort"), m)) << m.toStdString();
    // equalPlain compares whole strings, so a trailing NUL or a missing last character makes them
    // differ, and two null strings are equal.
    EXPECT_TRUE(password::equalPlain(QStringLiteral("abc"), QStringLiteral("abc")));
    EXPECT_FALSE(password::equalPlain(QStringLiteral("abc"), QStringLiteral("abc\0")));
    EXPECT_FALSE(password::equalPlain(QStringLiteral("ab"), QStringLiteral("abc")));
    EXPECT_TRUE(password::equalPlain(QString(), QString()));
}

TEST_F(OperatorAccountsTest, AnOlderDatabaseGainsTheHashColumnAndItsPlainPasswordsKeepWorking)
{
    // A DVR database of an older version: KESTREL_USER without USER_PWD_HASH.
    files.openDvr().exec(QStringLiteral("DROP TABLE KESTREL_USER"));
    {
        // The block builds the older five-column KESTREL_USER holding one account with a plain
        // password, and db's lifetime ends before the database is prepared again.
        const store::Database db = files.openDvr();
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE KESTREL_USER (USER_ID TEXT, USER_NAME TEXT, USER_PWD TEXT, "
                                           "USER_LEVEL INTEGER, USER_STATE INTEGER)")));
        ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO KESTREL_USER VALUES ('old', 'Old Hand', 'olD1', 1, 0)")));
        EXPECT_EQ(db.columnNames(store::schema::UserTable).size(), 5u);
    }
    // Preparing adds USER_PWD_HASH as the sixth and last column and keeps the existing row.
    ASSERT_TRUE(files.prepareDvrDatabase());
    const std::vector<QString> columns = files.openDvr().columnNames(store::schema::UserTable);
    ASSERT_EQ(columns.size(), 6u);
    EXPECT_EQ(columns.back(), QStringLiteral("USER_PWD_HASH"));
    ASSERT_TRUE(files.prepareDvrDatabase()); // a second start adds nothing
    EXPECT_EQ(files.openDvr().columnNames(store::schema::UserTable).size(), 6u);

    // The old plain password must match exactly, so old1 is refused while the ID still ignores
    // case; the accepted login then moves the password into the hash column.
    EXPECT_EQ(accounts.check(QStringLiteral("old"), QStringLiteral("old1")).check, Check::WrongPassword);
    const auto accepted = accounts.check(QStringLiteral("OLD"), QStringLiteral("olD1"));
    EXPECT_EQ(accepted.check, Check::Accepted);
    EXPECT_EQ(accepted.account, (Operator { QStringLiteral("old"), QStringLiteral("Old Hand"), level::Manager }));
    const auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].pwd.isEmpty());
    EXPECT_FALSE(r[0].pwdHash.isEmpty());
}

TEST_F(OperatorAccountsTest, AccountChangesKeepTheirOtherBitsAndTheAutoLoginBitIsOnOneRowAtMost)
{
    ASSERT_TRUE(accounts.add({ QStringLiteral("amy"), QStringLiteral("Amy"), 0 }, QStringLiteral("a")));
    ASSERT_TRUE(accounts.add({ QStringLiteral("bob"), QStringLiteral("Bob"), level::Manager }, QStringLiteral("b")));
    // bob carries the LoggedIn marker before the changes below, to show that moving the auto-login
    // bit and updating bob keep it.
    accounts.markOperator(QStringLiteral("bob"), true);
    // Giving the AutoLogin bit to bob takes it from amy, so all() shows amy at 0 and bob with all
    // three bits.
    ASSERT_TRUE(accounts.setAutoLoginAccount(QStringLiteral("amy")));
    EXPECT_EQ(accounts.autoLoginAccount(), QStringLiteral("amy"));
    ASSERT_TRUE(accounts.setAutoLoginAccount(QStringLiteral("bob")));
    EXPECT_EQ(accounts.all(),
        (std::vector<Operator> { { QStringLiteral("amy"), QStringLiteral("Amy"), 0 },
            { QStringLiteral("bob"), QStringLiteral("Bob"), level::Manager | level::LoggedIn | level::AutoLogin } }));
    ASSERT_TRUE(accounts.setAutoLoginAccount(QStringLiteral("BOB"))); // exact IDs only: nobody
    EXPECT_TRUE(accounts.autoLoginAccount().isEmpty());
    ASSERT_TRUE(accounts.setAutoLoginAccount(QStringLiteral("bob")));

    // Renamed and made a User: the marker and the auto-login bit stay; no password given, none changes.
    ASSERT_TRUE(
        accounts.update(QStringLiteral("bob"), { QStringLiteral("robert"), QStringLiteral("Rob"), 0 }, std::nullopt));
    EXPECT_EQ(accounts.find(QStringLiteral("robert"))->level, level::LoggedIn | level::AutoLogin);
    EXPECT_EQ(accounts.check(QStringLiteral("robert"), QStringLiteral("b")).check, Check::Accepted);
    // After the rename no row has the ID bob, so updating it returns false.
    EXPECT_FALSE(accounts.update(QStringLiteral("bob"), { QStringLiteral("x"), {}, 0 }, std::nullopt));

    // countIds counts how many of the two IDs exist, ignoring case but not inner blanks: AMY and
    // Robert give 2, am y and amy give 1, and the quoted texts match no ID.
    EXPECT_EQ(accounts.countIds(QStringLiteral("AMY"), QStringLiteral("Robert")), 2);
    EXPECT_EQ(accounts.countIds(QStringLiteral("am y"), QStringLiteral("amy")), 1);
    EXPECT_EQ(accounts.countIds(QStringLiteral("' OR 1=1 --"), QStringLiteral("'")), 0);

    ASSERT_TRUE(accounts.remove(QStringLiteral("AMY"))); // exact IDs only: nothing goes
    EXPECT_EQ(accounts.all().size(), 2u);
    ASSERT_TRUE(accounts.remove(QStringLiteral("amy")));
    EXPECT_EQ(accounts.all().size(), 1u);
}

TEST(OperatorLogEntries, CarryTheirTypeCodesAndTheTextsOfTheLanguage)
{
    // Each entry carries a fixed type code and a description, both checked here against a
    // default-constructed StringTable.
    lang::StringTable texts;
    EXPECT_EQ(operatorlog::login(texts).type, QStringLiteral("ND_I____"));
    EXPECT_EQ(operatorlog::login(texts).description, QStringLiteral("KestrelPRO2 Login"));
    EXPECT_EQ(operatorlog::logout(texts).type, QStringLiteral("ND_U____"));
    EXPECT_EQ(operatorlog::logout(texts).description, QStringLiteral("KestrelPRO2 Logout"));
    EXPECT_EQ(operatorlog::lock(texts).type, QStringLiteral("ND_K____"));
    EXPECT_EQ(operatorlog::lock(texts).description, QStringLiteral("Lock"));
}

} // namespace
} // namespace kestrel::users
