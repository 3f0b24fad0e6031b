#pragma once

#include "core/Settings.h"
#include "gui/config/ConfigurationPage.h"
#include "users/OperatorAccounts.h"

#include <optional>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kestrel::gui::config {

class ConfigurationDialog;
class PropertyList;

/// The "User" page: the accounts of the working copy in a tree (a manager's and a user's icon),
/// the selected account's four rows (User ID, User Name, Password masked, Level) and the tree's
/// commands Add User, Edit User and Delete User. Changes go to the dialog's working copy; their
/// change entries ("NEW USER", "Update", "Delete user", the ID as remark) wait in the dialog
/// until OK.
///
/// Rules: IDs are unique without regard to case, also once their blanks are removed; an ID
/// or name longer than its column (20 characters) is refused with a message rather than cut;
/// "admin" keeps its ID and level and cannot be deleted; the operator who opened the dialog
/// keeps their own ID and level and cannot delete their own account. A password is stored only
/// as its hash; an account being edited shows an empty password row, and leaving it empty keeps
/// the password. Window thread only.
class UserPage final : public ConfigurationPage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UserPage)

public:
    enum class Mode { Browsing, Adding, Editing };
    enum Row { IdRow = 0, NameRow, PasswordRow, LevelRow, RowCount };
    /// The account's stored USER_ID (empty on the root and on an account not saved yet).
    static constexpr int IdRole = Qt::UserRole;
    static constexpr int EditLimit = 32;

    explicit UserPage(ConfigurationDialog &dialog);

    void refresh() override;

    // The commands of the tree's menu and the page's buttons, on the selected node.
    void addUser();
    void editUser();
    void deleteUser();
    void save();
    void cancel();

    Mode mode() const { return m_mode; }
    QTreeWidget *tree() const { return m_tree; }
    PropertyList *list() const { return m_list; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    /// The account node with this stored ID (exact), or null.
    QTreeWidgetItem *accountNode(const QString &id) const;

private:
    void rebuildTree(const QString &select = {});
    QTreeWidgetItem *addAccountNode(const users::Operator &account);
    void styleNode(QTreeWidgetItem *node, bool manager);
    std::optional<users::Operator> accountOf(const QTreeWidgetItem *node) const;
    void showNode(QTreeWidgetItem *node);
    void showRows(const users::Operator &account, bool editing, bool idFixed, bool levelFixed);
    void setMode(Mode mode);
    void showMenu(const QPoint &pos);
    /// The reason the rows cannot be saved (empty: they can), as the message shows it.
    QString refusal(const users::Operator &wanted, const QString &storedId) const;
    void refuse(const QString &message, int row);
    void queue(int textId, const QString &id);
    bool isAdmin(const QString &id) const;
    bool isSelf(const QString &id) const;

    ConfigurationDialog &m_dialog;
    core::Settings m_settings;
    users::OperatorAccounts m_accounts;
    QTreeWidget *m_tree;
    PropertyList *m_list;
    QPushButton *m_save;
    QPushButton *m_cancel;
    QTreeWidgetItem *m_root = nullptr;
    QTreeWidgetItem *m_edited = nullptr;
    Mode m_mode = Mode::Browsing;
};

} // namespace kestrel::gui::config
