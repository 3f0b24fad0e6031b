/*
 * Builds the main window in three ordered stages: menu, toolbar, then panes. Each stage registers
 * its QActions in m_actions under their menu id, and retranslate, updateCommands and the toolbar's
 * About later read them back by that id. Engine signals and tree-model changes go through
 * scheduleCommandUpdate, so a burst of changes re-evaluates command enablement once, in the next
 * event-loop turn, through mainCommandStates. The splitter sizes are applied at the first show and
 * again one turn later. Closing runs the exit check, stops the second timer, emits closing and
 * shuts the engine down, and m_closing makes that sequence run once.
 */
#include "gui/main/MainWindow.h"

#include "engine/Engine.h"
#include "gui/WidgetIds.h"
#include "gui/main/AboutDialog.h"
#include "gui/main/BackgroundImageList.h"
#include "gui/main/BottomListDelegate.h"
#include "gui/main/IconSet.h"
#include "gui/main/WindowPlacement.h"
#include "gui/update/AboutUpdateButton.h"
#include "lang/StringTable.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QTreeView>

#include <algorithm>

#include <malloc.h>

namespace kestrel::gui {

namespace {
// String-table ids of the two bottom tabs' captions, read in retranslate.
constexpr int TextBackupSystem = 20011, TextNetwork = 20012;
// Pixel fallbacks for the splitters, used when the profile gives zero or a negative size (see
// applySplitSizes).
constexpr int DefaultTopHeight = 300, DefaultTreeWidth = 200;

/// The status text and the tooltip of a toolbar command: its string, split at the line break.
std::pair<QString, QString> statusAndTip(const lang::StringTable &texts, int id)
{
    const QString s = texts.text(id);
    // A string with no line break serves as both texts. Otherwise "Start\nStart the backup" yields
    // status "Start" and tip "Start the backup", because mid(at + 1) drops the break itself.
    const qsizetype at = s.indexOf(u'\n');
    if (at < 0)
        return { s, s };
    return { s.left(at), s.mid(at + 1) };
}
} // namespace

MainWindow::MainWindow(engine::Engine &engine, const lang::StringTable &texts, Options options, QWidget *parent)
    : QMainWindow(parent)
    , m_engine(engine)
    , m_texts(texts)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("MainWindow"));
    // The order matters. The toolbar's About forwards to the menu's About action, so the menu must
    // exist first. retranslate and updateCommands below need the tabs, tree and models that
    // buildPanes creates.
    buildMenu();
    buildToolbar();
    buildPanes();

    connect(&m_engine, &engine::Engine::systemError, this, &MainWindow::onSystemError);
    // Both DVR signals only schedule an update, so many changes in one turn lead to a single
    // updateCommands.
    connect(&m_engine, &engine::Engine::dvrChanged, this, [this] { scheduleCommandUpdate(); });
    connect(&m_engine, &engine::Engine::dvrRemoved, this, [this] { scheduleCommandUpdate(); });

    // secondTick is a signal, so each timeout re-emits it straight to its listeners.
    m_second.setInterval(m_options.secondTick);
    connect(&m_second, &QTimer::timeout, this, &MainWindow::secondTick);
    m_second.start();
    // Memory the copies and lists freed goes back to the system now and then (a program that runs for months).
    m_trim.setInterval(m_options.trimTick);
    // malloc_trim(0) is glibc's call to return free heap memory to the system, keeping no extra
    // padding.
    connect(&m_trim, &QTimer::timeout, this, [] { malloc_trim(0); });
    m_trim.start();

    retranslate();
    // When screen() gives null, a 1280x800 area is assumed. The window takes 1100x720 or nine
    // tenths of the area, whichever is smaller on each side. On 1280x800 that is 1100x720; on
    // 1024x768 it is 922x691 (921.6 rounded).
    const QRect available = screen() ? screen()->availableGeometry() : QRect(0, 0, 1280, 800);
    resize(QSize(1100, 720).boundedTo(available.size() * 9 / 10));
    // Called directly rather than scheduled, so the commands already match the NotYet login state
    // before the window is first shown.
    updateCommands();
}

MainWindow::~MainWindow() = default;

QAction *MainWindow::makeAction(int menuId, const QString &text)
{
    // The window is the parent, so it owns every action. The id is both tagged on the action and
    // used as the m_actions key, and a repeated id replaces the earlier entry in the hash.
    auto *a = new QAction(text, this);
    setMenuId(a, menuId);
    m_actions.insert(menuId, a);
    return a;
}

