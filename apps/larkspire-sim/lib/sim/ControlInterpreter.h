#pragma once

#include <QString>

namespace kestrel::sim {

class Simulator;

/// The line commands that drive a running simulator (from stdin or the control port). Each
/// command gives one answer line starting with "ok" or "error". `help` lists them. Runs on the
/// simulator's thread.
class ControlInterpreter
{
public:
    explicit ControlInterpreter(Simulator &simulator) : m_sim(simulator) {}

    /// Executes one command line; `quit` sets quitRequested().
    QString execute(const QString &line);
    bool quitRequested() const { return m_quit; }

    static QString help();

private:
    Simulator &m_sim;
    bool m_quit = false;
};

} // namespace kestrel::sim
