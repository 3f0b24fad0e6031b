/*
 * Runs the "DVR" configuration page: a tree of groups and their DVRs beside a PropertyList showing
 * the selected node's settings. rebuildTree fills the tree from one read of the dialog's
 * DvrDirectory. Selecting a node calls showNode, which loads the node's rows into the list in
 * Browsing mode. The context menu and Save/Cancel move the page between Browsing, EditingGroup and
 * EditingDvr, and m_edited holds the node being edited. Saves go through DvrDirectory, after
 * validation and, for a DVR, a connection test.
 */
#include "gui/config/DvrPage.h"

#include "directory/DvrDirectory.h"
#include "directory/GroupName.h"
#include "directory/PeriodList.h"
#include "directory/SettingTexts.h"
#include "gui/WidgetIds.h"
#include "gui/config/ConfigurationDialog.h"
#include "gui/config/ConnectionTest.h"
#include "gui/config/DateDialog.h"
#include "gui/config/DvrPageRows.h"
#include "gui/config/PropertyList.h"
#include "gui/localise/Localiser.h"
#include "gui/localise/TextCatalogue.h"
#include "lang/StringTable.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QSet>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

// Registers the compiled "main" resource that holds the tree images; Qt requires Q_INIT_RESOURCE
// outside any namespace, so this wrapper sits at global scope. icon() calls it before its first
// lookup.
inline void initConfigIcons()
{
    Q_INIT_RESOURCE(main);
}

namespace kestrel::gui::config {

using directory::EditorRow;

namespace {

// Keys into the dialog's StringTable for the texts this page shows.
constexpr int TextDvrSystems = 20001, TextName = 20016, TextProperty = 20017, TextNewGroup = 20025, TextNewDvr = 20033,
              TextInfinite = 20050, TextDelete = 20076, TextDeleteDvr = 20078, TextDeleteGroup = 20079,
              TextConnectionFailed = 20074, TextRegister = 20075;


// "000000" is the MAC written for a DVR whose MAC is unknown (see addDvr and testConnection), so
// it counts as unknown just like an empty MAC.
bool knownMac(const QString &mac)
{
    return !mac.isEmpty() && mac != QLatin1String("000000");
}

// A node's kind comes from the KindRole data that every node gets when it is created.
DvrPage::NodeKind kindOf(const QTreeWidgetItem *node)
{
    return static_cast<DvrPage::NodeKind>(node->data(0, DvrPage::KindRole).toInt());
}

} // namespace

DvrPage::DvrPage(ConfigurationDialog &dialog)
    : m_dialog(dialog)
    , m_tree(new QTreeWidget(this))
    , m_list(new PropertyList(this))
    , m_save(new QPushButton(localise::builtinText(ids::DvrPage, ids::DvrPageSave), this))
    , m_cancel(new QPushButton(localise::builtinText(ids::DvrPage, ids::DvrPageCancel), this))
{
    setDialogId(this, ids::DvrPage);
    setControlId(m_save, ids::DvrPageSave);
    setControlId(m_cancel, ids::DvrPageCancel);
    const lang::StringTable &texts = m_dialog.texts();

    m_tree->setHeaderHidden(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers); // names change through "Edit Group" only
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setHeaderTitles(texts.text(TextName), texts.text(TextProperty));
    m_save->setAutoDefault(false);
    m_cancel->setAutoDefault(false);

    // While a DVR is being edited the list must keep the edit, so selection changes do not replace
    // it; the tree is disabled then anyway.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *node) {
        if (m_mode != Mode::EditingDvr)
            showNode(node);
    });
    // itemChanged also fires for setData, setIcon and setText, so code that builds or restyles
    // nodes blocks the tree's signals to keep onGroupRenamed from running.
    connect(m_tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *node) { onGroupRenamed(node); });
    connect(m_tree, &QTreeWidget::customContextMenuRequested, this, &DvrPage::showMenu);
    connect(m_list, &PropertyList::choicesRequested, this, [this](int row) { onChoicesRequested(row); });
    connect(m_list, &PropertyList::checkListChanged, this, [this](int, int, int entry) { onCheckListChanged(entry); });
    connect(m_list, &PropertyList::valueChanged, this, [this](int row) { onValueChanged(row); });
    connect(m_save, &QPushButton::clicked, this, &DvrPage::save);
    connect(m_cancel, &QPushButton::clicked, this, &DvrPage::cancel);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    buttons->addWidget(m_cancel);
    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(m_list, 1);
    rightLayout->addLayout(buttons);
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(m_tree);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({ 260, 500 });
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    // Runs after every widget exists so all of them get the localised texts, then the tree is
    // filled once.
    localise::localiseDialog(this, texts);
    rebuildTree();
}

