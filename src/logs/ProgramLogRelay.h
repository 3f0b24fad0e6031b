#pragma once

#include "logs/ProgramLog.h"

#include <mutex>

namespace kestrel::logs {

/// Passes each program-log row to one receiver that may come and go while rows are written from
/// any thread (the engine's façade registers itself once it exists). The receiver runs on the
/// writing thread, under the relay's lock: it must only post the row on.
class ProgramLogRelay
{
public:
    void setReceiver(ProgramLog::Observer receiver)
    {
        std::lock_guard lock(m_mutex);
        m_receiver = std::move(receiver);
    }
    void operator()(const store::ProgramLogRow &row) const
    {
        std::lock_guard lock(m_mutex);
        if (m_receiver)
            m_receiver(row);
    }

private:
    mutable std::mutex m_mutex;
    ProgramLog::Observer m_receiver;
};

} // namespace kestrel::logs
