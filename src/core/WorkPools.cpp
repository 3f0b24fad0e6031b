/*
 * Sets up two named thread pools of at least two threads each, and runs background work either on
 * a given pool or on a thread of its own.
 */
#include "core/WorkPools.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace kestrel::core {

WorkPools::WorkPools()
{
    catalogues.setObjectName(QStringLiteral("catalogues"));
    catalogues.setMaxThreadCount(catalogueThreads());
    jobs.setObjectName(QStringLiteral("jobs"));
    jobs.setMaxThreadCount(jobThreads());
}

WorkPools::~WorkPools()
{
    // Blocks until queued and running work in both pools has finished.
    catalogues.waitForDone();
    jobs.waitForDone();
}

int WorkPools::catalogueThreads()
{
    return std::max(2, QThread::idealThreadCount());
}

int WorkPools::jobThreads()
{
    return std::max(2, QThread::idealThreadCount());
}

void BackgroundTask::start(QThreadPool *pool, std::function<void()> work)
{
    // Waiting first keeps a new task from overlapping the one it replaces. It also joins an
    // earlier thread, since assigning to a joinable std::thread terminates the program.
    wait();
    if (pool)
        m_future = QtConcurrent::run(pool, std::move(work));
    else
        m_thread = std::thread(std::move(work));
}

void BackgroundTask::wait()
{
    if (m_thread.joinable())
        m_thread.join();
    // A task not started yet is taken from the pool and run on this thread.
    m_future.waitForFinished();
}

} // namespace kestrel::core