const QIcon &DvrPage::icon(const char *name)
{
    // One icon object per image: the nodes share its rendered pixmaps.
    const QString key = QLatin1String(name);
    auto it = m_icons.find(key);
    if (it == m_icons.end()) {
        // Registration is deferred to the first icon actually needed and repeats harmlessly for
        // later new names.
        initConfigIcons();
        it = m_icons.emplace(key, QIcon(QStringLiteral(":/kestrel/main/icons/%1.svg").arg(key))).first;
    }
    return it->second;
}

void DvrPage::refresh()
{
    rebuildTree();
}

// Starts over in Browsing mode: any open edit is committed into the list and then dropped along
// with the rows. Signals stay blocked during the rebuild so clear() and the new nodes cause
// neither showNode nor onGroupRenamed. As a result, selecting the root at the end shows nothing,
// and the list stays cleared.
void DvrPage::rebuildTree()
{
    m_list->commitEditor();
    m_edited = nullptr;
    setMode(Mode::Browsing);
    const QSignalBlocker block(m_tree);
    m_tree->clear();
    m_list->clearRows();
    m_root = new QTreeWidgetItem(m_tree, QStringList { m_dialog.texts().text(TextDvrSystems) });
    m_root->setData(0, KindRole, static_cast<int>(NodeKind::Root));
    m_root->setIcon(0, icon("tree-dvr-systems"));
    if (!m_dialog.isReady())
        return; // no working copy: an empty tree
    // One read for the whole tree (a statement per group cost more than the rest of the page):
    // the groups in order of first appearance, names of one normal form being one group, as
    // DvrDirectory::groups() lists them; under each the records whose group is its name without
    // regard to case, by INDEX, as DvrDirectory::dvrsOfGroup() selects them.
    const std::vector<store::DvrRow> records = m_dialog.directory().all();
    // Each group node takes its name from the first record whose group has that normal form. For
    // example, records in "North", "North" and "South" yield two group nodes in that order.
    std::vector<QString> groups;
    QSet<QString> seen;
    for (const store::DvrRow &r : records) {
        const QString key = directory::normalForm(r.group);
        if (!seen.contains(key)) {
            seen.insert(key);
            groups.push_back(r.group);
        }
    }
    for (const QString &group : groups) {
        auto *node = new QTreeWidgetItem(m_root, QStringList { group });
        node->setData(0, KindRole, static_cast<int>(NodeKind::Group));
        node->setData(0, GroupRole, group);
        node->setFlags(node->flags() | Qt::ItemIsEditable);
        node->setIcon(0, icon("tree-group"));
        // This scans all records once per group, so a record lands under a group node whenever its
        // group text matches the node's name case-insensitively.
        for (const store::DvrRow &dvr : records) {
            if (QString::compare(dvr.group, group, Qt::CaseInsensitive) == 0)
                addDvrNode(node, dvr.index, dvr.name, dvr.mac);
        }
    }
    m_tree->expandAll();
    m_tree->setCurrentItem(m_root);
}

