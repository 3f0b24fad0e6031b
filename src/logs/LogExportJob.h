#pragma once

#include "logs/LogHtmlExport.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace kestrel::logs {

class LogQuery;

/// One HTML export on a worker thread of its own, with progress and abort.
///
/// The worker opens its own query through `openQuery` (connections belong to the thread that
/// opened them), normally the listed filter with the listed result's snapshot, so the file holds
/// exactly the rows the dialog shows. progress() and finished() are delivered on the thread that
/// owns this object. Destroying the job aborts it and waits for the worker; the file is then a
/// whole page with the rows written so far.
class LogExportJob final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogExportJob)

public:
    using QueryFactory = std::function<std::unique_ptr<LogQuery>()>;

    LogExportJob(LogHtmlExport exporter, QueryFactory openQuery, QString path, QObject *parent = nullptr);
    ~LogExportJob() override;

    void start();
    /// Stops after the row being written; finished() still comes, with `aborted` set.
    void abort() { m_stop = true; }
    bool isRunning() const { return m_thread.joinable() && !m_done; }

Q_SIGNALS:
    void progress(int percent);
    void finished(const kestrel::logs::LogExportResult &result);

private:
    LogHtmlExport m_exporter;
    QueryFactory m_openQuery;
    QString m_path;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_done { false };
    std::thread m_thread;
};

} // namespace kestrel::logs