void MainWindow::buildMenu()
{
    // These menu texts are literal and do not come from the string table; retranslate changes only
    // the toolbar actions, the title, the tabs and the models.
    setMenuNumber(menuBar(), ids::MainMenu);
    QMenu *program = menuBar()->addMenu(QStringLiteral("&KestrelPRO2"));
    program->addAction(makeAction(ids::MenuLoginLogout, QStringLiteral("&Login/Logout")));
    program->addAction(makeAction(ids::MenuLogViewer, QStringLiteral("Log &Viewer")));
    program->addAction(makeAction(ids::MenuConfiguration, QStringLiteral("&Configuration")));
    program->addSeparator();
    program->addAction(makeAction(ids::MenuExit, QStringLiteral("E&xit")));
    QMenu *about = menuBar()->addMenu(QStringLiteral("&About"));
    about->addAction(makeAction(ids::MenuAbout, QStringLiteral("&About KestrelPRO2")));

    m_actions[ids::MenuExit]->setShortcut(QKeySequence::Quit);
    connect(m_actions[ids::MenuLoginLogout], &QAction::triggered, this, &MainWindow::loginLogoutRequested);
    connect(m_actions[ids::MenuLogViewer], &QAction::triggered, this, &MainWindow::logViewerRequested);
    connect(m_actions[ids::MenuConfiguration], &QAction::triggered, this, &MainWindow::configurationRequested);
    // Exit goes through close(), so the menu, the toolbar and the title-bar button all pass
    // through closeEvent's exit check.
    connect(m_actions[ids::MenuExit], &QAction::triggered, this, &QWidget::close);
    connect(m_actions[ids::MenuAbout], &QAction::triggered, this, [this] {
        // A modal box on the stack; exec blocks until it closes.
        AboutDialog about(m_texts, m_options.versionText, this);
        // The update button is added only when setUpdateChecker supplied a checker. The login and
        // manager flags are passed as they stand when the box opens.
        if (m_updateChecker)
            attachUpdateButton(about, about.checkUpdateButton(), *m_updateChecker, m_login == LoginState::LoggedIn,
                m_manager, m_texts.text(20165));
        about.exec();
    });
}

void MainWindow::buildToolbar()
{
    QToolBar *bar = addToolBar(QStringLiteral("Toolbar"));
    bar->setObjectName(QStringLiteral("toolbar"));
    bar->setIconSize(QSize(32, 32));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    using C = IconSet::Command;
    // Each toolbar action uses its tooltip as its text and the line before the break as its status
    // text; retranslate repeats the same split after a language change.
    const auto add = [this, bar](int id, C icon) {
        const auto [status, tip] = statusAndTip(m_texts, id);
        QAction *a = makeAction(id, tip);
        a->setIcon(IconSet::command(icon));
        a->setStatusTip(status);
        a->setToolTip(tip);
        bar->addAction(a);
        return a;
    };
    connect(add(ids::ToolLoginLogout, C::Login), &QAction::triggered, this, &MainWindow::loginLogoutRequested);
    connect(
        add(ids::ToolConfiguration, C::Configuration), &QAction::triggered, this, &MainWindow::configurationRequested);
    connect(add(ids::ToolLogViewer, C::LogViewer), &QAction::triggered, this, &MainWindow::logViewerRequested);
    bar->addSeparator();
    connect(add(ids::ToolExit, C::Exit), &QAction::triggered, this, &QWidget::close);
    bar->addSeparator();
    // Start/Stop act on the tree's current node through runTreeCommand, the same path the context
    // menu uses.
    connect(add(ids::ToolStartBackup, C::StartBackup), &QAction::triggered, this, [this] { backupOnSelection(true); });
    connect(add(ids::ToolStopBackup, C::StopBackup), &QAction::triggered, this, [this] { backupOnSelection(false); });
    bar->addSeparator();
    connect(add(ids::ToolCheckAll, C::CheckAll), &QAction::triggered, this, [this] { marksOnSelection(true); });
    connect(add(ids::ToolUncheckAll, C::UncheckAll), &QAction::triggered, this, [this] { marksOnSelection(false); });
    bar->addSeparator();
    // The toolbar's About has no handler of its own: it triggers the menu action, so both open the
    // same box.
    connect(add(ids::ToolAbout, C::About), &QAction::triggered, m_actions[ids::MenuAbout], &QAction::trigger);
}