// index is the record's INDEX; addDvr passes -1 for a DVR not yet saved, which saveDvr and cancel
// check to tell a new DVR from an edit.
QTreeWidgetItem *DvrPage::addDvrNode(QTreeWidgetItem *group, int index, const QString &name, const QString &mac)
{
    auto *node = new QTreeWidgetItem(group, QStringList { name });
    node->setData(0, KindRole, static_cast<int>(NodeKind::Dvr));
    node->setData(0, IndexRole, index);
    styleDvrNode(node, mac);
    return node;
}

// Also clears any tooltip the node carried.
void DvrPage::styleDvrNode(QTreeWidgetItem *node, const QString &mac)
{
    // A DVR whose MAC is known is drawn bold with the "known" image.
    QFont font = m_tree->font();
    font.setBold(knownMac(mac));
    node->setFont(0, font);
    node->setIcon(0, icon(knownMac(mac) ? "tree-dvr-on" : "tree-dvr-off"));
    node->setData(0, Qt::ToolTipRole, {});
}

QTreeWidgetItem *DvrPage::selectedNode() const
{
    return m_tree->currentItem();
}

// A DVR maps to its parent group and a group to itself; the root and null give null.
QTreeWidgetItem *DvrPage::groupNodeOf(QTreeWidgetItem *node) const
{
    if (!node)
        return nullptr;
    if (kindOf(node) == NodeKind::Dvr)
        return node->parent();
    return kindOf(node) == NodeKind::Group ? node : nullptr;
}

// Every child of the root is a group node; the result is empty before the first rebuild.
std::vector<QTreeWidgetItem *> DvrPage::groupNodes() const
{
    std::vector<QTreeWidgetItem *> nodes;
    for (int i = 0; m_root && i < m_root->childCount(); ++i)
        nodes.push_back(m_root->child(i));
    return nodes;
}

// Save and Cancel are enabled only while editing. The tree is disabled only while a DVR is edited,
// so its selection cannot move away from an unsaved DVR. Leaving editing forgets m_edited.
void DvrPage::setMode(Mode mode)
{
    m_mode = mode;
    const bool editing = mode != Mode::Browsing;
    m_save->setEnabled(editing);
    m_cancel->setEnabled(editing);
    m_tree->setEnabled(mode != Mode::EditingDvr);
    if (!editing)
        m_edited = nullptr;
}

// Because this drops to Browsing, selecting another node during a group edit leaves that edit
// without saving it. A DVR whose record can no longer be read shows an empty list.
void DvrPage::showNode(QTreeWidgetItem *node)
{
    m_list->commitEditor();
    setMode(Mode::Browsing);
    if (!node || kindOf(node) == NodeKind::Root) {
        m_list->clearRows();
        return;
    }
    if (kindOf(node) == NodeKind::Group) {
        showGroup(node, false);
        return;
    }
    const int index = node->data(0, IndexRole).toInt();
    const std::optional<store::DvrRow> record = m_dialog.directory().read(index);
    if (!record) {
        m_list->clearRows();
        return;
    }
    showDvr(m_dialog.directory().rowsOf(*record), false, static_cast<std::uint32_t>(record->backup));
}

// Builds the group's rows from the current rows of each DVR in the group. Rows on which the DVRs
// disagree come back empty from groupPropertyRows (see saveGroup).
void DvrPage::showGroup(QTreeWidgetItem *group, bool editing)
{
    std::vector<directory::DvrEditorRows> dvrs;
    directory::DvrDirectory &dir = m_dialog.directory();
    const std::vector<store::DvrRow> records = dir.dvrsOfGroup(group->data(0, GroupRole).toString());
    for (const store::DvrRow &r : records)
        dvrs.push_back(dir.rowsOf(r));
    m_showingGroup = true;
    m_list->setRows(groupPropertyRows(group->text(0), dvrs, m_dialog.texts(), editing, nullptr));
    // The marks start from the first DVR's word, or none checked when the DVRs' days differ.
    constexpr int DayRow = 4;
    static_assert(GroupRowOrder[DayRow] == EditorRow::DayOfWeek);
    m_marks = {};
    // An empty day row means the DVRs' days differ, so the marks stay all unchecked.
    if (!records.empty() && !m_list->rows()->value(DayRow).isEmpty())
        m_marks = marksFromBackupWord(static_cast<std::uint32_t>(records.front().backup));
    // When the first DVR has no valid date, m_userDate keeps whatever date was shown last.
    if (!dvrs.empty() && dvrs.front().userDate.isValid())
        m_userDate = dvrs.front().userDate;
}

