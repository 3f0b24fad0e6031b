#pragma once

#include "logs/LogQuery.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

namespace kestrel::gui::logs {

/// The rows a log list has read, kept as windows of `LogQuery::Stride` rows by their first row:
/// a list asks for one row at a time as it paints, the query answers a window at once. At most
/// `Kept` windows are held; the one farthest from a new window goes.
template<typename Row> class LogRowWindows
{
public:
    static constexpr std::size_t Kept = 8;

    /// Row `index` of the result; `read(first, count)` reads a window when it is not held. Null
    /// when the window holds no such row.
    template<typename Read> const Row *row(qint64 index, Read read)
    {
        const qint64 first = index / kestrel::logs::LogQuery::Stride * kestrel::logs::LogQuery::Stride;
        auto it = m_windows.find(first);
        if (it == m_windows.end()) {
            if (m_windows.size() >= Kept) {
                const auto far
                    = std::max_element(m_windows.begin(), m_windows.end(), [&](const auto &a, const auto &b) {
                          return std::abs(a.first - first) < std::abs(b.first - first);
                      });
                m_windows.erase(far);
            }
            it = m_windows.emplace(first, read(first, kestrel::logs::LogQuery::Stride)).first;
        }
        const std::size_t at = static_cast<std::size_t>(index - first);
        return at < it->second.size() ? &it->second[at] : nullptr;
    }
    void clear() { m_windows.clear(); }

private:
    std::map<qint64, std::vector<Row>> m_windows; ///< by first row
};

} // namespace kestrel::gui::logs
