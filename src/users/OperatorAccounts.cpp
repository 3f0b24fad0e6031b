#include "users/OperatorAccounts.h"

#include "store/DatabaseFiles.h"
#include "store/Table.h"

namespace kestrel::users {

namespace {

using store::Selection;
using store::SqlValue;
using store::Stored;
using store::UserRow;

Operator operatorOf(const UserRow &row)
{
    return Operator { row.id, row.name, row.level };
}

Selection allInIdOrder()
{
    return Selection { {}, {}, QStringLiteral("USER_ID ASC") };
}

} // namespace

OperatorAccounts::OperatorAccounts(const store::DatabaseFiles &files, const core::Settings &settings)
    : m_files(files)
    , m_defaultPassword(settings.defaultAdminPassword)
{
}

store::Status OperatorAccounts::ensureDefaultAccount() const
{
    store::Status status;
    const store::Database db = m_files.openDvr(&status);
    if (!db.isOpen())
        return status;
    if (store::countRows(db, UserRow::schema().name) > 0)
        return {};
    UserRow admin;
    admin.id = DefaultId;
    admin.name = DefaultName;
    admin.pwd = m_defaultPassword.left(PasswordColumnWidth);
    admin.level = level::Manager;
    admin.state = 0;
    return store::appendRow(db, UserRow::schema(), admin);
}

OperatorAccounts::CheckResult OperatorAccounts::check(const QString &id, const QString &password) const
{
    const store::Database db = m_files.openDvr();
    if (!db.isOpen())
        return {};
    const auto rows = store::selectRows<UserRow>(db, UserRow::schema(),
        Selection { QStringLiteral("USER_ID = ? COLLATE KNOCASE"), { SqlValue(id) }, QStringLiteral("USER_ID ASC") });
    if (rows.empty())
        return {};
    // USER_ID is unique without regard to case, so one row answers; should an old database hold
    // two that differ only in case, the first in ID order decides, as it always did.
    const UserRow &row = rows.front().row;
    if (row.pwd != password)
        return { Check::WrongPassword, {} };
    return { Check::Accepted, operatorOf(row) };
}

std::optional<Operator> OperatorAccounts::find(const QString &id) const
{
    const store::Database db = m_files.openDvr();
    if (!db.isOpen())
        return std::nullopt;
    const auto row = store::selectRows<UserRow>(db, UserRow::schema(),
        Selection { QStringLiteral("USER_ID = ? COLLATE KNOCASE"), { SqlValue(id) }, QStringLiteral("USER_ID ASC") });
    if (row.empty())
        return std::nullopt;
    return operatorOf(row.front().row);
}

std::optional<UserRow> OperatorAccounts::firstWithLevel(std::int32_t bit) const
{
    const store::Database db = m_files.openDvr();
    if (!db.isOpen())
        return std::nullopt;
    std::optional<UserRow> found;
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

std::optional<Operator> OperatorAccounts::markOperator(const QString &id, bool loggingIn, store::Status *status) const
{
    store::Status s;
    const store::Database db = m_files.openDvr(&s);
    std::optional<Operator> result;
    if (db.isOpen()) {
        store::Transaction transaction(db);
        const auto rows = store::selectRows<UserRow>(db, UserRow::schema(), allInIdOrder(), &s);
        for (const Stored<UserRow> &stored : rows) {
            if (!s.ok())
                break;
            UserRow row = stored.row;
            row.level &= ~level::LoggedIn;
            if (loggingIn && !result && row.id == id) {
                row.level |= level::LoggedIn;
                result = operatorOf(row);
            }
            if (row.level != stored.row.level)
                s = store::writeRow(db, UserRow::schema(), stored.rowid, row);
        }
        if (s.ok())
            s = transaction.commit();
        if (!s.ok())
            result.reset();
    }
    if (status)
        *status = s;
    return result;
}

} // namespace kestrel::users
