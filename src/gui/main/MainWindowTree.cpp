// The main window's side of the disk and DVR tree: its context menu, its commands and what a
// selection shows.
#include "gui/main/MainWindow.h"

#include "engine/Engine.h"
#include "gui/WidgetIds.h"
#include "lang/StringTable.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTreeView>

#include <array>

namespace kestrel::gui {

namespace {
// One context-menu item: the command it runs, the menu id tagged on its action, and its fixed
// English text.
struct MenuEntry
{
    TreeCommand command;
    int id;
    const char *text;
};
// entryOf indexes this array by the TreeCommand's numeric value, so the entries must follow the
// enum's order, one for each command before Count.
constexpr std::array<MenuEntry, 14> TreeEntries { {
    { TreeCommand::Login, ids::TreeLogin, "Login" },
    { TreeCommand::Logout, ids::TreeLogout, "Logout" },
    { TreeCommand::RefreshFileList, ids::TreeRefreshFileList, "Refresh File List" },
    { TreeCommand::StartBackup, ids::TreeStartBackup, "Start/Resume Backup" },
    { TreeCommand::StopBackup, ids::TreeStopBackup, "Stop/Abort Backup" },
    { TreeCommand::BackupSystemLog, ids::TreeBackupSystemLog, "Backup System Log" },
    { TreeCommand::BackupEventLog, ids::TreeBackupEventLog, "Backup Event Log" },
    { TreeCommand::LogSearch, ids::TreeLogSearch, "Log Search" },
    { TreeCommand::ImportMarrowLog, ids::TreeImportMarrowLog, "Marrow Log Database" },
    { TreeCommand::ImportOldLog, ids::TreeImportOldLog, "Old KestrelPRO Log Database" },
    { TreeCommand::MoveFirst, ids::TreeMoveFirst, "Move First" },
    { TreeCommand::MoveUp, ids::TreeMoveUp, "Move Up" },
    { TreeCommand::MoveDown, ids::TreeMoveDown, "Move Down" },
    { TreeCommand::MoveLast, ids::TreeMoveLast, "Move Last" },
} };

const MenuEntry &entryOf(TreeCommand c)
{
    // Precondition: c is one of the 14 commands before Count.
    return TreeEntries[static_cast<std::size_t>(c)];
}
} // namespace

QMenu *MainWindow::treeMenuFor(const QModelIndex &index)
{
    // The node's facts decide whether a menu is shown at all and which items are enabled.
    const TreeMenuState state = treeMenuState(m_treeModel->factsOf(index), true, false);
    if (!state.shown)
        return nullptr;
    // Menu 136 has one pop-up; the positions in it are what a language file's "136_0_n" keys name:
    // 0 Login, 1 Logout, 2 -, 3 Refresh File List, 4 Start/Resume Backup, 5 Stop/Abort Backup,
    // 6 -, 7 Backup System Log, 8 Backup Event Log, 9 Log Search, 10 Import Log Database (pop-up),
    // 11 -, 12 Move First, 13 Move Up, 14 Move Down, 15 Move Last.
    auto *menu = new QMenu(this);
    setMenuNumber(menu, ids::TreeMenu);
    // A persistent index follows the node while rows change during the open menu. A triggered item
    // whose node has gone does nothing.
    const QPersistentModelIndex target(index);
    const auto add = [this, menu, &state, target](QMenu *into, TreeCommand c) {
        const MenuEntry &e = entryOf(c);
        QAction *a = into->addAction(QString::fromLatin1(e.text));
        setMenuId(a, e.id);
        a->setEnabled(state.isEnabled(c));
        // The menu is the connection's context, so the connection ends when the menu is deleted.
        connect(a, &QAction::triggered, menu, [this, c, target] {
            if (target.isValid())
                runTreeCommand(c, target);
        });
    };
    add(menu, TreeCommand::Login);
    add(menu, TreeCommand::Logout);
    menu->addSeparator();
    add(menu, TreeCommand::RefreshFileList);
    add(menu, TreeCommand::StartBackup);
    add(menu, TreeCommand::StopBackup);
    menu->addSeparator();
    add(menu, TreeCommand::BackupSystemLog);
    add(menu, TreeCommand::BackupEventLog);
    add(menu, TreeCommand::LogSearch);
    QMenu *import = menu->addMenu(QStringLiteral("Import Log Database"));
    add(import, TreeCommand::ImportMarrowLog);
    add(import, TreeCommand::ImportOldLog);
    import->setEnabled(state.isEnabled(TreeCommand::ImportMarrowLog) || state.isEnabled(TreeCommand::ImportOldLog));
    menu->addSeparator();
    add(menu, TreeCommand::MoveFirst);
    add(menu, TreeCommand::MoveUp);
    add(menu, TreeCommand::MoveDown);
    add(menu, TreeCommand::MoveLast);
    // Parented to the window; the caller owns it, as the declaration states.
    return menu;
}

void MainWindow::treeContextMenu(const QPoint &pos)
{
    const QModelIndex index = m_tree->indexAt(pos);
    if (!index.isValid())
        return;
    // Setting the current index also runs onTreeCurrentChanged, so the commands and the summary
    // refer to the clicked node.
    m_tree->setCurrentIndex(index); // a right click selects the node first
    QMenu *menu = treeMenuFor(index);
    if (!menu)
        return;
    // Deleted when closed; popup returns without blocking.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_tree->viewport()->mapToGlobal(pos));
}

void MainWindow::runTreeCommand(TreeCommand command, const QModelIndex &index)
{
    const TreeSelection s = m_treeModel->selectionOf(index);
    const bool group = s.kind == TreeNodeKind::Group;
    // The DVRs a command works on: the DVR (of a DVR or day node), or the group's DVRs that qualify.
    const auto dvrs = [&](bool loggedIn) {
        QVector<int> keys;
        if (!group) {
            if (s.key >= 0)
                keys.push_back(s.key);
            return keys;
        }
        for (int key : m_treeModel->dvrsOfGroup(s.group)) {
            // A DVR the engine does not return is skipped.
            const auto d = m_engine.dvr(key);
            if (d && dvrstate::loggedIn(dvrstate::of(d->state)) == loggedIn)
                keys.push_back(key);
        }
        return keys;
    };
    // A group moves as a whole; any other node moves the DVR behind its key, if it has one.
    const auto move = [&](engine::OrderMove m) {
        if (group)
            m_engine.moveGroup(s.group, m);
        else if (s.key >= 0)
            m_engine.moveDvr(s.key, m);
    };
    switch (command) {
    case TreeCommand::Login:
        for (int key : dvrs(false))
            m_engine.login(key);
        break;
    case TreeCommand::Logout:
        for (int key : dvrs(true))
            m_engine.logout(key);
        break;
    case TreeCommand::RefreshFileList:
        // Refresh and the log backups need a DVR key. Without one, nothing happens.
        if (s.key >= 0)
            m_engine.refreshFileList(s.key);
        break;
    case TreeCommand::StartBackup:
        for (int key : dvrs(true))
            m_engine.startBackup(key);
        break;
    case TreeCommand::StopBackup:
        for (int key : dvrs(true))
            m_engine.stopBackup(key);
        break;
    case TreeCommand::BackupSystemLog:
        if (s.key >= 0)
            m_engine.backupLog(s.key, dvr::LogKind::System);
        break;
    case TreeCommand::BackupEventLog:
        if (s.key >= 0)
            m_engine.backupLog(s.key, dvr::LogKind::Event);
        break;
    case TreeCommand::LogSearch:
        // The log commands only emit signals; the log dialogs act on them.
        Q_EMIT logSearchRequested(s);
        break;
    case TreeCommand::ImportMarrowLog:
        // The menu id tells the receiver which import was chosen.
        Q_EMIT logImportRequested(s, ids::TreeImportMarrowLog);
        break;
    case TreeCommand::ImportOldLog:
        Q_EMIT logImportRequested(s, ids::TreeImportOldLog);
        break;
    case TreeCommand::MoveFirst:
        move(engine::OrderMove::First);
        break;
    case TreeCommand::MoveUp:
        move(engine::OrderMove::Up);
        break;
    case TreeCommand::MoveDown:
        move(engine::OrderMove::Down);
        break;
    case TreeCommand::MoveLast:
        move(engine::OrderMove::Last);
        break;
    // Count marks the end of the enum and is not a command.
    case TreeCommand::Count:
        break;
    }
}

void MainWindow::backupOnSelection(bool start)
{
    // The toolbar acts on the current node, as the context menu would.
    const QModelIndex current = m_tree->currentIndex();
    if (current.isValid())
        runTreeCommand(start ? TreeCommand::StartBackup : TreeCommand::StopBackup, current);
}

void MainWindow::marksOnSelection(bool checked)
{
    const TreeSelection s = m_treeModel->selectionOf(m_tree->currentIndex());
    // A node without a DVR key marks nothing.
    if (s.key < 0)
        return;
    // A day node marks only that day; any other node with a key marks everything.
    m_engine.setMarks(
        s.key, s.kind == TreeNodeKind::Day ? engine::MarkScope::ofDay(s.day) : engine::MarkScope::all(), checked);
}

void MainWindow::onTreeCurrentChanged(const QModelIndex &current)
{
    // A DVR node shows its days first (read from the list or the catalogue when it has none yet).
    if (current.isValid() && m_treeModel->canFetchMore(current))
        m_treeModel->fetchMore(current);
    const TreeSelection s = m_treeModel->selectionOf(current);
    // Called directly rather than scheduled, so the toolbar follows a selection at once, before
    // the summary and listeners see it.
    updateCommands();
    showSummary(s);
    Q_EMIT selectionChanged(s);
}

void MainWindow::showSummary(const TreeSelection &s)
{
    if (!m_summary)
        return; // the file list has taken the pane
    QStringList lines;
    const auto dvrs = m_engine.dvrs();
    switch (s.kind) {
    case TreeNodeKind::None:
    case TreeNodeKind::Root: {
        // The counts cover every DVR the engine returns, whichever root is selected. Only the
        // heading depends on the root: one text for Backup Systems, another for all other cases.
        int in = 0, failed = 0, copying = 0;
        for (const engine::DvrSnapshot &d : dvrs) {
            const int code = dvrstate::of(d.state);
            in += dvrstate::loggedIn(code) ? 1 : 0;
            failed += code == dvrstate::Failed ? 1 : 0;
            copying += code & dvrstate::Copying ? 1 : 0;
        }
        lines << QStringLiteral("<h3>%1</h3>")
                     .arg(m_texts.text(s.root == TreeRoot::BackupSystems ? 20000 : 20001).toHtmlEscaped());
        lines << QStringLiteral("DVRs: %1 &nbsp; logged in: %2 &nbsp; copying: %3 &nbsp; failed: %4")
                     .arg(dvrs.size())
                     .arg(in)
                     .arg(copying)
                     .arg(failed);
        break;
    }
    case TreeNodeKind::Group:
    case TreeNodeKind::RemovedGroup:
        lines
            << QStringLiteral("<h3>%1</h3>").arg(m_treeModel->data(m_tree->currentIndex()).toString().toHtmlEscaped());
        lines << QStringLiteral("DVRs: %1").arg(m_treeModel->rowCount(m_tree->currentIndex()));
        break;
    case TreeNodeKind::Dvr:
    case TreeNodeKind::Day: {
        // A day shows its date as the heading, followed by all of its DVR's tooltip lines. A DVR
        // uses its first tooltip line as the heading.
        const QModelIndex dvrIndex
            = s.kind == TreeNodeKind::Day ? m_tree->currentIndex().parent() : m_tree->currentIndex();
        const QStringList tip = m_treeModel->data(dvrIndex, DvrTreeModel::TooltipLinesRole).toStringList();
        if (s.kind == TreeNodeKind::Day)
            lines << QStringLiteral("<h3>%1</h3>").arg(QLocale().toString(s.day, QLocale::LongFormat).toHtmlEscaped());
        for (qsizetype i = 0; i < tip.size(); ++i)
            lines << (i == 0 && s.kind == TreeNodeKind::Dvr ? QStringLiteral("<h3>%1</h3>") : QStringLiteral("%1"))
                         .arg(tip[i].toHtmlEscaped());
        break;
    }
    }
    // Lines are joined with <br/>. Every outside text was HTML-escaped above because the label
    // renders rich text.
    m_summary->setText(lines.join(QStringLiteral("<br/>")));
}

} // namespace kestrel::gui
