#include "files/RecordingConverter.h"

#include <QThread>

namespace kestrel::files {

RecordingConverter::RecordingConverter(QObject *parent)
    : QObject(parent)
{
}

RecordingConverter::~RecordingConverter()
{
    m_running = false;
    if (m_thread) {
        m_thread->disconnect(this);
        m_thread->wait();
    }
}

bool RecordingConverter::start(
    const QString &source, const QString &target, const PlayerImageProvider &player, QString *error)
{
    if (isRunning()) {
        if (error)
            *error = QStringLiteral("a conversion is already running");
        return false;
    }
    if (m_thread) {
        m_thread->wait();
        m_thread.reset();
    }
    auto job = std::make_unique<RecordingConversion>();
    if (!job->prepare(source, target, player, error))
        return false;
    m_job = std::move(job);
    m_ok = false;
    m_error.clear();
    m_running = true;
    // The worker touches only the job, the flag and the two result members; the object itself is
    // used again on its own thread once the thread has finished.
    m_thread.reset(QThread::create([this] { m_ok = m_job->run(m_running, &m_error); }));
    connect(m_thread.get(), &QThread::finished, this, &RecordingConverter::onWorkerFinished, Qt::QueuedConnection);
    m_thread->start();
    return true;
}

void RecordingConverter::cancel()
{
    m_running = false;
    if (m_thread)
        m_thread->wait();
}

bool RecordingConverter::isRunning() const
{
    return m_thread && !m_thread->isFinished();
}

void RecordingConverter::onWorkerFinished()
{
    m_running = false;
    Q_EMIT finished(m_ok, m_job ? m_job->produced() : 0, m_error);
}

} // namespace kestrel::files
