#pragma once

#include "core/Settings.h"
#include "store/Records.h"
#include "store/Status.h"

#include <QString>

#include <cstdint>
#include <optional>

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

/// The accounts of KESTREL_USER in KESTRELDVR.MDB: the login check and the logged-in marker.
/// Every call opens its own connection and closes it, so an object can be used from any thread;
/// reading the accounts never blocks long (the table holds a handful of rows).
///
/// Passwords are compared here and nowhere else; none is ever returned, logged or shown.
class OperatorAccounts
{
public:
    static constexpr int IdColumnWidth = 20;
    static constexpr int PasswordColumnWidth = 8;
    inline static const QString DefaultId = QStringLiteral("admin");
    inline static const QString DefaultName = QStringLiteral("Administrator");

    OperatorAccounts(const store::DatabaseFiles &files, const core::Settings &settings);

    /// The default account ("admin", Manager, the configured default password) when the table
    /// has no row at all; an existing table is left as it is.
    store::Status ensureDefaultAccount() const;

    enum class Check { Accepted, UnknownId, WrongPassword };
    struct CheckResult
    {
        Check check = Check::UnknownId;
        Operator account; ///< with Accepted: the account as stored (its ID in the stored letter case)
    };
    /// The login check: the ID is found without regard to case, the password must match exactly.
    /// A database that cannot be read finds no account.
    CheckResult check(const QString &id, const QString &password) const;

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

private:
    std::optional<store::UserRow> firstWithLevel(std::int32_t bit) const;

    const store::DatabaseFiles &m_files;
    QString m_defaultPassword;
};

} // namespace kestrel::users