// A null backupWord means a DVR that has no record yet, so every weekday starts checked.
// m_editRows keeps the full rows so saveDvr can carry over the fields the list does not edit.
void DvrPage::showDvr(const directory::DvrEditorRows &rows, bool editing, std::optional<std::uint32_t> backupWord)
{
    m_showingGroup = false;
    m_editRows = rows;
    if (backupWord)
        m_marks = marksFromBackupWord(*backupWord);
    else
        m_marks.fill(true);
    if (rows.userDate.isValid())
        m_userDate = rows.userDate; // an edit keeps the DVR's own "User Select" date
    m_list->setRows(dvrPropertyRows(rows, m_dialog.texts(), editing));
}

// In the group list row numbers go through GroupRowOrder (row 4 is DayOfWeek, as the static_assert
// in showGroup checks). In the DVR list a row number is the EditorRow value itself, up to
// RateLimit; any other number gives None.
EditorRow DvrPage::editorRowAt(int row) const
{
    if (m_showingGroup)
        return row >= 0 && row < static_cast<int>(std::size(GroupRowOrder)) ? GroupRowOrder[row] : EditorRow::None;
    return row >= 0 && row <= static_cast<int>(EditorRow::RateLimit) ? static_cast<EditorRow>(row) : EditorRow::None;
}

void DvrPage::onChoicesRequested(int row)
{
    m_list->setChoices(choicesOf(editorRowAt(row), m_dialog.texts()));
}

// JustOpened only shows the stored marks. Any other entry copies the shown marks, lets
// applyWeekdayRules settle them with the changed entry in mind, and shows the result again.
void DvrPage::onCheckListChanged(int entry)
{
    if (entry == PropertyList::JustOpened) {
        m_list->setCheckMarks(std::vector<bool>(m_marks.begin(), m_marks.end()));
        return;
    }
    const std::vector<bool> shown = m_list->checkMarks();
    WeekdayMarks marks {};
    for (std::size_t i = 0; i < marks.size() && i < shown.size(); ++i)
        marks[i] = shown[i];
    m_marks = applyWeekdayRules(marks, entry);
    m_list->setCheckMarks(std::vector<bool>(m_marks.begin(), m_marks.end()));
}

// The day row's text is always rebuilt from m_marks, not taken from the editor. The Range row
// opens the date dialog only when the last period entry is chosen.
void DvrPage::onValueChanged(int row)
{
    const lang::StringTable &texts = m_dialog.texts();
    const EditorRow which = editorRowAt(row);
    if (which == EditorRow::DayOfWeek) {
        m_list->rows()->setValue(row, weekdayText(m_marks, weekdayNames(texts)));
    } else if (which == EditorRow::Range && m_list->rows()->value(row) == directory::periodList(texts).back().text) {
        // After the drop-down has closed: the date dialog takes the focus.
        QMetaObject::invokeMethod(
            this, [this, row] { askUserDate(row); }, Qt::QueuedConnection);
    }
}

// The queued call can arrive after the edit ended or the rows were replaced, so it does nothing in
// Browsing mode or for a row that no longer exists. Cancelling the picker sets the range to the
// "infinite" text.
void DvrPage::askUserDate(int row)
{
    const lang::StringTable &texts = m_dialog.texts();
    if (m_mode == Mode::Browsing || row >= m_list->rows()->rowCount())
        return;
    DateDialog picker(m_userDate, this);
    localise::localiseDialog(&picker, texts);
    if (picker.exec() == QDialog::Accepted) {
        m_userDate = picker.date();
        m_list->rows()->setValue(row, QLocale().toString(m_userDate, QLocale::ShortFormat));
    } else {
        m_list->rows()->setValue(row, texts.text(TextInfinite));
    }
}

