#pragma once

#include <QByteArray>
#include <QDateTime>

#include <cstdint>
#include <map>

namespace kestrel::sim {

/// One entry of a DVR log, before it is laid out for the wire.
struct LogEntryData
{
    quint16 code = 0;
    quint16 value = 0;
    QDateTime time;          ///< whole seconds
    quint16 msec = 0;
    QByteArray text;         ///< at most 46 single-byte characters
};

/// A DVR log ring (system: 16,384 entries, event: 524,288) whose entries are generated on demand
/// from the DVR's seed and the entry's sequence number, so that hundreds of DVRs cost no memory for
/// their logs. Entries appended at run time with their own code and text are kept in a small
/// overlay that forgets what the ring has overwritten. Not thread-safe; owned by its DVR.
class LogRing
{
public:
    enum class Kind { System, Event };

    static constexpr quint32 SystemCapacity = 16384;
    static constexpr quint32 EventCapacity = 524288;

    LogRing(Kind kind, quint64 seed, quint64 written, QDateTime firstEntry);

    Kind kind() const { return m_kind; }
    quint32 capacity() const { return m_kind == Kind::System ? SystemCapacity : EventCapacity; }
    /// Entries written since the ring was last cleared.
    quint64 written() const { return m_written; }
    bool wrapped() const { return m_written > capacity(); }
    /// The total the DVR reports: the number of entries while the ring has not wrapped, else the
    /// slot after the newest entry (the ring size when that slot is 0).
    quint32 reportedTotal() const;

    /// The entry in ring slot `slot` (0 <= slot < capacity); an empty entry (code 0) for a slot
    /// never written.
    LogEntryData entryAtSlot(quint32 slot) const;
    /// The entry with sequence number `seq` (0 = first ever written); its time grows with `seq`.
    LogEntryData entry(quint64 seq) const;

    /// Appends one generated entry (the next in the deterministic sequence).
    void appendGenerated(quint64 count = 1);
    /// Appends an entry with the given code, value and text, dated after the newest entry.
    void append(quint16 code, quint16 value, const QByteArray &text);
    /// Empties the ring; entries written after this start a new sequence with new dates.
    void clear();

private:
    LogEntryData generated(quint64 seq) const;
    QDateTime timeOf(quint64 seq) const;

    Kind m_kind;
    quint64 m_seed;
    quint64 m_written;
    quint64 m_epoch = 0;                       ///< sequence numbers below this were cleared
    QDateTime m_first;
    std::map<quint64, LogEntryData> m_overlay; ///< appended entries with their own content, by sequence
};

} // namespace kestrel::sim
