/*
 * Lets a configuration dialog list, add, edit and delete operator accounts: a tree of account
 * nodes on the left and a four-row property list (ID, name, password, level) on the right. The
 * page is in one of three modes; in Browsing the rows for the current node are read-only, while in
 * Adding or Editing the tree is disabled, m_edited names the node being worked on and only Save or
 * Cancel leave the mode. Save checks the rows through refusal(), writes through the working-copy
 * accounts, queues a pending log entry and then updates the node. Tree changes made by the page
 * run under a signal blocker so that currentItemChanged does not redraw the rows midway, and the
 * rows are then shown explicitly.
 */
#include "gui/config/UserPage.h"

#include "gui/WidgetIds.h"
#include "gui/config/ConfigurationDialog.h"
#include "gui/config/PropertyList.h"
#include "gui/localise/Localiser.h"
#include "gui/localise/TextCatalogue.h"
#include "lang/StringTable.h"
#include "logs/ProgramLogEntry.h"
#include "store/DatabaseFiles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

// Q_INIT_RESOURCE has to be expanded outside any namespace, hence this helper at global scope;
// icon() calls it before each load.
inline void initUserPageIcons()
{
    Q_INIT_RESOURCE(main);
}

namespace kestrel::gui::config {

using users::OperatorAccounts;

namespace {

// Keys into the dialog's string table, read through m_dialog.texts().
constexpr int TextUserRoot = 20015, TextName = 20016, TextProperty = 20017, TextNotAllowed = 20071, TextDelete = 20076,
              TextUserId = 20090, TextUserName = 20091, TextPassword = 20038, TextLevel = 20092, TextManager = 20093,
              TextUser = 20094, TextNewUser = 20095, TextCannotDelete = 20096, TextUpdate = 20207,
              TextDeleteUser = 20210;

QIcon icon(const char *name)
{
    initUserPageIcons();
    return QIcon(QStringLiteral(":/kestrel/main/icons/%1.svg").arg(QLatin1String(name)));
}

QString withoutBlanks(QString id)
{
    id.remove(QLatin1Char(' '));
    return id;
}

// Uses the dialog's settings when the context carries them, otherwise loads them from the database
// files' directory.
core::Settings settingsOf(const ConfigurationContext &c)
{
    return c.settings ? *c.settings : core::Settings::load(c.files.directory());
}

} // namespace

UserPage::UserPage(ConfigurationDialog &dialog)
    : m_dialog(dialog)
    , m_settings(settingsOf(dialog.context()))
    , m_accounts(dialog.context().files, m_settings, OperatorAccounts::Target::WorkingCopy)
    , m_tree(new QTreeWidget(this))
    , m_list(new PropertyList(this))
    , m_save(new QPushButton(localise::builtinText(ids::UserPage, ids::UserPageSave), this))
    , m_cancel(new QPushButton(localise::builtinText(ids::UserPage, ids::UserPageCancel), this))
{
    // IDs are given before localiseDialog runs at the end of the constructor, which works on the
    // finished set of widgets.
    setDialogId(this, ids::UserPage);
    setControlId(m_save, ids::UserPageSave);
    setControlId(m_cancel, ids::UserPageCancel);
    setControlId(m_list, ids::UserPageList);
    const lang::StringTable &texts = m_dialog.texts();

    auto *heading = new QLabel(localise::builtinText(ids::UserPage, ids::UserPageHeading), this);
    setControlId(heading, ids::UserPageHeading);
    auto *information = new QLabel(localise::builtinText(ids::UserPage, ids::UserPageInformation), this);
    setControlId(information, ids::UserPageInformation);

    m_tree->setHeaderHidden(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setHeaderTitles(texts.text(TextName), texts.text(TextProperty));
    // With autoDefault off, neither button becomes a default that Enter would press while an
    // editor in the list is open.
    m_save->setAutoDefault(false);
    m_cancel->setAutoDefault(false);

    // Only browsing follows the selection; in edit mode the tree is disabled and the rows being
    // edited must stay.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *node) {
        if (m_mode == Mode::Browsing)
            showNode(node);
    });
    connect(m_tree, &QTreeWidget::customContextMenuRequested, this, &UserPage::showMenu);
    connect(m_list, &PropertyList::choicesRequested, this, [this](int row) {
        const lang::StringTable &t = m_dialog.texts();
        // Only the level row has choices, the two level texts; any other row gets an empty list.
        m_list->setChoices(row == LevelRow ? QStringList { t.text(TextManager), t.text(TextUser) } : QStringList());
    });
    connect(m_save, &QPushButton::clicked, this, &UserPage::save);
    connect(m_cancel, &QPushButton::clicked, this, &UserPage::cancel);

