#pragma once

#include <QElapsedTimer>
#include <QString>

#include <cstdint>

namespace kestrel::dvr {

/// Progress of one file transfer as `kestrel-dvr get` shows it: a bar with speed and time left
/// redrawn in place on a terminal, or a plain line at every tenth otherwise.
class TransferProgress
{
public:
    /// `start` bytes were already there (a resumed transfer); speed counts only new bytes.
    TransferProgress(std::uint64_t start, std::uint64_t total, bool terminal);

    /// The text to print after `done` bytes, or empty when nothing new is to be shown. On a
    /// terminal the text starts with '\r' and has no line end.
    QString update(std::uint64_t done);
    /// The closing text (a line end on a terminal, the final line otherwise).
    QString finish(std::uint64_t done);

    /// "12.3 MB/s" style rate of `bytes` in `ms` milliseconds.
    static QString rateText(double bytesPerSecond);
    /// "1:02:03" or "2:03".
    static QString durationText(std::int64_t seconds);

private:
    QString bar(std::uint64_t done) const;

    std::uint64_t m_start;
    std::uint64_t m_total;
    bool m_terminal;
    QElapsedTimer m_clock;
    std::int64_t m_lastDrawMs = -1;
    int m_lastTenth = -1;
};

} // namespace kestrel::dvr