void MainWindow::buildPanes()
{
    // The tree model reads DVR records through m_options.records for its tooltips.
    m_treeModel = new DvrTreeModel(m_engine, m_texts, m_options.records, this);
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("dvrTree"));
    m_tree->setModel(m_treeModel);
    m_tree->setHeaderHidden(true);
    m_tree->setUniformRowHeights(true);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // Selected nodes on a dark blue fill with light text, whether or not the tree has the focus.
    m_tree->setStyleSheet(QStringLiteral("QTreeView::item:selected { background: #0a246a; color: #ffffff; }"));
    // Both roots are opened at once; rootIndex gives them before any DVR has arrived.
    m_tree->expand(m_treeModel->rootIndex(TreeRoot::DvrSystems));
    m_tree->expand(m_treeModel->rootIndex(TreeRoot::BackupSystems));
    // Only the new current index is passed on; the previous one is ignored.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex &current) { onTreeCurrentChanged(current); });
    connect(m_tree, &QWidget::customContextMenuRequested, this, &MainWindow::treeContextMenu);
    // Groups appear as the DVRs arrive: show them open.
    connect(
        m_treeModel, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &parent, int first, int last) {
            // Only rows inserted directly under a root are expanded. Rows inserted deeper keep
            // whatever expansion the view gives them.
            if (m_treeModel->data(parent, DvrTreeModel::KindRole).toInt() != static_cast<int>(TreeNodeKind::Root))
                return;
            for (int row = first; row <= last; ++row)
                m_tree->expand(m_treeModel->index(row, 0, parent));
        });
    // A DVR that leaves the logged-in state loses its days: a selected day hands the selection to its DVR.
    connect(m_treeModel, &QAbstractItemModel::rowsAboutToBeRemoved, this,
        [this](const QModelIndex &parent, int first, int last) {
            const QModelIndex current = m_tree->currentIndex();
            // parent.isValid() leaves removals at the top level alone. Example: while day 3 of DVR
            // X is current and X's days 0 to 6 are removed, the current node moves to X before the
            // rows go, so the view never has to choose a current index of its own.
            if (current.isValid() && current.parent() == parent && current.row() >= first && current.row() <= last
                && parent.isValid())
                m_tree->setCurrentIndex(parent);
        });
    // Any data change, such as a state or copying flag, may change which commands apply. It is
    // scheduled so it merges with the engine's signals.
    connect(m_treeModel, &QAbstractItemModel::dataChanged, this, [this] { scheduleCommandUpdate(); });

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_summary->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_summary->setMargin(12);
    m_summary->setTextFormat(Qt::RichText);
    m_summary->setAutoFillBackground(true);
    m_summary->setBackgroundRole(QPalette::Base);
    // The summary label is the right pane until setRightPane replaces it. m_right follows
    // whichever widget is there, and m_summary becomes null once the label is given up.
    m_right = m_summary;

    // The bottom model gets the second-tick interval for its recount of running transfers.
    m_bottomModel = new BottomListModel(m_engine, m_texts, m_options.secondTick, this);
    m_bottom = new BackgroundImageList(IconSet::bottomListBackground(), this);
    m_bottom->setObjectName(QStringLiteral("bottomList"));
    m_bottom->setModel(m_bottomModel);
    // The list is the parent because a view does not take ownership of its delegate.
    m_bottom->setItemDelegate(new BottomListDelegate(m_bottom));
    m_bottom->setSelectionMode(QAbstractItemView::SingleSelection);
    m_bottom->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The window filters the list's events to catch F5 for a refresh (see eventFilter).
    m_bottom->installEventFilter(this);
    // The last column does not stretch, so the widths set in applyBottomColumns are kept as given.
    m_bottom->header()->setStretchLastSection(false);
    // A model reset may bring different headers, so the widths are set again after each one.
    connect(m_bottomModel, &QAbstractItemModel::modelReset, this, &MainWindow::applyBottomColumns);
    applyBottomColumns();

    m_inner = new QSplitter(Qt::Horizontal, this);
    m_inner->setObjectName(QStringLiteral("innerSplitter"));
    m_inner->addWidget(m_tree);
    m_inner->addWidget(m_right);
    // The right pane takes any extra width as the window grows; the tree keeps its width.
    m_inner->setStretchFactor(1, 1);
    m_outer = new QSplitter(Qt::Vertical, this);
    m_outer->setObjectName(QStringLiteral("outerSplitter"));
    m_outer->addWidget(m_inner);
    m_outer->addWidget(m_bottom);
    // The top area takes any extra height; the bottom list keeps its height.
    m_outer->setStretchFactor(0, 1);
    setCentralWidget(m_outer);

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("bottomTabs"));
    // Tab 0 is the disk list and tab 1 the transfers; onTabClicked and its restore step depend on
    // this order.
    m_tabs->setShape(QTabBar::RoundedSouth);
    m_tabs->setDrawBase(false);
    m_tabs->addTab(IconSet::disk(), QString());
    m_tabs->addTab(IconSet::transfer(), QString());
    connect(m_tabs, &QTabBar::tabBarClicked, this, &MainWindow::onTabClicked);
    statusBar()->addWidget(m_tabs);
    statusBar()->setSizeGripEnabled(true);
    // Fills the summary once, before any node is current.
    showSummary({});
}

