/*
 * Reads and changes the operator accounts of the user table, opening a fresh connection on each
 * call through open(), in the database chosen by the Target given at construction. check() is the
 * login: a case-insensitive lookup, one password hash on every path, and the upgrade of a plain
 * stored password to its hash. storePassword() is the only writer of the password columns.
 * markOperator() and setAutoLoginAccount() rewrite one level bit across all rows in a single
 * transaction, while update() changes only the Manager bit. The object holds a reference to the
 * DatabaseFiles, which must outlive it.
 */
#include "users/OperatorAccounts.h"

#include "store/DatabaseFiles.h"
#include "store/Table.h"
#include "users/PasswordHash.h"

#include <algorithm>

namespace kestrel::users {

namespace {

using store::Selection;
using store::SqlValue;
using store::Stored;
using store::UserRow;

Operator operatorOf(const UserRow &row)
{
    // Only ID, name and level are copied, so neither password column leaves this file.
    return Operator { row.id, row.name, row.level };
}

Selection allInIdOrder()
{
    // No condition and no arguments, only the order: every row, sorted by USER_ID.
    return Selection { {}, {}, QStringLiteral("USER_ID ASC") };
}

Selection idWithoutCase(const QString &id)
{
    // Matches under the KNOCASE collation; the ID order makes "first row" well defined when
    // several match.
    return Selection { QStringLiteral("USER_ID = ? COLLATE KNOCASE"), { SqlValue(id) }, QStringLiteral("USER_ID ASC") };
}

/// The row whose USER_ID is `id` exactly (letter case included).
Selection exactId(const QString &id)
{
    return Selection { QStringLiteral("USER_ID = ?"), { SqlValue(id) }, QStringLiteral("USER_ID ASC") };
}

} // namespace

// The decoy is built once with the configured rounds, so an unknown ID costs what a row hashed
// with the current setting costs.
OperatorAccounts::OperatorAccounts(const store::DatabaseFiles &files, const core::Settings &settings, Target target)
    : m_files(files)
    , m_defaultPassword(settings.defaultAdminPassword)
    , m_hashRounds(settings.passwordHashRounds)
    , m_target(target)
    , m_decoy(password::decoy(settings.passwordHashRounds))
{
}

store::Database OperatorAccounts::open(store::Status *status) const
{
    // Every public method goes through here; none keeps a connection between calls.
    return m_target == Target::Live ? m_files.openDvr(status) : m_files.openDvrWorkingCopy(status);
}

store::Status OperatorAccounts::storePassword(UserRow &row, const QString &password) const
{
    // The row is touched only after hashing succeeded, so a failure leaves both password columns
    // as they were.
    const QString hashed = password::hash(password, m_hashRounds);
    if (hashed.isEmpty())
        return store::Status::failure(QStringLiteral("no random salt for the password"));
    row.pwd.clear();
    row.pwdHash = hashed;
    return {};
}

store::Status OperatorAccounts::ensureDefaultAccount() const
{
    store::Status status;
    const store::Database db = open(&status);
    if (!db.isOpen())
        return status;
    // Any row at all, even one without the Manager bit, leaves the table alone.
    if (store::countRows(db, UserRow::schema().name) > 0)
        return {};
    UserRow admin;
    admin.id = DefaultId;
    admin.name = DefaultName;
    admin.level = level::Manager;
    admin.state = 0;
    if (store::Status s = storePassword(admin, m_defaultPassword); !s)
        return s;
    return store::appendRow(db, UserRow::schema(), admin);
}

OperatorAccounts::CheckResult OperatorAccounts::check(const QString &id, const QString &password) const
{
    // An unreadable database returns the default result (UnknownId) before any hash is computed,
    // so the observer is not called.
    const store::Database db = open();
    if (!db.isOpen())
        return {};
    const auto rows = store::selectRows<UserRow>(db, UserRow::schema(), idWithoutCase(id));
    // USER_ID is unique without regard to case, so one row answers; should an old database hold
    // two that differ only in case, the first in ID order decides, as it always did.
    const Stored<UserRow> *stored = rows.empty() ? nullptr : &rows.front();
    // One hash of the configured rounds (or the row's own) on every way: no ID, a plain
    // password or a hashed one cost the same.
    int rounds = 0;
    bool matches = false;
    // A hashed row verifies with the rounds stored in its own text, which may differ from the
    // configured count.
    if (stored && !stored->row.pwdHash.isEmpty()) {
        matches = password::verify(password, stored->row.pwdHash, &rounds);
    } else {
        // The decoy's result is thrown away; only its cost matters. Without a row, matches stays
        // false.
        password::verify(password, m_decoy, &rounds);
        matches = stored && password::equalPlain(stored->row.pwd, password);
    }
    // Reported before the unknown-ID return, so tests see a hash for every readable check.
    if (m_hashObserver)
        m_hashObserver(rounds);
    if (!stored)
        return {};
    if (!matches)
        return { Check::WrongPassword, {} };
    if (stored->row.pwdHash.isEmpty()) {
        // A password kept as typed by an older version: from now on only its hash is kept.
        UserRow row = stored->row;
        // The write's status is used only to decide whether to write; the answer below comes from
        // the row as read.
        if (storePassword(row, password))
            store::writeRow(db, UserRow::schema(), stored->rowid, row);
    }
    // With the default account made by ensureDefaultAccount(), logging in with the configured
    // default password sets mustChangePassword.
    return { Check::Accepted, operatorOf(stored->row), password::equalPlain(password, m_defaultPassword) };
}

// The checks run in this order: "123456789" (nine characters) with a different repeat reports
// TooLong, not Differ. Length is counted in QString units.
OperatorAccounts::NewPasswordProblem OperatorAccounts::checkNewPassword(
    const QString &password, const QString &repeated) const
{
    if (password.isEmpty())
        return NewPasswordProblem::Empty;
    if (password.size() > PasswordColumnWidth)
        return NewPasswordProblem::TooLong;
    if (password != repeated)
        return NewPasswordProblem::Differ;
    if (password == m_defaultPassword)
        return NewPasswordProblem::IsDefault;
    return NewPasswordProblem::None;
}

std::optional<Operator> OperatorAccounts::find(const QString &id) const
{
    const store::Database db = open();
    if (!db.isOpen())
        return std::nullopt;
    // Same lookup as check(): the first row in ID order wins when several differ only in case.
    const auto row = store::selectRows<UserRow>(db, UserRow::schema(), idWithoutCase(id));
    if (row.empty())
        return std::nullopt;
    return operatorOf(row.front().row);
}

std::optional<UserRow> OperatorAccounts::firstWithLevel(std::int32_t bit) const
{
    const store::Database db = open();
    if (!db.isOpen())
        return std::nullopt;
    std::optional<UserRow> found;
    // Every row is visited, but only the first carrying the bit is kept. An unreadable database
    // gives nullopt, which the two callers below turn into an empty ID.
    store::forEachRow<UserRow>(db, UserRow::schema(), allInIdOrder(), [&found, bit](Stored<UserRow> r) {
        if (!found && (r.row.level & bit) != 0)
            found = std::move(r.row);
    });
    return found;
}

QString OperatorAccounts::markedLoggedIn() const
{
    const auto row = firstWithLevel(level::LoggedIn);
    return row ? row->id : QString();
}

QString OperatorAccounts::autoLoginAccount() const
{
    const auto row = firstWithLevel(level::AutoLogin);
    return row ? row->id : QString();
}

// Example: rows "ADMIN" (level 3) and "admin" (level 1), marking "admin" on login: ADMIN becomes
// 1, admin becomes 3, and both are written. Rows whose level does not change are not written.
std::optional<Operator> OperatorAccounts::markOperator(const QString &id, bool loggingIn, store::Status *status) const
{
    store::Status s;
    const store::Database db = open(&s);
    std::optional<Operator> result;
    if (db.isOpen()) {
        store::Transaction transaction(db);
        const auto rows = store::selectRows<UserRow>(db, UserRow::schema(), allInIdOrder(), &s);
        for (const Stored<UserRow> &stored : rows) {
            if (!s.ok())
                break;
            UserRow row = stored.row;
            row.level &= ~level::LoggedIn;
            // The ID is compared exactly, unlike find(); the !result test lets only one row
            // receive the marker.
            if (loggingIn && !result && row.id == id) {
                row.level |= level::LoggedIn;
                result = operatorOf(row);
            }
            if (row.level != stored.row.level)
                s = store::writeRow(db, UserRow::schema(), stored.rowid, row);
        }
        // Commit only when the select and every write succeeded.
        if (s.ok())
            s = transaction.commit();
        // No account is returned unless its marker was committed. The status out-parameter gets
        // the final status, including a failure to open.
        if (!s.ok())
            result.reset();
    }
    if (status)
        *status = s;
    return result;
}

std::vector<Operator> OperatorAccounts::all() const
{
    std::vector<Operator> accounts;
    const store::Database db = open();
    // An unreadable database and an empty table both give an empty list.
    if (!db.isOpen())
        return accounts;
    store::forEachRow<UserRow>(db, UserRow::schema(), allInIdOrder(),
        [&accounts](Stored<UserRow> r) { accounts.push_back(operatorOf(r.row)); });
    return accounts;
}

std::int64_t OperatorAccounts::countIds(const QString &id, const QString &otherId) const
{
    const store::Database db = open();
    if (!db.isOpen())
        return 0;
    // The OR counts a row once even when it matches both IDs: "Bob" and "bob" against a single row
    // "BOB" give 1.
    return store::countRows(db, UserRow::schema().name,
        Selection { QStringLiteral("USER_ID = ? COLLATE KNOCASE OR USER_ID = ? COLLATE KNOCASE"),
            { SqlValue(id), SqlValue(otherId) }, {} });
}

store::Status OperatorAccounts::add(const Operator &account, const QString &password) const
{
    store::Status status;
    const store::Database db = open(&status);
    if (!db.isOpen())
        return status;
    UserRow row;
    row.id = account.id;
    row.name = account.name;
    row.level = account.level;
    row.state = 0;
    // A hashing failure returns before anything is appended. No lookup for an existing ID happens
    // here; appendRow's status is returned as it is.
    if (store::Status s = storePassword(row, password); !s)
        return s;
    return store::appendRow(db, UserRow::schema(), row);
}

store::Status OperatorAccounts::update(
    const QString &storedId, const Operator &account, const std::optional<QString> &password) const
{
    store::Status status;
    const store::Database db = open(&status);
    if (!db.isOpen())
        return status;
    const auto rows = store::selectRows<UserRow>(db, UserRow::schema(), exactId(storedId), &status);
    if (!status)
        return status;
    if (rows.empty())
        return store::Status::failure(QStringLiteral("no account %1").arg(storedId));
    UserRow row = rows.front().row;
    row.id = account.id;
    row.name = account.name;
    // Only the Manager bit comes from `account`. Example: stored 6 (LoggedIn|AutoLogin) and
    // account 1 give (6 & ~1) | 1 = 7.
    row.level = (row.level & ~level::Manager) | (account.level & level::Manager);
    // With no password given, both password columns keep their stored values.
    if (password) {
        if (store::Status s = storePassword(row, *password); !s)
            return s;
    }
    return store::writeRow(db, UserRow::schema(), rows.front().rowid, row);
}

store::Status OperatorAccounts::remove(const QString &id) const
{
    store::Status status;
    const store::Database db = open(&status);
    if (!db.isOpen())
        return status;
    return store::deleteRows(db, UserRow::schema().name, exactId(id));
}

store::Status OperatorAccounts::setPassword(const QString &id, const QString &password) const
{
    const std::vector<Operator> accounts = all();
    // Exact comparison, matching update()'s exactId. The account is passed on unchanged, so ID,
    // name and Manager bit are rewritten to their own values and only the password changes.
    const auto it = std::find_if(accounts.begin(), accounts.end(), [&id](const Operator &a) { return a.id == id; });
    if (it == accounts.end())
        return store::Status::failure(QStringLiteral("no account %1").arg(id));
    return update(id, *it, password);
}

store::Status OperatorAccounts::setAutoLoginAccount(const QString &id) const
{
    store::Status s;
    const store::Database db = open(&s);
    if (!db.isOpen())
        return s;
    store::Transaction transaction(db);
    const auto rows = store::selectRows<UserRow>(db, UserRow::schema(), allInIdOrder(), &s);
    bool marked = false;
    for (const Stored<UserRow> &stored : rows) {
        if (!s.ok())
            break;
        UserRow row = stored.row;
        row.level &= ~level::AutoLogin;
        // An empty ID never matches, so the loop only clears the bit everywhere; the check on
        // `marked` lets a single row receive it.
        if (!id.isEmpty() && !marked && row.id == id) {
            row.level |= level::AutoLogin;
            marked = true;
        }
        if (row.level != stored.row.level)
            s = store::writeRow(db, UserRow::schema(), stored.rowid, row);
    }
    // On any failure the status is returned without a commit.
    if (s.ok())
        s = transaction.commit();
    return s;
}

} // namespace kestrel::users