// No is the default button, so pressing Enter does not delete anything.
bool DvrPage::ask(const QString &caption, const QString &question, const QString &name)
{
    return QMessageBox::question(this, caption, QStringLiteral("%1\n\n%2").arg(question, name),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

// Add Group is always available; group commands need a group node; Add DVR needs a group or DVR
// node; DVR commands need a DVR node. For example, a right-click on the root enables only Add
// Group.
DvrPage::MenuCommands DvrPage::menuCommands(NodeKind kind)
{
    MenuCommands c;
    c.addGroup = true;
    c.editGroup = c.deleteGroup = kind == NodeKind::Group;
    c.addDvr = kind != NodeKind::Root;
    c.editDvr = c.deleteDvr = kind == NodeKind::Dvr;
    return c;
}

// The clicked node becomes current first, which shows it; the menu's slots then act on
// selectedNode(). There is no menu while a DVR is being edited.
void DvrPage::showMenu(const QPoint &pos)
{
    QTreeWidgetItem *node = m_tree->itemAt(pos);
    if (!node || m_mode == Mode::EditingDvr)
        return;
    m_tree->setCurrentItem(node);
    const NodeKind kind = kindOf(node);
    QMenu menu(this);
    setMenuNumber(&menu, ids::DvrTreeMenu);
    const auto add = [&menu](const QString &text, bool enabled, void (DvrPage::*slot)(), DvrPage *page) {
        QAction *a = menu.addAction(text);
        a->setEnabled(enabled);
        QObject::connect(a, &QAction::triggered, page, slot);
    };
    const MenuCommands allowed = menuCommands(kind);
    add(QStringLiteral("Add Group"), allowed.addGroup, &DvrPage::addGroup, this);
    add(QStringLiteral("Edit Group"), allowed.editGroup, &DvrPage::editGroup, this);
    add(QStringLiteral("Delete Group"), allowed.deleteGroup, &DvrPage::deleteGroup, this);
    menu.addSeparator();
    add(QStringLiteral("Add DVR"), allowed.addDvr, &DvrPage::addDvr, this);
    add(QStringLiteral("Edit DVR"), allowed.editDvr, &DvrPage::editDvr, this);
    add(QStringLiteral("Delete DVR"), allowed.deleteDvr, &DvrPage::deleteDvr, this);
    menu.addSeparator();
    // Importing other programs' DVR lists is not offered from this page yet.
    QMenu *import = menu.addMenu(QStringLiteral("Import"));
    import->addAction(QStringLiteral("Marrow"))->setEnabled(false);
    import->addAction(QStringLiteral("Old KestrelPRO"))->setEnabled(false);
    import->setEnabled(false);
    // Localised after all entries exist, so the English captions above are only the fallback text.
    localise::localiseMenu(&menu, m_dialog.texts());
    menu.exec(m_tree->viewport()->mapToGlobal(pos));
}

// Tries "<base> 0", "<base> 1" and so on, and takes the first name that sameGroupName finds on no
// group node.
void DvrPage::addGroup()
{
    if (m_mode == Mode::EditingDvr || !m_root)
        return;
    const QString base = m_dialog.texts().text(TextNewGroup);
    const std::vector<QTreeWidgetItem *> groups = groupNodes();
    QString name;
    for (int n = 0;; ++n) {
        name = QStringLiteral("%1 %2").arg(base).arg(n);
        if (std::none_of(groups.begin(), groups.end(),
                [&name](QTreeWidgetItem *g) { return directory::sameGroupName(g->text(0), name); }))
            break;
    }
    // The group lives only in the tree until a DVR is saved into it.
    QTreeWidgetItem *node;
    {
        // Blocked so setting up the new node does not run onGroupRenamed; the later setCurrentItem
        // runs unblocked and shows the empty group.
        const QSignalBlocker block(m_tree);
        node = new QTreeWidgetItem(m_root, QStringList { name });
        node->setData(0, KindRole, static_cast<int>(NodeKind::Group));
        node->setData(0, GroupRole, name);
        node->setFlags(node->flags() | Qt::ItemIsEditable);
        node->setIcon(0, icon("tree-group"));
        m_root->setExpanded(true);
    }
    m_tree->setCurrentItem(node);
    editGroup();
}

// Opens the name in place; the typed name comes back through itemChanged to onGroupRenamed.
void DvrPage::editGroup()
{
    QTreeWidgetItem *node = selectedNode();
    if (!node || kindOf(node) != NodeKind::Group || m_mode == Mode::EditingDvr)
        return;
    showGroup(node, true);
    setMode(Mode::EditingGroup);
    m_edited = node;
    m_tree->editItem(node, 0);
}

// Removing spaces makes a name of only spaces count as empty. A group with DVRs is renamed in the
// directory, and a negative result puts back the old text. An empty group exists only in the tree,
// so only the node changes. Signals stay blocked so that setting the old text back does not
// re-enter this slot.
void DvrPage::onGroupRenamed(QTreeWidgetItem *node)
{
    if (!node || kindOf(node) != NodeKind::Group)
        return;
    const QString oldName = node->data(0, GroupRole).toString();
    const QString newName = node->text(0);
    if (newName == oldName)
        return;
    const QSignalBlocker block(m_tree);
    QString compact = newName;
    compact.remove(QLatin1Char(' '));
    const std::vector<QTreeWidgetItem *> groups = groupNodes();
    const bool clash = std::any_of(groups.begin(), groups.end(),
        [&](QTreeWidgetItem *g) { return g != node && directory::sameGroupName(g->text(0), newName); });
    // An empty name or one another group has is dropped without a word.
    if (compact.isEmpty() || clash
        || (node->childCount() > 0 && m_dialog.directory().renameGroup(oldName, newName) < 0)) {
        node->setText(0, oldName);
        return;
    }
    node->setData(0, GroupRole, newName);
    // Row 0 of the group list is the group name, so an open group list is updated to the new name.
    if (m_showingGroup && m_list->rows()->rowCount() > 0 && node == selectedNode())
        m_list->rows()->setValue(0, newName);
}

// An empty group is removed without a question. Otherwise each DVR's record is removed before the
// node goes, and the page then shows the root.
void DvrPage::deleteGroup()
{
    QTreeWidgetItem *node = selectedNode();
    if (!node || kindOf(node) != NodeKind::Group || m_mode == Mode::EditingDvr)
        return;
    const lang::StringTable &texts = m_dialog.texts();
    if (node->childCount() > 0 && !ask(texts.text(TextDeleteGroup), texts.text(TextDelete), node->text(0)))
        return;
    directory::DvrDirectory &dir = m_dialog.directory();
    for (int i = 0; i < node->childCount(); ++i)
        dir.remove(node->child(i)->data(0, IndexRole).toInt());
    delete node;
    m_tree->setCurrentItem(m_root);
    showNode(m_root);
}

// The new name must differ, by normal form, from every DVR name in every group, not only in this
// group.
void DvrPage::addDvr()
{
    QTreeWidgetItem *group = groupNodeOf(selectedNode());
    if (!group || m_mode == Mode::EditingDvr)
        return;
    const lang::StringTable &texts = m_dialog.texts();
    std::vector<QString> taken;
    for (QTreeWidgetItem *g : groupNodes()) {
        for (int i = 0; i < g->childCount(); ++i)
            taken.push_back(directory::normalForm(g->child(i)->text(0)));
    }
    QString name;
    for (int n = 0;; ++n) {
        name = QStringLiteral("%1 %2").arg(texts.text(TextNewDvr)).arg(n);
        if (std::find(taken.begin(), taken.end(), directory::normalForm(name)) == taken.end())
            break;
    }
    QTreeWidgetItem *node;
    {
        // Blocked so selecting the unsaved node does not call showNode, which would try to read
        // INDEX -1.
        const QSignalBlocker block(m_tree);
        node = addDvrNode(group, -1, name, QStringLiteral("000000"));
        group->setExpanded(true);
        m_tree->setCurrentItem(node);
    }
    // Starts from default rows for the group; the editor opens on row 0 so the name can be typed
    // at once.
    directory::DvrEditorRows rows = directory::defaultRows(texts, group->data(0, GroupRole).toString());
    rows.name = name;
    showDvr(rows, true, std::nullopt);
    setMode(Mode::EditingDvr);
    m_edited = node;
    m_list->openEditor(0);
}

void DvrPage::editDvr()
{
    QTreeWidgetItem *node = selectedNode();
    if (!node || kindOf(node) != NodeKind::Dvr || m_mode == Mode::EditingDvr)
        return;
    const std::optional<store::DvrRow> record = m_dialog.directory().read(node->data(0, IndexRole).toInt());
    if (!record)
        return;
    showDvr(m_dialog.directory().rowsOf(*record), true, static_cast<std::uint32_t>(record->backup));
    setMode(Mode::EditingDvr);
    m_edited = node;
    m_list->openEditor(0);
}

// The node is removed only after the directory removal succeeds, so tree and store keep matching.
void DvrPage::deleteDvr()
{
    QTreeWidgetItem *node = selectedNode();
    if (!node || kindOf(node) != NodeKind::Dvr || m_mode == Mode::EditingDvr)
        return;
    const lang::StringTable &texts = m_dialog.texts();
    if (!ask(texts.text(TextDeleteDvr), texts.text(TextDelete), node->text(0)))
        return;
    if (!m_dialog.directory().remove(node->data(0, IndexRole).toInt()))
        return;
    QTreeWidgetItem *group = node->parent();
    delete node;
    m_tree->setCurrentItem(group);
    showNode(group);
}

// The editor is committed first so the value being typed is in the rows read below.
void DvrPage::save()
{
    if (m_mode == Mode::Browsing || !m_edited)
        return;
    m_list->commitEditor();
    if (m_mode == Mode::EditingGroup)
        saveGroup(m_edited);
    else
        saveDvr(m_edited);
}

// Starts at row 1 because row 0 holds the group's name, which renaming handles. The marks and date
// come from page state, not from the list's text.
void DvrPage::saveGroup(QTreeWidgetItem *group)
{
    const lang::StringTable &texts = m_dialog.texts();
    directory::DvrEditorRows rows;
    for (int i = 1; i < m_list->rows()->rowCount(); ++i)
        setRowText(rows, editorRowAt(i), m_list->rows()->value(i));
    rows.weekdays = m_marks;
    rows.userDate = m_userDate;
    // Rows left empty because the DVRs differed encode as no choice.
    QDateTime userTime;
    const std::uint32_t backup = directory::encodeBackup(rows, texts, &userTime);
    const std::uint32_t config = directory::encodeConfig(rows, texts);
    m_dialog.directory().applyGroupSettings(group->data(0, GroupRole).toString(), backup, config, userTime);
    setMode(Mode::Browsing);
    m_tree->setCurrentItem(group);
    showNode(group);
}

// Group, MAC and days are skipped: the group stays as it is in m_editRows, the MAC comes from the
// connection test, and the days come from m_marks. A negative INDEX means a new DVR, so
// validateNew applies instead of validateEdit.
void DvrPage::saveDvr(QTreeWidgetItem *node)
{
    directory::DvrDirectory &dir = m_dialog.directory();
    directory::DvrEditorRows rows = m_editRows;
    for (int i = 0; i < m_list->rows()->rowCount(); ++i) {
        const EditorRow which = editorRowAt(i);
        if (which != EditorRow::Group && which != EditorRow::Mac && which != EditorRow::DayOfWeek)
            setRowText(rows, which, m_list->rows()->value(i));
    }
    rows.weekdays = m_marks;
    rows.userDate = m_userDate;
    const int index = node->data(0, IndexRole).toInt();
    const directory::Validation check = index < 0 ? dir.validateNew(rows) : dir.validateEdit(index, rows);
    if (!check.ok()) {
        QString message = check.message;
        message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QMessageBox::critical(this, m_dialog.title(), message);
        // After a validation failure the editor opens on the row the check names, and the page
        // stays in edit mode.
        m_list->openEditor(static_cast<int>(check.row));
        return;
    }
    // The connection test: its MAC goes into the record; a failure may still register the DVR.
    if (!testConnection(rows))
        return;
    int saved = index;
    if (index < 0) {
        const std::optional<int> inserted = dir.insert(rows);
        if (!inserted)
            return; // the write failed: stay in edit mode
        saved = *inserted;
    } else if (!dir.update(index, rows)) {
        return;
    }
    {
        // The node gets the saved INDEX (the new one after insert) and its MAC styling while
        // signals are blocked, then the saved record is shown again.
        const QSignalBlocker block(m_tree);
        node->setText(0, rows.name);
        node->setData(0, IndexRole, saved);
        styleDvrNode(node, rows.mac);
    }
    setMode(Mode::Browsing);
    m_tree->setCurrentItem(node);
    showNode(node);
}

// Uses the list's own row titles for the detail text. The test dialog is scoped so it closes
// before any message box appears. Whatever the outcome, the MAC written to rows is also shown in
// the Mac row.
bool DvrPage::testConnection(directory::DvrEditorRows &rows)
{
    const lang::StringTable &texts = m_dialog.texts();
    const auto title = [this](EditorRow row) { return m_list->rows()->row(static_cast<int>(row)).title; };
    const QString detail = ConnectionTestDialog::detailText(
        title(EditorRow::Name), rows.name, rows.group, title(EditorRow::Address), rows.address, rows.port);
    ConnectionTestResult result;
    {
        ConnectionTestDialog attempt(m_dialog.connectionTest(), texts, detail, this);
        result = attempt.run(rows.address, static_cast<std::uint16_t>(rows.port.toUInt()), rows.loginId, rows.password);
    }
    if (result.loggedIn) {
        rows.mac = result.mac6;
    } else {
        QString failed = texts.text(TextConnectionFailed);
        if (!result.error.isEmpty())
            failed += QStringLiteral(" (%1)").arg(result.error);
        QMessageBox::information(this, m_dialog.title(), failed);
        // Answering No keeps the DVR unsaved; Yes registers it with the unknown-MAC mark.
        if (QMessageBox::question(this, m_dialog.title(), texts.text(TextRegister), QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
            return false; // stays in edit mode
        rows.mac = QStringLiteral("000000");
    }
    m_list->rows()->setValue(static_cast<int>(EditorRow::Mac), rows.mac);
    return true;
}

// newDvr is worked out before setMode, because that call changes m_mode. An unsaved DVR's node is
// deleted and its group shown; for anything else the stored record is shown again, discarding the
// edit.
void DvrPage::cancel()
{
    if (m_mode == Mode::Browsing)
        return;
    m_list->commitEditor();
    QTreeWidgetItem *node = m_edited;
    const bool newDvr = m_mode == Mode::EditingDvr && node && node->data(0, IndexRole).toInt() < 0;
    setMode(Mode::Browsing);
    if (!node)
        return;
    if (newDvr) {
        QTreeWidgetItem *group = node->parent();
        {
            const QSignalBlocker block(m_tree);
            delete node;
        }
        m_tree->setCurrentItem(group);
        showNode(group);
        return;
    }
    m_tree->setCurrentItem(node);
    showNode(node);
}

} // namespace kestrel::gui::config
