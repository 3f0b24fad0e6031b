#pragma once

// A simulated DVR with a single finished recording of a given size, served from a thread of its
// own: what the copy benchmarks fetch.
#include "sim/SimulatedDvr.h"
#include "sim/Simulator.h"

#include <QHostAddress>
#include <QString>

#include <cstdio>
#include <memory>

namespace kestrel::bench {

class OneRecordingDvr
{
public:
    explicit OneRecordingDvr(qint64 mib)
    {
        sim::DvrConfig c;
        c.fileCount = 1;
        c.recordingNow = 0;
        c.minFileSize = c.maxFileSize = mib * 1024 * 1024;
        sim::SimulatorConfig cfg;
        cfg.dvrs = {c};
        m_simulator = std::make_unique<sim::Simulator>(cfg);
    }
    ~OneRecordingDvr()
    {
        if (m_started)
            m_simulator->invoke([this] { m_simulator->stop(); });
    }

    /// Starts serving on the loopback; false (with a message on stderr) when it cannot.
    bool start()
    {
        if (!m_simulator->startInThread(QHostAddress(QHostAddress::LocalHost), 0)) {
            std::fprintf(stderr, "simulator: %s\n", qPrintable(m_simulator->errorString()));
            return false;
        }
        m_started = true;
        m_simulator->invoke([this] {
            m_name = m_simulator->dvr(0).files().front().name;
            m_size = static_cast<quint64>(m_simulator->dvr(0).files().front().size);
        });
        return true;
    }

    sim::Simulator &simulator() { return *m_simulator; }
    quint16 port() const { return m_simulator->port(0); }
    const QString &name() const { return m_name; }
    quint64 size() const { return m_size; }

private:
    std::unique_ptr<sim::Simulator> m_simulator;
    bool m_started = false;
    QString m_name;
    quint64 m_size = 0;
};

} // namespace kestrel::bench
