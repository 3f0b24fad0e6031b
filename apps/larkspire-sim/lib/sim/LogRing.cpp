#include "sim/LogRing.h"

#include "sim/SeedHash.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace kestrel::sim {

namespace {

struct CodeTemplate
{
    quint16 code;
    int weight;
    const char *text; ///< "%d" takes the value
    int maxValue;     ///< value drawn from 1..maxValue, 0 for none
};

// Entry codes a recorder writes, most frequent first. Level in the top nibble, type range in the rest.
constexpr std::array<CodeTemplate, 14> SystemCodes{{
    {0x1105, 30, "Remote login user %d", 4},
    {0x1106, 28, "Remote logout user %d", 4},
    {0x1104, 10, "Setup changed", 0},
    {0x1103, 6, "Time set", 0},
    {0x2113, 8, "Login fail : \x10\x01%d", 9},
    {0x1101, 5, "System start", 0},
    {0x1102, 4, "Power on", 0},
    {0x1201, 3, "Disk overwrite start", 0},
    {0x2201, 2, "Disk almost full", 0},
    {0x3202, 1, "Disk %d error", 2},
    {0x1301, 3, "Network link up", 0},
    {0x2301, 3, "Network link down", 0},
    {0x3302, 1, "DHCP server no answer", 0},
    {0x4101, 1, "Watchdog reset", 0},
}};

constexpr std::array<CodeTemplate, 8> EventCodes{{
    {0x1401, 60, "Motion CH%02d", 16},
    {0x1402, 18, "Sensor %02d", 16},
    {0x1404, 6, "Camera loss CH%02d", 16},
    {0x1403, 4, "Freeze CH%02d", 16},
    {0x1440, 5, "POS transaction %d", 9999},
    {0x1410, 3, "KT5050 input %d", 8},
    {0x1420, 3, "ATM card %d", 9999},
    {0x1400, 1, "HDD format", 0},
}};

template<size_t N>
const CodeTemplate &pick(const std::array<CodeTemplate, N> &table, quint64 h)
{
    int total = 0;
    for (const auto &t : table)
        total += t.weight;
    int r = int(h % quint64(total));
    for (const auto &t : table) {
        if (r < t.weight)
            return t;
        r -= t.weight;
    }
    return table.front();
}

} // namespace

LogRing::LogRing(Kind kind, quint64 seed, quint64 written, QDateTime firstEntry)
    : m_kind(kind)
    , m_seed(seedHash(seed, kind == Kind::System ? 0x5359534cULL : 0x45564e54ULL))
    , m_written(written)
    // The recorder's clock has no time zone: its entries are counted on in UTC, which keeps the
    // wall-clock fields and spares a time-zone lookup per entry (half a page's cost otherwise).
    , m_first(firstEntry.isValid() ? QDateTime(firstEntry.date(), firstEntry.time(), Qt::UTC) : firstEntry)
{
}

quint32 LogRing::reportedTotal() const
{
    if (!wrapped())
        return quint32(m_written);
    const quint32 p = quint32(m_written % capacity());
    return p == 0 ? capacity() : p;
}

LogEntryData LogRing::entryAtSlot(quint32 slot) const
{
    const quint64 c = capacity();
    if (slot >= c || slot >= m_written)
        return {};
    const quint64 seq = slot + c * ((m_written - 1 - slot) / c);
    return entry(seq);
}

LogEntryData LogRing::entry(quint64 seq) const
{
    if (seq >= m_written)
        return {};
    const quint64 abs = m_epoch + seq;
    auto it = m_overlay.find(abs);
    if (it != m_overlay.end())
        return it->second;
    return generated(abs);
}

QDateTime LogRing::timeOf(quint64 abs) const
{
    // Strictly increasing times: a fixed mean step plus a jitter smaller than the step.
    const qint64 step = m_kind == Kind::System ? 5400 : 420;
    const qint64 jitter = qint64(seedHash(m_seed, abs) % quint64(step));
    return m_first.addSecs(qint64(abs) * step + jitter);
}

LogEntryData LogRing::generated(quint64 abs) const
{
    const quint64 h = seedHash(m_seed ^ 0x9e3779b97f4a7c15ULL, abs);
    const CodeTemplate &t = m_kind == Kind::System ? pick(SystemCodes, h) : pick(EventCodes, h);
    LogEntryData e;
    e.code = t.code;
    e.value = t.maxValue > 0 ? quint16(1 + (h >> 20) % quint64(t.maxValue)) : 0;
    e.time = timeOf(abs);
    e.msec = quint16((h >> 40) % 1000);
    char text[64];
    const int n = std::snprintf(text, sizeof text, t.text, int(e.value));
    e.text = QByteArray(text, std::clamp(n, 0, 46));
    return e;
}

void LogRing::appendGenerated(quint64 count)
{
    m_written += count;
}

void LogRing::append(quint16 code, quint16 value, const QByteArray &text)
{
    LogEntryData e;
    e.code = code;
    e.value = value;
    e.time = timeOf(m_epoch + m_written);
    e.text = text.left(46);
    m_overlay[m_epoch + m_written] = std::move(e);
    ++m_written;
    // Forget what the ring has overwritten.
    if (m_written > capacity()) {
        const quint64 oldest = m_epoch + m_written - capacity();
        m_overlay.erase(m_overlay.begin(), m_overlay.lower_bound(oldest));
    }
}

void LogRing::clear()
{
    m_epoch += m_written;
    m_written = 0;
    m_overlay.clear();
}

} // namespace kestrel::sim
