#pragma once

#include "gui/main/BottomListModel.h"
#include "gui/main/CommandRules.h"
#include "gui/main/DvrTreeModel.h"
#include "gui/main/LoginState.h"

#include <QHash>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

class QAction;
class QLabel;
class QMenu;

class QSplitter;
class QTabBar;
class QTreeView;

namespace kestrel::gui {

class BackgroundImageList;
class UpdateChecker;

/// The program's main window: menu, toolbar, the disk and DVR tree beside the file list, the
/// bottom list of disks or running copies, and the bottom bar with its two tabs. It talks only to
/// the engine's façade; who is logged in is told to it from outside (`setLogin`). Lives on the main
/// thread.
class MainWindow final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    struct Options
    {
        QString versionText; ///< for the About box
        std::uint8_t loginFlags = 0; ///< AUTOLOGON; bit 1 (2): exit without the confirmation
        std::chrono::milliseconds secondTick = std::chrono::seconds(1); ///< the transfer list's recount
        std::chrono::milliseconds trimTick = std::chrono::seconds(10); ///< memory given back to the system
        DvrTreeModel::RecordReader records; ///< the DVR records the tooltips read
        int treeWidth = 0; ///< VSPLIT of the profile (0: 200 pixels)
        int topHeight = 0; ///< HSPLIT of the profile (0: 300 pixels)
    };

    MainWindow(engine::Engine &engine, const lang::StringTable &texts, Options options, QWidget *parent = nullptr);
    ~MainWindow() override;

    /// Who works now. The commands are enabled again at once.
    void setLogin(LoginState state, bool manager);
    LoginState loginState() const { return m_login; }
    /// Asked when the window closes while an operator is logged in or the program is locked; false
    /// keeps the program running. Unset: the window closes.
    void setExitCheck(std::function<bool()> check) { m_exitCheck = std::move(check); }
    /// The update checks; the About box's "Check for update" follows its rules. Unset: no button.
    void setUpdateChecker(UpdateChecker *checker) { m_updateChecker = checker; }
    /// Replaces the right pane (the file list; a summary until one is set) and gives the old one up.
    void setRightPane(QWidget *pane);

    /// Brings the window to the front (a second start of the program asks for it).
    void bringToFront();
    /// Texts again in the current language (after a language change): title, tree roots, tabs, columns.
    void retranslate();

    // What tests and the localiser reach.
    QAction *action(int menuId) const { return m_actions.value(menuId); }
    QTreeView *treeView() const { return m_tree; }
    DvrTreeModel *treeModel() const { return m_treeModel; }
    BottomListModel *bottomModel() const { return m_bottomModel; }
    QTabBar *tabBar() const { return m_tabs; }
    QSplitter *outerSplitter() const { return m_outer; }
    QSplitter *innerSplitter() const { return m_inner; }
    MainCommandStates commandStates() const { return m_states; }
    /// The tree's context menu for a node, enabled as the node allows (null: no menu there). The
    /// caller owns it.
    QMenu *treeMenuFor(const QModelIndex &index);
    /// Carries out a tree command on a node, as the context menu does.
    void runTreeCommand(TreeCommand command, const QModelIndex &index);
    /// The message box of the last system error (null when none is shown).
    QMessageBox *errorBox() const { return m_errorBox; }

Q_SIGNALS:
    /// The operator selected a tree node (the file list shows what it stands for).
    void selectionChanged(const kestrel::gui::TreeSelection &selection);
    /// Login/Logout on the menu or toolbar.
    void loginLogoutRequested();
    void logViewerRequested();
    void configurationRequested();
    /// The "Log Search" and "Import Log Database" commands of the tree (for the log dialogs).
    void logSearchRequested(const kestrel::gui::TreeSelection &selection);
    void logImportRequested(const kestrel::gui::TreeSelection &selection, int command);
    /// Every second: the file list's tick.
    void secondTick();
    /// The window is closing for good (after the exit check): the operator is logged out.
    void closing();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *makeAction(int menuId, const QString &text);
    void buildMenu();
    void buildToolbar();
    void buildPanes();
    void onTreeCurrentChanged(const QModelIndex &current);
    void onTabClicked(int index);
    void onSystemError(const engine::SystemError &error);
    void updateCommands();
    void scheduleCommandUpdate();
    void treeContextMenu(const QPoint &pos);
    void backupOnSelection(bool start);
    void marksOnSelection(bool checked);
    void showSummary(const TreeSelection &selection);
    void applyBottomColumns();
    void applySplitSizes();

    engine::Engine &m_engine;
    const lang::StringTable &m_texts;
    Options m_options;
    LoginState m_login = LoginState::NotYet;
    bool m_manager = false;
    MainCommandStates m_states;
    std::function<bool()> m_exitCheck;
    UpdateChecker *m_updateChecker = nullptr;
    QHash<int, QAction *> m_actions;
    QTreeView *m_tree = nullptr;
    DvrTreeModel *m_treeModel = nullptr;
    BottomListModel *m_bottomModel = nullptr;
    BackgroundImageList *m_bottom = nullptr;
    QSplitter *m_outer = nullptr;
    QSplitter *m_inner = nullptr;
    QWidget *m_right = nullptr;
    QLabel *m_summary = nullptr;
    QTabBar *m_tabs = nullptr;
    QPointer<QMessageBox> m_errorBox;
    QTimer m_second;
    QTimer m_trim;
    bool m_commandUpdatePending = false;
    bool m_splitDone = false;
    bool m_closing = false;
};

} // namespace kestrel::gui
