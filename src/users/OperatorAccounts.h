#pragma once

#include "core/Settings.h"
#include "store/Database.h"
#include "store/Records.h"
#include "store/Status.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kestrel::store {
class DatabaseFiles;
}

namespace kestrel::users {

/// Bits of USER_LEVEL.
namespace level {
inline constexpr std::int32_t Manager = 1; ///< clear: User
inline constexpr std::int32_t LoggedIn = 2; ///< the operator logged in last and not logged out since
inline constexpr std::int32_t AutoLogin = 4; ///< the account "Auto Login" logs in at start-up
} // namespace level

/// Bits of the login flags (AUTOLOGON of OPTION_TABLE).
namespace loginflag {
inline constexpr std::uint8_t AutoLogin = 1; ///< log the auto-login account in at start-up
inline constexpr std::uint8_t AutoExit = 2; ///< close without asking for the password
inline constexpr std::uint8_t LastUserLogin = 4; ///< at start-up, log in whoever did not log out
} // namespace loginflag

/// An account as the rest of the program sees it: never its password.
struct Operator
{
    QString id; ///< USER_ID as stored
    QString name;
    std::int32_t level = 0;

    bool isManager() const { return (level & level::Manager) != 0; }
    bool isEmpty() const { return id.isEmpty(); }
    bool operator==(const Operator &) const = default;
};

/// The accounts of KESTREL_USER in KESTRELDVR.MDB (or in the configuration dialog's working
/// copy): the login check, the logged-in marker and the account changes of the user page.
/// Every call opens its own connection and closes it, so an object can be used from any thread;
/// reading the accounts never blocks long (the table holds a handful of rows).
///
/// Passwords are compared (check) and stored (storePassword) here and nowhere else;
/// none is ever returned, logged or shown. A password set here is kept as a salted hash
/// (users::password) in USER_PWD_HASH with USER_PWD empty; a row that still holds a plain
/// USER_PWD is accepted as before and hashed at its next successful login.
class OperatorAccounts
{
public:
    static constexpr int IdColumnWidth = 20;
    static constexpr int NameColumnWidth = 20;
    /// The longest password the login dialog and the user page accept.
    static constexpr int PasswordColumnWidth = 8;
    inline static const QString DefaultId = QStringLiteral("admin");
    inline static const QString DefaultName = QStringLiteral("Administrator");

    /// Which database the accounts are read from and written to.
    enum class Target { Live, WorkingCopy };

    OperatorAccounts(const store::DatabaseFiles &files, const core::Settings &settings, Target target = Target::Live);

    /// The default account ("admin", Manager, the configured default password) when the table
    /// has no row at all; an existing table is left as it is.
    store::Status ensureDefaultAccount() const;

    enum class Check { Accepted, UnknownId, WrongPassword };
    struct CheckResult
    {
        Check check = Check::UnknownId;
        Operator account; ///< with Accepted: the account as stored (its ID in the stored letter case)
        /// With Accepted: the password is the installation's default administrator password, which
        /// every installation shares. The login is not complete until a new one is set.
        bool mustChangePassword = false;
    };
    /// The login check: the ID is found without regard to case, the password must match exactly.
    /// A database that cannot be read finds no account. An accepted plain password is replaced
    /// by its hash (a failure to write that leaves the row as it was and still accepts).
    ///
    /// Every check of a readable database computes one password hash of the configured rounds
    /// or the row's own, whether the ID exists or not and whatever the row holds (an unknown ID
    /// and a plain password are checked against a decoy too), so the time taken does not tell
    /// which IDs exist.
    CheckResult check(const QString &id, const QString &password) const;

    /// Called with the rounds of every password hash check() computes (tests count them).
    using HashObserver = std::function<void(int rounds)>;
    void observeHashes(HashObserver observer) { m_hashObserver = std::move(observer); }

    /// What is wrong with a new password typed twice (the change that follows a login with the
    /// default password): None when it may be stored.
    enum class NewPasswordProblem { None, Empty, TooLong, Differ, IsDefault };
    NewPasswordProblem checkNewPassword(const QString &password, const QString &repeated) const;

    /// The account with that ID (without regard to case), if any.
    std::optional<Operator> find(const QString &id) const;
    /// The first account in USER_ID order whose logged-in marker is still set (empty: none).
    QString markedLoggedIn() const;
    /// The first account in USER_ID order that is the auto-login account (empty: none).
    QString autoLoginAccount() const;

    /// The logged-in marker after a login or logout: cleared on every row and, when `loggingIn`,
    /// set on the row whose USER_ID equals `id` exactly. Returns that row's account (with the
    /// marker) when logging in and the row exists; nothing otherwise.
    std::optional<Operator> markOperator(const QString &id, bool loggingIn, store::Status *status = nullptr) const;

    // Changes of the user page and the option page.

    /// Every account in USER_ID order (empty when the database cannot be read).
    std::vector<Operator> all() const;
    /// How many rows have USER_ID equal to `id` or to `otherId`, without regard to case.
    std::int64_t countIds(const QString &id, const QString &otherId) const;
    /// Appends an account (USER_STATE 0) with its password hashed.
    store::Status add(const Operator &account, const QString &password) const;
    /// Rewrites the row whose USER_ID is `storedId` exactly: its ID, name and Manager bit from
    /// `account` (the logged-in and auto-login bits stay), and the password when one is given.
    store::Status update(const QString &storedId, const Operator &account, const std::optional<QString> &password) const;
    /// Deletes the row whose USER_ID is `id` exactly.
    store::Status remove(const QString &id) const;
    /// Sets a new password on the row whose USER_ID is `id` exactly.
    store::Status setPassword(const QString &id, const QString &password) const;
    /// The auto-login bit on the row whose USER_ID is `id` exactly and on no other (none when
    /// `id` is empty), in one transaction.
    store::Status setAutoLoginAccount(const QString &id) const;

private:
    std::optional<store::UserRow> firstWithLevel(std::int32_t bit) const;
    store::Database open(store::Status *status = nullptr) const;
    /// The one place a password is written into a row: hashed, the plain column emptied.
    store::Status storePassword(store::UserRow &row, const QString &password) const;

    const store::DatabaseFiles &m_files;
    QString m_defaultPassword;
    int m_hashRounds;
    Target m_target;
    QString m_decoy; ///< what an unknown ID's password is checked against
    HashObserver m_hashObserver;
};

} // namespace kestrel::users
