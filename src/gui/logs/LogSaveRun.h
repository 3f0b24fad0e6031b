#pragma once

#include "logs/LogExportJob.h"

#include <QObject>

#include <memory>

class QProgressDialog;
class QWidget;

namespace kestrel::gui::logs {

/// One "Log Save" of a log dialog: the export job on its worker thread, with the "Log Save"
/// progress dialog (185) and its Abort over the owner, which stays disabled until the job ends.
/// Lives on the main thread.
class LogSaveRun final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogSaveRun)

public:
    explicit LogSaveRun(QWidget *owner);
    ~LogSaveRun() override;

    /// Starts `job`. False (and the job dropped) while another save runs.
    bool start(std::unique_ptr<kestrel::logs::LogExportJob> job);
    bool isRunning() const { return m_job != nullptr; }
    /// The running job, or null.
    kestrel::logs::LogExportJob *job() const { return m_job.get(); }

Q_SIGNALS:
    void finished(const kestrel::logs::LogExportResult &result);

private:
    QWidget *m_owner;
    std::unique_ptr<kestrel::logs::LogExportJob> m_job;
    QProgressDialog *m_progress = nullptr;
};

} // namespace kestrel::gui::logs
