/*
 * Builds the progress text of one transfer. On a terminal, update() redraws a bar at most every
 * 200 ms. Otherwise it prints a line only when the finished tenth changes. bar() formats both
 * forms; speed is bytes beyond the start value over the time since construction, and finish()
 * writes the closing text.
 */
#include "dvr/TransferProgress.h"

#include <algorithm>

namespace kestrel::dvr {

namespace {
constexpr int BarWidth = 30;
constexpr std::int64_t RedrawMs = 200;
} // namespace

TransferProgress::TransferProgress(std::uint64_t start, std::uint64_t total, bool terminal)
    : m_start(start)
    , m_total(total)
    , m_terminal(terminal)
{
    m_clock.start();
}

QString TransferProgress::rateText(double bytesPerSecond)
{
    // 1,536,000 B/s is at least 1 MiB/s and shows as "1.5 MB/s".
    if (bytesPerSecond >= 1024.0 * 1024.0)
        return QString::asprintf("%.1f MB/s", bytesPerSecond / (1024.0 * 1024.0));
    if (bytesPerSecond >= 1024.0)
        return QString::asprintf("%.1f KB/s", bytesPerSecond / 1024.0);
    return QString::asprintf("%.0f B/s", bytesPerSecond);
}

QString TransferProgress::durationText(std::int64_t seconds)
{
    seconds = std::max<std::int64_t>(seconds, 0);
    // 3,725 s shows as "1:02:05", 125 s as "2:05"; negative input shows as "0:00".
    if (seconds >= 3600)
        return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return QString::asprintf("%lld:%02lld", static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
}

QString TransferProgress::bar(std::uint64_t done) const
{
    // A zero total counts as complete.
    const double fraction = m_total ? std::min(1.0, static_cast<double>(done) / static_cast<double>(m_total)) : 1.0;
    // At least 1 ms, so the rate never divides by zero.
    const std::int64_t ms = std::max<std::int64_t>(1, m_clock.elapsed());
    // Bytes at or below the resumed start do not count; with no new bytes the rate is 0 and the
    // time left shows "--:--".
    const double rate = static_cast<double>(done - std::min(done, m_start)) * 1000.0 / static_cast<double>(ms);
    // 10,485,760 bytes left at 1 MB/s gives 10 s, "0:10".
    const QString left = rate > 0
        ? durationText(static_cast<std::int64_t>(static_cast<double>(m_total - std::min(done, m_total)) / rate))
        : QStringLiteral("--:--");
    // Half done fills 15 of the 30 cells.
    const int filled = static_cast<int>(fraction * BarWidth);
    if (m_terminal) {
        return QStringLiteral("\r[%1%2] %3%  %4  %5 left ")
            .arg(QString(filled, QLatin1Char('#')), QString(BarWidth - filled, QLatin1Char('.')))
            .arg(static_cast<int>(fraction * 100), 3)
            .arg(rateText(rate), left);
    }
    return QStringLiteral("%1% %2 of %3 bytes, %4, %5 left\n")
        .arg(static_cast<int>(fraction * 100))
        .arg(done)
        .arg(m_total)
        .arg(rateText(rate), left);
}

QString TransferProgress::update(std::uint64_t done)
{
    if (m_terminal) {
        const auto now = m_clock.elapsed();
        // The first call always draws, since the last draw time starts at −1.
        if (m_lastDrawMs >= 0 && now - m_lastDrawMs < RedrawMs)
            return QString();
        m_lastDrawMs = now;
        return bar(done);
    }
    // 45 of 100 bytes is tenth 4; a zero total is tenth 10.
    const int tenth = m_total ? static_cast<int>(std::min<std::uint64_t>(done * 10 / m_total, 10)) : 10;
    if (tenth == m_lastTenth)
        return QString();
    m_lastTenth = tenth;
    return bar(done);
}

QString TransferProgress::finish(std::uint64_t done)
{
    if (m_terminal)
        return bar(done) + QLatin1Char('\n');
    const int tenth = m_total ? static_cast<int>(std::min<std::uint64_t>(done * 10 / m_total, 10)) : 10;
    // Skips the line when the last update already printed this tenth, so 100% is not printed
    // twice.
    return tenth == m_lastTenth ? QString() : bar(done);
}

} // namespace kestrel::dvr
