#pragma once

#include "sim/SimulatorConfig.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QThread;

namespace kestrel::sim {

class RequestLog;
class SimulatedDvr;

/// Plays any number of Larkspire DVRs, each on its own TCP port or, for a fleet, each on its own
/// address (`SimulatorConfig::addresses`), all on one event loop. Lives on the event loop of the
/// thread that created it (the test's main thread); `startInThread` moves the whole simulator to
/// a thread of its own for benchmarks, after which it must be touched only through `invoke`.
class Simulator final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Simulator)

public:
    explicit Simulator(SimulatorConfig config, QObject *parent = nullptr);
    ~Simulator() override;

    /// Opens the DVRs' listening sockets: DVR i on `basePort + i`, or on free ports when `basePort`
    /// is 0; with addresses in the configuration, DVR i on the i-th of them at `basePort`. Returns false (and listens on nothing) if any port cannot be opened; see errorString().
    bool start(const QHostAddress &address, quint16 basePort);
    /// start() with the configuration's address and base port.
    bool start();
    /// Moves the simulator to its own thread and starts it there; blocks until it listens.
    bool startInThread(const QHostAddress &address, quint16 basePort);
    /// Closes every listening socket and connection.
    void stop();

    /// Runs `fn` on the simulator's thread and waits for it (directly when already there).
    void invoke(const std::function<void()> &fn);

    int dvrCount() const { return int(m_dvrs.size()); }
    quint16 port(int index) const;
    /// The address DVR `index` listens on (after start()).
    QHostAddress address(int index) const;
    SimulatedDvr &dvr(int index) { return *m_dvrs.at(size_t(index)); }
    const SimulatedDvr &dvr(int index) const { return *m_dvrs.at(size_t(index)); }
    /// Requests received by all DVRs (when enabled in the configuration or by setRequestLogPath).
    RequestLog &requestLog() { return *m_requestLog; }
    QString errorString() const { return m_error; }

private:
    SimulatorConfig m_config;
    std::unique_ptr<RequestLog> m_requestLog;
    std::vector<std::unique_ptr<SimulatedDvr>> m_dvrs;
    std::unique_ptr<QThread> m_thread;
    std::vector<QHostAddress> m_addresses;
    QString m_error;
};

} // namespace kestrel::sim
