#include "users/OperatorAccounts.h"
#include "users/OperatorLogEntries.h"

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
    OperatorAccountsTest() { EXPECT_TRUE(files.prepareDvrDatabase()); }

    void add(const QString &id, const QString &pwd, std::int32_t lvl = 0)
    {
        store::UserRow row;
        row.id = id;
        row.name = id + QStringLiteral(" name");
        row.pwd = pwd;
        row.level = lvl;
        ASSERT_TRUE(store::appendRow(files.openDvr(), store::schema::userTable(), row));
    }
    std::vector<store::UserRow> rows() const
    {
        std::vector<store::UserRow> out;
        for (auto &r : store::selectRows<store::UserRow>(
                 files.openDvr(), store::schema::userTable(), { {}, {}, QStringLiteral("USER_ID ASC") }))
            out.push_back(r.row);
        return out;
    }

    test::FakeClock clock;
    store::DatabaseFiles files { dir(), settings(), clock };
    OperatorAccounts accounts { files, settings() };
};

TEST_F(OperatorAccountsTest, TheDefaultAccountIsAddedToAnEmptyTableOnly)
{
    ASSERT_TRUE(accounts.ensureDefaultAccount());
    ASSERT_TRUE(accounts.ensureDefaultAccount());
    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].id, QStringLiteral("admin"));
    EXPECT_EQ(r[0].name, QStringLiteral("Administrator"));
    EXPECT_EQ(r[0].pwd, settings().defaultAdminPassword);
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
    EXPECT_EQ(accounts.markedLoggedIn(), QStringLiteral("bravo"));
    EXPECT_EQ(accounts.autoLoginAccount(), QStringLiteral("bravo"));

    const auto alpha = accounts.markOperator(QStringLiteral("alpha"), true);
    ASSERT_TRUE(alpha.has_value());
    EXPECT_EQ(alpha->level, level::Manager | level::LoggedIn);
    EXPECT_TRUE(alpha->isManager());
    const std::int32_t levels[] = { level::Manager | level::LoggedIn, level::AutoLogin, 0, level::AutoLogin };
    auto r = rows();
    ASSERT_EQ(r.size(), 4u);
    for (std::size_t i = 0; i < r.size(); ++i)
        EXPECT_EQ(r[i].level, levels[i]) << r[i].id.toStdString();
    EXPECT_EQ(accounts.markedLoggedIn(), QStringLiteral("alpha"));

    // The marker goes to the exact ID only; a logout clears every row.
    EXPECT_FALSE(accounts.markOperator(QStringLiteral("ALPHA"), true).has_value());
    EXPECT_TRUE(accounts.markedLoggedIn().isEmpty());
    EXPECT_FALSE(accounts.markOperator(QStringLiteral("alpha"), false).has_value());
    EXPECT_TRUE(accounts.markedLoggedIn().isEmpty());
    EXPECT_EQ(rows()[0].pwd, QStringLiteral("a")); // nothing else changes
}

TEST(OperatorLogEntries, CarryTheirTypeCodesAndTheTextsOfTheLanguage)
{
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
