#pragma once

#include "gui/logs/LogSaveRun.h"
#include "logs/LogExportJob.h"
#include "logs/LogFilter.h"

#include <QDialog>

#include <memory>

class QDateEdit;
class QLabel;
class QPushButton;
class QTableView;

namespace kestrel::lang {
class StringTable;
}
namespace kestrel::store {
class DatabaseFiles;
}

namespace kestrel::gui::logs {

class CheckList;
class ProgramLogModel;

/// The Log Viewer (dialog 182): the program log with a date range, the severity ("Type:") and
/// kind ("Log:") check lists, Search and Reset, "Log Count : n", a virtual list coloured by
/// level with each row's details as its tooltip and on a click, and Save as an HTML page.
///
/// Statements run on the user-interface thread: a search of half a million rows takes tens of
/// milliseconds (docs/log-viewing.md). The export runs on a worker with the "Log Save" progress
/// dialog and Abort. Standalone: the main window opens it with what it needs.
class LogViewerDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogViewerDialog)

public:
    /// `operatorId`/`operatorName`: who is logged in (the export's operator line).
    LogViewerDialog(const store::DatabaseFiles &files, const lang::StringTable &texts, QString operatorId,
        QString operatorName, QWidget *parent = nullptr);
    ~LogViewerDialog() override;

    /// Opening and "Reset": every row, the pickers set to the first and last row's dates.
    void reset();
    /// "Search": reversed dates swapped, empty lists marked whole, then the filtered rows.
    void search();
    /// "Save" to a chosen file (the button asks for it first); false while nothing is listed.
    bool saveTo(const QString &path);

    // For tests and the main window's language files.
    CheckList *typeList() const { return m_types; }
    CheckList *kindList() const { return m_kinds; }
    QDateEdit *fromPicker() const { return m_from; }
    QDateEdit *toPicker() const { return m_to; }
    QLabel *countLabel() const { return m_count; }
    QTableView *list() const { return m_list; }
    ProgramLogModel *model() const { return m_model; }
    kestrel::logs::LogExportJob *exportJob() const { return m_saveRun->job(); }

Q_SIGNALS:
    void exportFinished(const kestrel::logs::LogExportResult &result);

private:
    void showResult(std::unique_ptr<kestrel::logs::LogQuery> query);
    kestrel::logs::ProgramLogFilter filter() const;
    void onSave();

    const store::DatabaseFiles &m_files;
    const lang::StringTable &m_texts;
    QString m_operatorId, m_operatorName;
    CheckList *m_types;
    CheckList *m_kinds;
    QDateEdit *m_from;
    QDateEdit *m_to;
    QPushButton *m_search;
    QPushButton *m_reset;
    QPushButton *m_save;
    QLabel *m_count;
    QTableView *m_list;
    ProgramLogModel *m_model;
    std::optional<kestrel::logs::ProgramLogFilter> m_filter; ///< of the listed result
    LogSaveRun *m_saveRun;
};

} // namespace kestrel::gui::logs
