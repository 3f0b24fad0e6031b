#include "logs/LogExportJob.h"

#include "logs/LogQuery.h"

namespace kestrel::logs {

LogExportJob::LogExportJob(LogHtmlExport exporter, QueryFactory openQuery, QString path, QObject *parent)
    : QObject(parent)
    , m_exporter(std::move(exporter))
    , m_openQuery(std::move(openQuery))
    , m_path(std::move(path))
{
}

LogExportJob::~LogExportJob()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void LogExportJob::start()
{
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this] {
        // Runs on the worker. Reports go to this object's thread as queued calls; the destructor
        // joins this thread first, and calls still queued for a destroyed object are dropped.
        int last = -1;
        const auto post = [this](auto fn) { QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection); };
        LogExportResult result;
        std::unique_ptr<LogQuery> query = m_openQuery();
        if (query && query->isValid()) {
            result = m_exporter.write(*query, m_path, &m_stop, [&](int percent) {
                if (percent != last)
                    post([this, percent] { Q_EMIT progress(percent); });
                last = percent;
            });
        }
        query.reset();
        m_done = true;
        post([this, result] { Q_EMIT finished(result); });
    });
}

} // namespace kestrel::logs
