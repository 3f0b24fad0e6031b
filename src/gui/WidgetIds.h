#pragma once

class QWidget;
class QAction;
class QMenu;

namespace kestrel::gui {

/// The numbers a language file uses to name dialogs, their controls and menu items. Every dialog
/// carries its dialog number and every translatable control its control number, so that the
/// section "Dialog(n)" of a language file applies to it; menu items carry their command number for
/// the section "MenuString". Widgets without a number are never changed by a language file.
void setDialogId(QWidget *dialog, int id);
/// The dialog number, or 0 when the widget has none.
int dialogId(const QWidget *dialog);

void setControlId(QWidget *control, int id);
/// The control number, or 0 when the widget has none.
int controlId(const QWidget *control);

void setMenuId(QAction *action, int id);
/// The menu command number, or 0 when the action has none.
int menuId(const QAction *action);

/// The resource number of a menu (the menu bar, or a pop-up menu shown on its own such as the
/// tree's context menu): the first number of its "MenuString" keys ("%d_%d", "%d_%d_%d").
void setMenuNumber(QWidget *menu, int number);
/// The menu's resource number, or 0 when it has none.
int menuNumber(const QWidget *menu);

/// The numbers of the main window, its menus and the About box.
namespace ids {
inline constexpr int MainMenu = 128; ///< the menu bar: "KestrelPRO2", "About"
inline constexpr int TreeMenu = 136; ///< the disk and DVR tree's context menu
inline constexpr int AboutDialog = 100; ///< the About box
inline constexpr int AboutVersion = 4001; ///< its text, followed by the version
inline constexpr int AboutCheckUpdate = 4003;
inline constexpr int AboutOk = 1;

// Commands of the menu bar and the toolbar.
inline constexpr int MenuConfiguration = 32784;
inline constexpr int MenuLogViewer = 32785;
inline constexpr int MenuLoginLogout = 32786;
inline constexpr int MenuExit = 32787;
inline constexpr int MenuAbout = 57664;
inline constexpr int ToolLoginLogout = 32803;
inline constexpr int ToolConfiguration = 32804;
inline constexpr int ToolExit = 32805;
inline constexpr int ToolLogViewer = 32806;
inline constexpr int ToolCheckAll = 32809;
inline constexpr int ToolAbout = 32812;
inline constexpr int ToolStartBackup = 32813;
inline constexpr int ToolStopBackup = 32814;
inline constexpr int ToolUncheckAll = 32815;

// Commands of the tree's context menu.
inline constexpr int TreeLogin = 32772;
inline constexpr int TreeLogout = 32773;
inline constexpr int TreeBackupEventLog = 32774;
inline constexpr int TreeMoveFirst = 32775;
inline constexpr int TreeMoveUp = 32776;
inline constexpr int TreeMoveDown = 32777;
inline constexpr int TreeMoveLast = 32778;
inline constexpr int TreeStopBackup = 32779;
inline constexpr int TreeStartBackup = 32780;
inline constexpr int TreeBackupSystemLog = 32781;
inline constexpr int TreeLogSearch = 32782;
inline constexpr int TreeRefreshFileList = 32783;
inline constexpr int TreeImportMarrowLog = 32822;
inline constexpr int TreeImportOldLog = 32823;

// The file list's context menu (menu 178).
inline constexpr int FileMenu = 178;
inline constexpr int FileInformation = 32816;
inline constexpr int FilePlay = 32817;
inline constexpr int FileConvert = 32818;
inline constexpr int FileDelete = 32826;
} // namespace ids

} // namespace kestrel::gui
