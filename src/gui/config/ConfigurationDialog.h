#pragma once

#include "directory/DvrDirectory.h"
#include "gui/config/ConnectionTest.h"
#include "gui/config/DiskSources.h"
#include "gui/config/ProgramOptions.h"
#include "logs/ProgramLog.h"
#include "users/OperatorAccounts.h"

#include <QDialog>

#include <functional>
#include <vector>

class QPushButton;
class QStackedWidget;
class QTreeWidget;

namespace kestrel::core {
class Clock;
}

namespace kestrel::gui::config {

class ConfigurationPage;

/// What the configuration dialog works with: the databases, the texts, the program log its
/// change entries go to on OK, the clock that stamps them, the address check of new DVRs and
/// the connection test of the DVRs the DVR page saves.
struct ConfigurationContext
{
    const store::DatabaseFiles &files;
    const lang::StringTable &texts;
    const kestrel::logs::ProgramLog &log;
    const core::Clock &clock;
    directory::DvrDirectory::AddressCheck addressCheck;
    ConnectionTestSetup connectionTest {};
    DiskSources disks {};
    /// Who opened the dialog: the user page's rules on one's own account, the option page's rights.
    users::Operator operatorNow {};
    /// The option page's link to the running program.
    OptionLinks options {};
    /// The settings the account changes use (password hashing); null: the program directory's.
    const core::Settings *settings = nullptr;
};

/// The configuration dialog: a page tree on the left, the selected page on the right, OK and
/// Cancel. Opening it makes the working copy of the DVR database a fresh copy; every page reads
/// and writes that copy and hands its change entries to the dialog. OK makes the copy live and
/// writes the entries to the program log, each with its own time (the operator is the one
/// logged in); Cancel, Esc or closing the window leave the DVR database and the program log
/// untouched. Window thread only.
class ConfigurationDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConfigurationDialog)

public:
    using PageFactory = std::function<ConfigurationPage *(ConfigurationDialog &dialog)>;

    explicit ConfigurationDialog(ConfigurationContext context, QWidget *parent = nullptr);
    ~ConfigurationDialog() override;

    /// Adds a page entry; the page is created when the entry is first selected.
    void addPage(const QString &text, PageFactory factory);
    /// The same with the entry's text from the string table (it follows a language change).
    void addPage(int textId, PageFactory factory);
    int pageCount() const { return static_cast<int>(m_pages.size()); }
    /// Shows page i: creates it the first time, refreshes it otherwise; the caption follows.
    void showPage(int i);
    /// Page i, or null while it has not been shown.
    ConfigurationPage *page(int i) const;
    int currentPage() const { return m_current; }

    /// The dialog's own title (the caption of its message boxes, whatever page is shown).
    QString title() const { return m_title; }
    const lang::StringTable &texts() const { return m_context.texts; }
    /// How the DVR page tests a DVR's connection (its endpoint rule is always set).
    const ConnectionTestSetup &connectionTest() const { return m_context.connectionTest; }
    /// Where the DISK page finds volumes and their changes.
    const DiskSources &diskSources() const { return m_context.disks; }
    const store::DatabaseFiles &files() const { return m_context.files; }
    /// The DVR directory on the working copy, with the dialog's pending change entries.
    directory::DvrDirectory &directory() { return m_directory; }
    const kestrel::logs::PendingLog &pending() const { return m_pending; }
    kestrel::logs::PendingLog &pendingLog() { return m_pending; }
    const ConfigurationContext &context() const { return m_context; }
    /// After the language changed: the dialog's texts and page entries follow, and every page
    /// but the one shown is dropped, to be made again in the new language when next selected.
    void relocalise();
    /// False when the working copy could not be made: the pages then show nothing.
    bool isReady() const { return m_ready; }

    void accept() override;
    void reject() override;

Q_SIGNALS:
    /// OK made the changes live (the engine should read the DVR directory again).
    void configurationApplied();

protected:
    void changeEvent(QEvent *event) override;

private:
    struct Page
    {
        QString text;
        PageFactory factory;
        ConfigurationPage *widget = nullptr;
        int textId = 0; ///< 0: a fixed text
    };

    ConfigurationContext m_context;
    kestrel::logs::PendingLog m_pending;
    directory::DvrDirectory m_directory;
    bool m_ready = false;
    QString m_title;
    QTreeWidget *m_tree;
    QStackedWidget *m_stack;
    QPushButton *m_ok;
    QPushButton *m_cancel;
    std::vector<Page> m_pages;
    int m_current = -1;
};

/// Identifiers of the configuration windows' dialogs, controls and menus.
namespace ids {
inline constexpr int ConfigurationDialog = 139;
inline constexpr int ConfigurationOk = 4002;
inline constexpr int ConfigurationCancel = 4001;
inline constexpr int DvrPage = 141;
inline constexpr int DvrPageSave = 4000;
inline constexpr int DvrPageCancel = 4001;
inline constexpr int DvrTreeMenu = 144;
inline constexpr int ConnectionTestDialog = 145;
inline constexpr int ConnectionTestCancel = 2;
inline constexpr int DateDialog = 147;
inline constexpr int DateOk = 1;
inline constexpr int DateCancel = 2;
inline constexpr int DiskPage = 148;
inline constexpr int DiskPageAddFolder = 4000;
inline constexpr int DiskTreeMenu = 149;
inline constexpr int UserPage = 150;
inline constexpr int UserPageSave = 4000;
inline constexpr int UserPageCancel = 4001;
inline constexpr int UserPageInformation = 4002;
inline constexpr int UserPageList = 4003;
inline constexpr int UserPageHeading = 4004;
inline constexpr int UserTreeMenu = 151;
inline constexpr int OptionPage = 152;
inline constexpr int OptionPageHeading = 4000;
inline constexpr int OptionPageList = 4001;
inline constexpr int OptionPageApply = 4002;
inline constexpr int OptionPageDefault = 4003;
} // namespace ids

} // namespace kestrel::gui::config
