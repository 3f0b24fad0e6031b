#pragma once

#include <QFuture>
#include <QThreadPool>

#include <functional>
#include <thread>

namespace kestrel::core {

/// The engine's shared worker threads, sized to the machine rather than to the number of DVRs:
/// a thousand DVRs logging in at once queue their catalogue loads and database jobs here instead
/// of starting a thousand threads. Owned by the engine; destroying it waits for what runs.
///
/// - `catalogues`: loading file catalogues into memory (a DVR's at its login, a removed DVR's
///   on demand); reading and decrypting pages, so as many threads as cores (at least 2).
/// - `jobs`: the DVRs' store jobs (log pages into their log databases), age deletions, and the
///   preparation of a DVR's log database at its login (which may derive a key for a file made
///   elsewhere); as many threads as cores (at least 2).
///
/// The address resolutions have a pool of their own in the engine (their threads mostly wait on
/// name servers), and every running copy has its copy worker.
struct WorkPools
{
    WorkPools();
    ~WorkPools();
    WorkPools(const WorkPools &) = delete;
    WorkPools &operator=(const WorkPools &) = delete;

    static int catalogueThreads();
    static int jobThreads();

    QThreadPool catalogues;
    QThreadPool jobs;
};

/// One function run off the calling thread: on a shared pool when one is given, else on a thread
/// of its own (objects used without an engine, in tests and commands). The owner calls wait()
/// (also done on destruction) before anything the function uses goes away.
class BackgroundTask
{
public:
    BackgroundTask() = default;
    ~BackgroundTask() { wait(); }
    BackgroundTask(const BackgroundTask &) = delete;
    BackgroundTask &operator=(const BackgroundTask &) = delete;

    /// Starts `work`; the previous function must have ended (wait() first).
    void start(QThreadPool *pool, std::function<void()> work);
    /// Returns once the function has run. One still queued for a pool thread is run here and now
    /// (the owner has told it to stop, so it ends at once), rather than waiting for a free thread.
    void wait();

private:
    std::thread m_thread;
    QFuture<void> m_future;
};

} // namespace kestrel::core
