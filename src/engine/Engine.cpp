/*
 * Builds the backup engine, moves it to a dedicated thread and acts as its front: each command is
 * wrapped in a lambda and queued to that thread under a fresh ticket, and each engine signal is
 * queued back, updating cached snapshots before being re-emitted. The thread starts in the
 * constructor, start and shutdown only queue calls, and stop is the one call that blocks, deleting
 * the engine on its own thread before joining it.
 */
#include "engine/Engine.h"

#include "engine/BackupEngine.h"
#include "logs/ProgramLogRelay.h"

namespace kestrel::engine {

Engine::Engine(EngineServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Registered so these types can travel as arguments of queued signals between the two threads.
    qRegisterMetaType<DvrSnapshot>();
    qRegisterMetaType<FileChange>();
    qRegisterMetaType<TransferSnapshot>();
    qRegisterMetaType<DiskSnapshot>();
    qRegisterMetaType<CatalogueDay>();
    qRegisterMetaType<CommandResult>();
    qRegisterMetaType<SystemError>();
    qRegisterMetaType<MarkScope>();
    qRegisterMetaType<store::ProgramLogRow>();
    m_thread.setObjectName(QStringLiteral("engine"));
    // Made here, then handed to the engine thread with its timers before that thread runs.
    m_engine = new BackupEngine(m_services);
    m_engine->moveToThread(&m_thread);
    connectEngine();
    if (m_services.logRelay) {
        // Runs on whichever thread wrote the row: only post it on.
        m_services.logRelay->setReceiver([this](const store::ProgramLogRow &row) {
            // Queued so programLogWritten is always emitted on this object's thread.
            QMetaObject::invokeMethod(this, [this, row] { Q_EMIT programLogWritten(row); }, Qt::QueuedConnection);
        });
    }
    m_thread.start();
}

Engine::~Engine()
{
    stop();
}

void Engine::stop()
{
    if (!m_engine)
        return;
    // Cleared first so no writer thread posts rows to this object once it is stopping.
    if (m_services.logRelay)
        m_services.logRelay->setReceiver({});
    // The one wait of this object: sessions end on their own thread (copies recorded as
    // resumable), then the thread ends.
    BackupEngine *engine = std::exchange(m_engine, nullptr);
    // A blocking queued call deadlocks when made from the receiver's own thread, so stop must come
    // from a thread other than the engine's.
    QMetaObject::invokeMethod(
        engine,
        [engine] {
            engine->stop();
            delete engine;
        },
        Qt::BlockingQueuedConnection);
    // Quit only after the engine is deleted; wait then joins the thread.
    m_thread.quit();
    m_thread.wait();
}

void Engine::connectEngine()
{
    BackupEngine *e = m_engine;
    // The engine's signals come from its thread: queued to this one, in the order they were made.
    connect(e, &BackupEngine::started, this, &Engine::started);
    connect(e, &BackupEngine::stopped, this, &Engine::stopped);
    connect(e, &BackupEngine::dvrChanged, this, [this](const DvrSnapshot &d) {
        // The cache is updated before the signal, so a slot that calls dvr() sees the new
        // snapshot.
        m_dvrs.insert(d.key, d);
        Q_EMIT dvrChanged(d);
    });
    connect(e, &BackupEngine::dvrRemoved, this, [this](int key) {
        m_dvrs.remove(key);
        m_files.remove(key);
        Q_EMIT dvrRemoved(key);
    });
    connect(e, &BackupEngine::fileListChanged, this, [this](int key, const QVector<backup::BackupFileEntry> &files) {
        m_files.insert(key, files);
        Q_EMIT fileListChanged(key, files);
    });
    connect(e, &BackupEngine::filesChanged, this, [this](int key, const QVector<FileChange> &changes) {
        // Changes patch the cached list by row; a row outside it is dropped, so with four cached
        // rows a change for row 4 is ignored, and a DVR with no cached list only forwards the
        // signal.
        auto it = m_files.find(key);
        if (it != m_files.end()) {
            for (const FileChange &c : changes) {
                if (c.row >= 0 && c.row < it->size())
                    (*it)[c.row] = c.entry;
            }
        }
        Q_EMIT filesChanged(key, changes);
    });
    connect(e, &BackupEngine::catalogueChanged, this, &Engine::catalogueChanged);
    connect(e, &BackupEngine::transfersChanged, this, [this](const QVector<TransferSnapshot> &t) {
        m_transfers = t;
        Q_EMIT transfersChanged(t);
    });
    connect(e, &BackupEngine::disksChanged, this, [this](const QVector<DiskSnapshot> &d) {
        m_disks = d;
        Q_EMIT disksChanged(d);
    });
    connect(e, &BackupEngine::operatorMessage, this, &Engine::operatorMessage);
    connect(e, &BackupEngine::systemError, this, &Engine::systemError);
    connect(e, &BackupEngine::commandFinished, this, &Engine::commandFinished);
    connect(e, &BackupEngine::catalogueDaysListed, this, &Engine::catalogueDaysListed);
    connect(e, &BackupEngine::catalogueFilesListed, this, &Engine::catalogueFilesListed);
    connect(e, &BackupEngine::removedDvrsListed, this, &Engine::removedDvrsListed);
}

void Engine::start()
{
    // Queued, not waited for; after stop it does nothing.
    if (m_engine)
        QMetaObject::invokeMethod(m_engine, &BackupEngine::start, Qt::QueuedConnection);
}

void Engine::shutdown()
{
    // Like start, only queued: unlike stop it neither waits nor ends the thread.
    if (m_engine)
        QMetaObject::invokeMethod(m_engine, &BackupEngine::stop, Qt::QueuedConnection);
}

QVector<DvrSnapshot> Engine::dvrs() const
{
    // In ascending key order, as the map holds them.
    return QVector<DvrSnapshot>(m_dvrs.begin(), m_dvrs.end());
}

std::optional<DvrSnapshot> Engine::dvr(int key) const
{
    const auto it = m_dvrs.find(key);
    return it == m_dvrs.end() ? std::nullopt : std::optional<DvrSnapshot>(*it);
}

QVector<backup::BackupFileEntry> Engine::files(int key) const
{
    return m_files.value(key);
}

quint64 Engine::post(std::function<void(BackupEngine &, quint64)> call)
{
    // Tickets start at 1 and grow even after stop, so each is unique, but a dropped command never
    // gets commandFinished.
    const quint64 ticket = ++m_lastTicket;
    BackupEngine *engine = m_engine;
    if (!engine)
        return ticket; // stopped: nothing runs any more
    QMetaObject::invokeMethod(
        engine, [engine, ticket, call = std::move(call)] { call(*engine, ticket); }, Qt::QueuedConnection);
    return ticket;
}

quint64 Engine::login(int key)
{
    // Each wrapper copies its arguments into the lambda, since it runs later on another thread.
    return post([key](BackupEngine &e, quint64 t) { e.login(t, key); });
}

quint64 Engine::logout(int key)
{
    return post([key](BackupEngine &e, quint64 t) { e.logout(t, key); });
}

quint64 Engine::refreshFileList(int key)
{
    return post([key](BackupEngine &e, quint64 t) { e.refreshFileList(t, key); });
}

quint64 Engine::startBackup(int key)
{
    return post([key](BackupEngine &e, quint64 t) { e.startBackup(t, key); });
}

quint64 Engine::stopBackup(int key)
{
    return post([key](BackupEngine &e, quint64 t) { e.stopBackup(t, key); });
}

quint64 Engine::setMarks(int key, const MarkScope &scope, bool checked)
{
    return post([key, scope, checked](BackupEngine &e, quint64 t) { e.setMarks(t, key, scope, checked); });
}

quint64 Engine::backupLog(int key, dvr::LogKind kind)
{
    return post([key, kind](BackupEngine &e, quint64 t) { e.backupLog(t, key, kind); });
}

quint64 Engine::deleteCopies(int key, const QString &mac6, const QStringList &localPaths)
{
    return post([key, mac6, localPaths](BackupEngine &e, quint64 t) { e.deleteCopies(t, key, mac6, localPaths); });
}

quint64 Engine::moveDvr(int key, OrderMove move)
{
    return post([key, move](BackupEngine &e, quint64 t) { e.moveDvr(t, key, move); });
}

quint64 Engine::moveGroup(const QString &group, OrderMove move)
{
    return post([group, move](BackupEngine &e, quint64 t) { e.moveGroup(t, group, move); });
}

quint64 Engine::closeMessage(int key)
{
    return post([key](BackupEngine &e, quint64 t) { e.closeMessage(t, key); });
}

quint64 Engine::refreshDisks()
{
    return post([](BackupEngine &e, quint64 t) { e.refreshDisks(t); });
}

quint64 Engine::reloadDirectory()
{
    return post([](BackupEngine &e, quint64 t) {
        // reloadDirectory takes no ticket, so the result is emitted here, with the DVR count as
        // its number.
        e.reloadDirectory();
        Q_EMIT e.commandFinished({t, true, {}, e.dvrCount()});
    });
}

quint64 Engine::listCatalogueDays(int key, const QString &mac6)
{
    return post([key, mac6](BackupEngine &e, quint64 t) { e.listCatalogueDays(t, key, mac6); });
}

quint64 Engine::listCatalogueFiles(int key, const QString &mac6, QDate day)
{
    return post([key, mac6, day](BackupEngine &e, quint64 t) { e.listCatalogueFiles(t, key, mac6, day); });
}

quint64 Engine::listRemovedDvrs()
{
    return post([](BackupEngine &e, quint64 t) { e.listRemovedDvrs(t); });
}

} // namespace kestrel::engine
