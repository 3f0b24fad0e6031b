#pragma once

#include "backup/BackupFileEntry.h"
#include "gui/logs/EventRecording.h"
#include "gui/logs/PlaybackStart.h"
#include "gui/logs/LogSaveRun.h"
#include "logs/LogExportJob.h"
#include "logs/LogFilter.h"

#include <QDialog>
#include <QPointer>

#include <array>
#include <map>
#include <memory>
#include <set>

class QDateEdit;
class QLabel;
class QMenu;
class QMessageBox;
class QPushButton;
class QTabWidget;

namespace kestrel::engine {
class Engine;
struct TransferSnapshot;
} // namespace kestrel::engine
namespace kestrel::lang {
class StringTable;
}
namespace kestrel::store {
class DatabaseFiles;
}

namespace kestrel::gui::logs {

class CheckList;
class LogSearchPage;

/// The Log Search dialog (200) of one DVR: its downloaded system log and event log
/// (<MAC6>.MDB) on two tab pages, each a coloured virtual list loaded on a worker thread with the
/// dialog's inputs disabled meanwhile; a date range, the "Level :" and "Type :" check lists (one
/// filter word per page), Search, Reset, "Log Count :  n", and Save as an HTML page.
///
/// From an event the page finds the recording that covers it: a backed-up copy of the DVR's
/// catalogue first, else a file of the DVR's file list. "&Play" hands an existing, finished copy
/// to the player (playRequested); "Backup File" on the list's context menu marks the DVR file and
/// starts the session's backup through the engine. Everything about the session comes from the
/// engine's façade as value snapshots and change signals.
class LogSearchDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogSearchDialog)

public:
    enum Tab { SystemTab = 0, EventTab = 1 };

    /// For the DVR `key` of the engine; `operatorId`/`operatorName`: who is logged in (the
    /// export's operator line). Opening starts the system page's first load.
    LogSearchDialog(engine::Engine &engine, int key, const store::DatabaseFiles &files, const lang::StringTable &texts,
        QString operatorId, QString operatorName, QWidget *parent = nullptr);
    ~LogSearchDialog() override;

    /// "&Search": the current page again with its filter word and the two dates as they stand.
    void search();
    /// "&Reset": every mark set on both pages, and the current page listed whole again.
    void reset();
    /// Chooses a tab (the event page loads the first time it is shown).
    void showTab(int tab);
    /// "&Save" to a chosen file (the button asks for it first); false while nothing is listed or
    /// an export runs.
    bool saveTo(const QString &path);
    /// "&Play": the copy in the path box, from the event's minute and second.
    void play();
    /// "Backup File" for an event row: marks the DVR file that covers it and starts the backup.
    /// False (nothing done) when the row has no DVR file or the DVR is not logged in.
    bool backupFile(int row);
    /// The event list's context menu for a row (null when it has none); the caller owns it.
    QMenu *contextMenuFor(int row);

    // For tests, the screenshots and the language files.
    QTabWidget *tabs() const { return m_tabs; }
    LogSearchPage *page(int tab) const { return m_pages[static_cast<std::size_t>(tab)]; }
    LogSearchPage *currentPage() const;
    CheckList *levelList() const { return m_levels; }
    CheckList *typeList() const { return m_types; }
    QDateEdit *fromPicker() const { return m_from; }
    QDateEdit *toPicker() const { return m_to; }
    QLabel *countLabel() const { return m_count; }
    QPushButton *searchButton() const { return m_search; }
    QPushButton *resetButton() const { return m_reset; }
    QPushButton *saveButton() const { return m_save; }
    quint32 filterWord(int tab) const { return m_words[static_cast<std::size_t>(tab)]; }
    /// The message box of the last failure (null when none is shown).
    QMessageBox *errorBox() const { return m_errorBox; }
    const QString &mac6() const { return m_mac6; }
    /// What the event page found for the selected row.
    const EventRecording &selectedRecording() const { return m_selected; }

Q_SIGNALS:
    /// "&Play" with an existing, finished copy (see PlaybackStart for what it carries).
    void playRequested(const kestrel::gui::logs::PlaybackStart &start);
    void exportFinished(const kestrel::logs::LogExportResult &result);
    /// A page finished loading (for tests and the screenshots).
    void pageLoaded(int tab, bool ok);

private:
    void load(int tab);
    void onLoaded(int tab, bool ok);
    void showFailure();
    void updateInputs();
    void updateCount();
    void fillLists(int tab);
    void onMarksChanged();
    void onSave();
    void updateSelection();
    void askCatalogue(const QDate &day) const;
    void onTransfers(const QVector<engine::TransferSnapshot> &transfers);
    EventRecording recordingOf(const store::DvrLogRow &event) const;

    engine::Engine &m_engine;
    const int m_key;
    const store::DatabaseFiles &m_files;
    const lang::StringTable &m_texts;
    QString m_operatorId, m_operatorName;
    QString m_mac6;
    QString m_dvrName;

    QDateEdit *m_from;
    QDateEdit *m_to;
    CheckList *m_levels;
    CheckList *m_types;
    QPushButton *m_search;
    QPushButton *m_reset;
    QPushButton *m_save;
    QPushButton *m_close;
    QLabel *m_count;
    QTabWidget *m_tabs;
    std::array<LogSearchPage *, 2> m_pages {};
    std::array<quint32, 2> m_words;
    bool m_eventShown = false;
    QPointer<QMessageBox> m_errorBox;

    // What the event page knows of the session's recordings (engine snapshots).
    mutable std::set<QDate> m_askedDays;
    std::map<QDate, QVector<backup::BackupFileEntry>> m_copies;
    QVector<backup::BackupFileEntry> m_dvrFiles;
    QStringList m_writing; ///< local paths of the DVR's running copies
    EventRecording m_selected;

    LogSaveRun *m_saveRun;
};

} // namespace kestrel::gui::logs