void MainWindow::applyBottomColumns()
{
    // The given widths, widened where this font needs more for the header's text.
    const QFontMetrics hm = m_bottom->header()->fontMetrics();
    for (int c = 0; c < m_bottomModel->columnCount(); ++c) {
        // Each column gets its model default width or the header text width plus a 16 px margin,
        // whichever is larger. A 90 px default under a header whose text needs 110 px becomes 126
        // px.
        const int header = hm.horizontalAdvance(m_bottomModel->headerData(c, Qt::Horizontal).toString()) + 16;
        m_bottom->setColumnWidth(c, std::max(m_bottomModel->defaultWidth(c), header));
    }
}

void MainWindow::setRightPane(QWidget *pane)
{
    const int index = m_inner->indexOf(m_right);
    // The sizes are saved and restored so that swapping the widget keeps the split between tree
    // and pane.
    const QList<int> sizes = m_inner->sizes();
    QWidget *old = m_inner->replaceWidget(index, pane);
    // replaceWidget returns the widget it took out, or null. deleteLater defers its deletion to
    // the event loop, so code still running in the old pane's handlers does not touch a deleted
    // widget.
    if (old)
        old->deleteLater();
    m_right = pane;
    // Once any pane has replaced it, the summary label is gone, and showSummary does nothing from
    // then on.
    m_summary = nullptr;
    m_inner->setSizes(sizes);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Only the first show sets the split; later shows keep whatever the operator dragged.
    if (m_splitDone)
        return;
    m_splitDone = true;
    applySplitSizes();
    // The bars settle their heights in the first turn of the event loop; the sizes are set again after it.
    QTimer::singleShot(0, this, [this] { applySplitSizes(); });
}

void MainWindow::applySplitSizes()
{
    // Sizes from the profile when it has them (they are read, never written).
    const int top = m_options.topHeight > 0 ? m_options.topHeight : DefaultTopHeight;
    const int tree = m_options.treeWidth > 0 ? m_options.treeWidth : DefaultTreeWidth;
    // The layout is activated first so the splitters' sizes are current. The second part gets what
    // is left after the first part and the handle, at least 1 px. An outer splitter 700 px tall
    // with a 5 px handle and a 300 px top gets {300, 395}.
    layout()->activate();
    const int outerRest = m_outer->height() - m_outer->handleWidth() - top;
    const int innerRest = m_inner->width() - m_inner->handleWidth() - tree;
    m_outer->setSizes({ top, std::max(outerRest, 1) });
    m_inner->setSizes({ tree, std::max(innerRest, 1) });
}

void MainWindow::retranslate()
{
    setWindowTitle(m_texts.text(lang::ids::MainTitle));
    m_tabs->setTabText(0, m_texts.text(TextBackupSystem));
    m_tabs->setTabText(1, m_texts.text(TextNetwork));
    for (int id : { ids::ToolLoginLogout, ids::ToolConfiguration, ids::ToolLogViewer, ids::ToolExit,
             ids::ToolStartBackup, ids::ToolStopBackup, ids::ToolCheckAll, ids::ToolUncheckAll, ids::ToolAbout }) {
        const auto [status, tip] = statusAndTip(m_texts, id);
        // The toolbar text is the tooltip, as in buildToolbar.
        m_actions[id]->setText(tip);
        m_actions[id]->setToolTip(tip);
        m_actions[id]->setStatusTip(status);
    }
    m_treeModel->retranslate();
    // The bottom model's headers depend on the language, so the views are told that every column
    // header changed and must be re-read.
    m_bottomModel->headerDataChanged(Qt::Horizontal, 0, m_bottomModel->columnCount() - 1);
}