    auto *left = new QWidget(this);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(heading);
    leftLayout->addWidget(m_tree, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    buttons->addWidget(m_cancel);
    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(information);
    rightLayout->addWidget(m_list, 1);
    rightLayout->addLayout(buttons);
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({ 260, 500 });
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    localise::localiseDialog(this, texts);
    rebuildTree();
}

void UserPage::refresh()
{
    rebuildTree();
}

bool UserPage::isAdmin(const QString &id) const
{
    return id.compare(OperatorAccounts::DefaultId, Qt::CaseInsensitive) == 0;
}

bool UserPage::isSelf(const QString &id) const
{
    const QString self = m_dialog.context().operatorNow.id;
    return !self.isEmpty() && id.compare(self, Qt::CaseInsensitive) == 0;
}

void UserPage::rebuildTree(const QString &select)
{
    // Any open editor is closed first, since its rows are about to be replaced.
    m_list->commitEditor();
    setMode(Mode::Browsing);
    // Held until the end, so clearing and selecting do not call showNode; it is called once
    // explicitly below.
    const QSignalBlocker block(m_tree);
    m_tree->clear();
    m_list->clearRows();
    m_root = new QTreeWidgetItem(m_tree, QStringList { m_dialog.texts().text(TextUserRoot) });
    m_root->setIcon(0, icon("tree-users"));
    // Without a ready dialog only the root is shown.
    if (m_dialog.isReady()) {
        for (const users::Operator &account : m_accounts.all())
            addAccountNode(account);
    }
    m_tree->expandAll();
    QTreeWidgetItem *current = select.isEmpty() ? nullptr : accountNode(select);
    // Falls back to the root when no ID is asked for or no node has it.
    m_tree->setCurrentItem(current ? current : m_root);
    showNode(m_tree->currentItem());
}

QTreeWidgetItem *UserPage::addAccountNode(const users::Operator &account)
{
    auto *node = new QTreeWidgetItem(m_root, QStringList { account.id });
    // IdRole keeps the stored ID; accountOf and save rely on it, and a node without it is an
    // unsaved new account.
    node->setData(0, IdRole, account.id);
    styleNode(node, account.isManager());
    return node;
}

void UserPage::styleNode(QTreeWidgetItem *node, bool manager)
{
    node->setIcon(0, icon(manager ? "tree-user-manager" : "tree-user"));
}

QTreeWidgetItem *UserPage::accountNode(const QString &id) const
{
    // Exact, case-sensitive match on the stored ID; nullptr before the root exists.
    for (int i = 0; m_root && i < m_root->childCount(); ++i) {
        if (m_root->child(i)->data(0, IdRole).toString() == id)
            return m_root->child(i);
    }
    return nullptr;
}

// Reads the account afresh from m_accounts each time, so a node whose account is gone, the root,
// or an unsaved new node all give nullopt.
std::optional<users::Operator> UserPage::accountOf(const QTreeWidgetItem *node) const
{
    if (!node || node == m_root)
        return std::nullopt;
    const QString id = node->data(0, IdRole).toString();
    if (id.isEmpty())
        return std::nullopt;
    for (const users::Operator &a : m_accounts.all()) {
        if (a.id == id)
            return a;
    }
    return std::nullopt;
}

void UserPage::setMode(Mode mode)
{
    m_mode = mode;
    // Disabling the tree keeps the selection on m_edited for the whole edit.
    const bool editing = mode != Mode::Browsing;
    m_save->setEnabled(editing);
    m_cancel->setEnabled(editing);
    m_tree->setEnabled(!editing);
    if (!editing)
        m_edited = nullptr;
}

void UserPage::showNode(QTreeWidgetItem *node)
{
    const std::optional<users::Operator> account = accountOf(node);
    if (!account) {
        m_list->clearRows();
        return;
    }
    // Browsing rows carry no editor; the fixed flags matter only when editing.
    showRows(*account, false, true, true);
}

void UserPage::showRows(const users::Operator &account, bool editing, bool idFixed, bool levelFixed)
{
    const lang::StringTable &texts = m_dialog.texts();
    // A row gets its editor word only when editing and not fixed; otherwise style 0, read-only.
    const auto edit = [editing](bool fixed, std::uint32_t word) { return editing && !fixed ? word : 0u; };
    std::vector<PropertyRow> rows(RowCount);
    rows[IdRow] = { texts.text(TextUserId), account.id, edit(idFixed, style::limitedEdit(EditLimit)) };
    rows[NameRow] = { texts.text(TextUserName), account.name, edit(false, style::limitedEdit(EditLimit)) };
    // The password is never read back: the row is empty (shown masked); typing one replaces it.
    rows[PasswordRow] = { texts.text(TextPassword), QString(),
        editing ? style::limitedEdit(OperatorAccounts::PasswordColumnWidth, style::Secret) : style::Secret };
    // The level is shown as its text; save maps it back by comparing with the manager text.
    rows[LevelRow] = { texts.text(TextLevel), texts.text(account.isManager() ? TextManager : TextUser),
        edit(levelFixed, style::DropDown) };
    m_list->setRows(std::move(rows));
}

void UserPage::showMenu(const QPoint &pos)
{
    QTreeWidgetItem *node = m_tree->itemAt(pos);
    // Right clicks are ignored while adding or editing.
    if (!node || m_mode != Mode::Browsing)
        return;
    // Makes the clicked node current, which in browsing also shows its rows, so Edit and Delete
    // act on it.
    m_tree->setCurrentItem(node);
    const bool onAccount = accountOf(node).has_value();
    QMenu menu(this);
    setMenuNumber(&menu, ids::UserTreeMenu);
    const auto add = [&menu, this](const QString &text, bool enabled, void (UserPage::*slot)()) {
        QAction *a = menu.addAction(text);
        a->setEnabled(enabled);
        QObject::connect(a, &QAction::triggered, this, slot);
    };
    // Edit and Delete are enabled only on a node backed by a stored account; the texts pass
    // through localiseMenu with the menu number before showing.
    add(QStringLiteral("Add User"), true, &UserPage::addUser);
    add(QStringLiteral("Edit User"), onAccount, &UserPage::editUser);
    add(QStringLiteral("Delete User"), onAccount, &UserPage::deleteUser);
    localise::localiseMenu(&menu, m_dialog.texts());
    menu.exec(m_tree->viewport()->mapToGlobal(pos));
}

void UserPage::addUser()
{
    if (m_mode != Mode::Browsing || !m_root || !m_dialog.isReady())
        return;
    const QString base = m_dialog.texts().text(TextNewUser);
    QString name;
    // Tries "base 0", "base 1", … against every node's text: with "New 0" and "New 1" present the
    // new node is "New 2".
    for (int n = 0;; ++n) {
        name = QStringLiteral("%1 %2").arg(base).arg(n);
        bool taken = false;
        for (int i = 0; i < m_root->childCount() && !taken; ++i)
            taken = m_root->child(i)->text(0) == name;
        if (!taken)
            break;
    }
    QTreeWidgetItem *node;
    {
        // Without the blocker, selecting the new node would call showNode, which clears the rows
        // for a node with no account.
        const QSignalBlocker block(m_tree);
        node = new QTreeWidgetItem(m_root, QStringList { name }); // no stored ID yet
        styleNode(node, false);
        m_root->setExpanded(true);
        m_tree->setCurrentItem(node);
    }
    // The ID row starts with the generated name; level 0 shows as the user level.
    showRows({ name, QString(), 0 }, true, false, false);
    setMode(Mode::Adding);
    // Set after setMode, which only clears m_edited when browsing.
    m_edited = node;
    m_list->openEditor(IdRow);
}

void UserPage::editUser()
{
    QTreeWidgetItem *node = m_tree->currentItem();
    const std::optional<users::Operator> account = accountOf(node);
    if (!account || m_mode != Mode::Browsing)
        return;
    // "admin" keeps its ID and level; the operator keeps their own ID (the session knows them
    // by it) and level.
    const bool idFixed = isAdmin(account->id) || isSelf(account->id);
    // admin or the signed-in operator: both ID and level are fixed together, while name and
    // password stay editable.
    const bool levelFixed = isAdmin(account->id) || isSelf(account->id);
    showRows(*account, true, idFixed, levelFixed);
    setMode(Mode::Editing);
    m_edited = node;
    m_list->openEditor(IdRow);
}

QString UserPage::refusal(const users::Operator &wanted, const QString &storedId) const
{
    const lang::StringTable &texts = m_dialog.texts();
    const auto tooLong = [&texts](int titleId, const QString &value, int width) {
        return QStringLiteral("%1: %2\n\n%3\n\n%4")
            .arg(texts.text(TextNotAllowed), texts.text(titleId), value,
                QStringLiteral("At most %1 characters.").arg(width));
    };
    // Length checks come first, each with its own message naming the field and width.
    if (wanted.id.size() > OperatorAccounts::IdColumnWidth)
        return tooLong(TextUserId, wanted.id, OperatorAccounts::IdColumnWidth);
    if (wanted.name.size() > OperatorAccounts::NameColumnWidth)
        return tooLong(TextUserName, wanted.name, OperatorAccounts::NameColumnWidth);
    // Blanks are removed so that "Jo Ann" also clashes with an account "JoAnn".
    const QString compact = withoutBlanks(wanted.id);
    bool clash = false;
    if (storedId.isEmpty()) {
        // A new account has no stored ID to skip; countIds is asked about the ID and its
        // blank-free form, and any count above zero is a clash.
        clash = m_accounts.countIds(wanted.id, compact) > 0;
    } else {
        // No other account may have the ID or its blank-free form, in any letter case.
        for (const users::Operator &a : m_accounts.all()) {
            // The account's own stored ID is skipped, so editing "Jo" may keep "Jo" or change it
            // to "JO", but not to another account's "jo".
            if (a.id != storedId
                && (a.id.compare(wanted.id, Qt::CaseInsensitive) == 0
                    || a.id.compare(compact, Qt::CaseInsensitive) == 0)) {
                clash = true;
            }
        }
    }
    // An empty ID or one of blanks only (empty once blanks are removed) is refused like a clash.
    if (wanted.id.isEmpty() || compact.isEmpty() || clash)
        return QStringLiteral("%1\n%2").arg(texts.text(TextNotAllowed), wanted.id);
    return {};
}

void UserPage::refuse(const QString &message, int row)
{
    QMessageBox::critical(this, m_dialog.title(), message);
    // Reopens the editor on the offending row so the value can be corrected.
    m_list->openEditor(row);
}

void UserPage::queue(int textId, const QString &id)
{
    kestrel::logs::ProgramLogEntry e;
    e.type = kestrel::logs::logtype::configuration();
    e.description = m_dialog.texts().text(textId);
    e.remark = id;
    // Added to the dialog's pending log, with the account ID as the remark.
    m_dialog.pendingLog().AddPendingLog(std::move(e));
}

void UserPage::save()
{
    if (m_mode == Mode::Browsing || !m_edited)
        return;
    // Stores any open editor's text so the rows read below are current.
    m_list->commitEditor();
    const PropertyListModel &rows = *m_list->rows();
    const bool adding = m_mode == Mode::Adding;
    const QString storedId = adding ? QString() : m_edited->data(0, IdRole).toString();
    users::Operator wanted { rows.value(IdRow), rows.value(NameRow),
        rows.value(LevelRow) == m_dialog.texts().text(TextManager) ? users::level::Manager : 0 };
    if (!adding) {
        // Fixed rows keep the stored values whatever the rows say.
        const std::optional<users::Operator> stored = accountOf(m_edited);
        // The account vanished while editing: the edit is dropped.
        if (!stored) {
            cancel();
            return;
        }
        if (isAdmin(storedId) || isSelf(storedId)) {
            wanted.id = stored->id;
            // Only the manager bit of the stored level is kept.
            wanted.level = stored->level & users::level::Manager;
        }
    }
    const QString refused = refusal(wanted, storedId);
    if (!refused.isEmpty()) {
        // The name row is reopened only when the ID passed its length check and the name failed
        // its own; every other refusal goes to the ID row.
        const bool nameTooLong = wanted.id.size() <= users::OperatorAccounts::IdColumnWidth
            && wanted.name.size() > users::OperatorAccounts::NameColumnWidth;
        refuse(refused, nameTooLong ? NameRow : IdRow);
        return;
    }
    const QString password = rows.value(PasswordRow);
    store::Status status;
    if (adding)
        status = m_accounts.add(wanted, password);
    else
        status = m_accounts.update(storedId, wanted, password.isEmpty() ? std::nullopt : std::optional(password));
    if (!status) {
        QMessageBox::critical(this, m_dialog.title(), status.message());
        return; // nothing changed: stay in edit mode
    }
    queue(adding ? TextNewUser : TextUpdate, wanted.id);
    {
        const QSignalBlocker block(m_tree);
        m_edited->setText(0, wanted.id);
        m_edited->setData(0, IdRole, wanted.id);
        styleNode(m_edited, (wanted.level & users::level::Manager) != 0);
    }
    // Copied because setMode clears m_edited.
    QTreeWidgetItem *node = m_edited;
    setMode(Mode::Browsing);
    m_tree->setCurrentItem(node);
    showNode(node);
}

void UserPage::cancel()
{
    if (m_mode == Mode::Browsing)
        return;
    m_list->commitEditor();
    // Copied before setMode clears m_edited; any text just committed is thrown away with the rows.
    QTreeWidgetItem *node = m_edited;
    const bool adding = m_mode == Mode::Adding;
    setMode(Mode::Browsing);
    // An unsaved new node has nothing stored, so it is removed and the root shown.
    if (adding && node) {
        {
            const QSignalBlocker block(m_tree);
            delete node;
        }
        m_tree->setCurrentItem(m_root);
        showNode(m_root);
        return;
    }
    // An edited node shows its stored values again, read-only.
    m_tree->setCurrentItem(node);
    showNode(node);
}

void UserPage::deleteUser()
{
    QTreeWidgetItem *node = m_tree->currentItem();
    const std::optional<users::Operator> account = accountOf(node);
    if (!account || m_mode != Mode::Browsing)
        return;
    const lang::StringTable &texts = m_dialog.texts();
    // Neither admin nor the signed-in operator can be deleted.
    if (isAdmin(account->id) || isSelf(account->id)) {
        QMessageBox::critical(
            this, m_dialog.title(), QStringLiteral("%1\n%2").arg(texts.text(TextCannotDelete), account->id));
        return;
    }
    // No is the default answer.
    if (QMessageBox::question(this, m_dialog.title(), QStringLiteral("%1\n%2").arg(texts.text(TextDelete), account->id),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // A failed removal leaves the node and writes no log entry.
    if (!m_accounts.remove(account->id))
        return;
    queue(TextDeleteUser, account->id);
    {
        // Blocked so deleting the current node does not trigger showNode on a neighbour; the root
        // is shown explicitly after.
        const QSignalBlocker block(m_tree);
        delete node;
    }
    m_tree->setCurrentItem(m_root);
    showNode(m_root);
}

} // namespace kestrel::gui::config
