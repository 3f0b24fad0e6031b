/*
 * Runs one log export job at a time under a progress dialog: start wires the dialog's Abort to the
 * job's abort and the job's progress to the dialog's value, disables the owner and starts the job;
 * the job's finished signal removes the dialog, releases the job, re-enables the owner and
 * re-emits the result.
 */
#include "gui/logs/LogSaveRun.h"

#include "gui/WidgetIds.h"

#include <QProgressDialog>
#include <QWidget>

namespace kestrel::gui::logs {

namespace {
constexpr int ProgressDialogNumber = 185;
}

LogSaveRun::LogSaveRun(QWidget *owner)
    : QObject(owner)
    , m_owner(owner)
{
}

LogSaveRun::~LogSaveRun() = default;

bool LogSaveRun::start(std::unique_ptr<kestrel::logs::LogExportJob> job)
{
    if (m_job || !job)
        return false;
    m_job = std::move(job);
    m_progress = new QProgressDialog(tr("Saving the log..."), tr("Abort"), 0, 100, m_owner);
    m_progress->setWindowTitle(tr("Log Save"));
    setDialogId(m_progress, ProgressDialogNumber);
    // With both off, the dialog neither closes nor resets at the maximum; only the finished
    // handler removes it.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setMinimumDuration(0);
    connect(m_progress, &QProgressDialog::canceled, m_job.get(), &kestrel::logs::LogExportJob::abort);
    connect(m_job.get(), &kestrel::logs::LogExportJob::progress, m_progress, &QProgressDialog::setValue);
    connect(m_job.get(), &kestrel::logs::LogExportJob::finished, this, [this](const kestrel::logs::LogExportResult &r) {
        m_progress->deleteLater();
        m_progress = nullptr;
        m_job.reset();
        m_owner->setEnabled(true);
        Q_EMIT finished(r);
    });
    m_owner->setEnabled(false);
    // Enabled again after the owner is disabled, so that Abort stays usable.
    m_progress->setEnabled(true);
    m_progress->show();
    m_job->start();
    return true;
}

} // namespace kestrel::gui::logs
