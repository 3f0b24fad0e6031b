#pragma once

#include "logs/ProgramLogEntry.h"
#include "store/Records.h"

#include <functional>
#include <vector>

namespace kestrel::core {
class Clock;
}
namespace kestrel::store {
class DatabaseFiles;
}

namespace kestrel::logs {

class CurrentOperator;

/// The program's own audit log in KESTREL_LOG of KESTRELLOG.MDB.
///
/// WriteProgramLog may be called from any thread; each call opens its own connection, appends one
/// row and closes it (the engine's locking and a generous busy wait keep concurrent writers from
/// losing rows). A failure loses the entry without disturbing the caller, as logging must never
/// stop the work it records.
///
/// Texts longer than their column are cut to the column's width (whole characters; a
/// surrogate pair is never split), so a row is never refused for its length.
class ProgramLog
{
public:
    /// Called after each row is written, on the writing thread (the headless mode prints it).
    using Observer = std::function<void(const store::ProgramLogRow &)>;

    ProgramLog(const store::DatabaseFiles &files, const core::Clock &clock, const CurrentOperator &op,
               Observer observer = {});

    /// Appends one row now, stamped with the clock's time and tick count.
    void WriteProgramLog(const ProgramLogEntry &entry) const;
    /// Appends pending entries in order, each with its own time stamp and tick count.
    void writePending(const std::vector<ProgramLogEntry> &entries) const;

    /// The row an entry becomes (texts shortened, operator filled in).
    store::ProgramLogRow rowFor(const ProgramLogEntry &entry, const QDateTime &stamp, std::uint32_t tick) const;

private:
    const store::DatabaseFiles &m_files;
    const core::Clock &m_clock;
    const CurrentOperator &m_operator;
    Observer m_observer;
};

/// The configuration dialog's entries, held until it ends: written in order on OK, dropped
/// otherwise, so the log never shows a change that was cancelled. Used on one thread.
class PendingLog
{
public:
    explicit PendingLog(const core::Clock &clock);

    /// Keeps a copy of the entry, stamped with the time and tick count of now.
    void AddPendingLog(ProgramLogEntry entry);
    /// OK: writes every entry in order and empties the list.
    void commit(const ProgramLog &log);
    /// Anything but OK.
    void discard() { m_entries.clear(); }
    const std::vector<ProgramLogEntry> &entries() const { return m_entries; }

private:
    const core::Clock &m_clock;
    std::vector<ProgramLogEntry> m_entries;
};

} // namespace kestrel::logs