void MainWindow::bringToFront()
{
    // showNormal runs first so a minimised window comes back at its normal size before it is
    // raised and activated.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void MainWindow::setLogin(LoginState state, bool manager)
{
    m_login = state;
    m_manager = manager;
    updateCommands();
}

void MainWindow::onTabClicked(int index)
{
    // The tabs switch the list only while an operator is logged in.
    if (m_login != LoginState::LoggedIn || index < 0) {
        QTimer::singleShot(0, this,
            [this] { m_tabs->setCurrentIndex(m_bottomModel->mode() == BottomListModel::Mode::Disks ? 0 : 1); });
        return;
    }
    // Tab 0 selects the disks, and any other index selects the transfers.
    m_bottomModel->setMode(index == 0 ? BottomListModel::Mode::Disks : BottomListModel::Mode::Transfers);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // F5 is caught on key release and consumed here, so the list never sees it. Key presses pass
    // through unchanged.
    if (watched == m_bottom && event->type() == QEvent::KeyRelease
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F5) {
        m_bottomModel->refresh();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::onSystemError(const engine::SystemError &error)
{
    QString text = error.text;
    // With a context the text reads "context:" and then the error on the next line.
    if (!error.context.isEmpty())
        text = error.context + QStringLiteral(":\n") + error.text;
    // One box at a time: errors that come while it is open are added to it, never stacked.
    if (m_errorBox) {
        // Appended after a blank line. The box uses plain text, so any markup in an error is shown
        // as written.
        m_errorBox->setText(m_errorBox->text() + QStringLiteral("\n\n") + text);
        return;
    }
    // The title comes from the string table; the box uses the information icon and a single Ok
    // button.
    m_errorBox = new QMessageBox(QMessageBox::Information, m_texts.text(20134), text, QMessageBox::Ok, this);
    m_errorBox->setTextFormat(Qt::PlainText);
    // Deleted on close. The QPointer m_errorBox then turns null, so the next error opens a new
    // box.
    m_errorBox->setAttribute(Qt::WA_DeleteOnClose);
    // open() is window-modal and returns at once, so no nested event loop waits here.
    m_errorBox->open();
}

void MainWindow::scheduleCommandUpdate()
{
    // While an update is already queued, further requests are dropped.
    if (m_commandUpdatePending)
        return;
    m_commandUpdatePending = true;
    QTimer::singleShot(0, this, [this] { updateCommands(); });
}

void MainWindow::updateCommands()
{
    // Cleared first, so a change made during this update schedules a new one.
    m_commandUpdatePending = false;
    const QModelIndex current = m_tree->currentIndex();
    std::optional<TreeNodeFacts> facts;
    if (current.isValid())
        facts = m_treeModel->factsOf(current);
    // With no current node the facts stay empty. mainCommandStates also receives the previous
    // states to build the new ones from.
    m_states = mainCommandStates(m_login, m_manager, facts, m_states);
    m_actions[ids::MenuLogViewer]->setEnabled(m_states.logViewer);
    m_actions[ids::ToolLogViewer]->setEnabled(m_states.logViewer);
    m_actions[ids::MenuConfiguration]->setEnabled(m_states.configurationMenu);
    // Configuration has separate states for the menu and the toolbar. Login/Logout, Exit and About
    // are not touched here.
    m_actions[ids::ToolConfiguration]->setEnabled(m_states.configurationToolbar);
    m_actions[ids::ToolStartBackup]->setEnabled(m_states.startBackup);
    m_actions[ids::ToolStopBackup]->setEnabled(m_states.stopBackup);
    m_actions[ids::ToolCheckAll]->setEnabled(m_states.checkAll);
    m_actions[ids::ToolUncheckAll]->setEnabled(m_states.uncheckAll);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // m_closing makes the whole shutdown run once, even if further close events come.
    if (!m_closing) {
        // Bit 1 of the login flags skips the confirmation.
        const bool autoExit = (m_options.loginFlags & 2) != 0;
        const bool working = m_login == LoginState::LoggedIn || m_login == LoginState::Locked;
        // The check is asked only while someone works or the program is locked. With no check set,
        // the window closes.
        if (!autoExit && working && m_exitCheck && !m_exitCheck()) {
            // Ignoring the event keeps the window open and the program running.
            event->ignore();
            return;
        }
        m_closing = true;
        m_second.stop();
        Q_EMIT closing(); // the operator is logged out and it is recorded
        // The engine shuts down only after closing has been emitted, so directly connected
        // listeners run while the engine still works.
        m_engine.shutdown();
    }
    event->accept();
}

} // namespace kestrel::gui
