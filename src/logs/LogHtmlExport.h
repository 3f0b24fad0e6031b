#pragma once

#include "logs/LogFilter.h"
#include "store/Statement.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <functional>

namespace kestrel::lang {
class StringTable;
}

namespace kestrel::logs {

class LogQuery;

/// What the head lines of an exported log say besides its rows.
struct LogExportHeading
{
    /// The DVR's MAC6 and name (DVR logs only).
    QString mac6;
    QString dvrName;
    /// The dialog's "from" and "to" dates, as shown.
    DateRange range;
    /// The operator logged in (empty when none).
    QString operatorId;
    QString operatorName;
    /// Local date and time of the export.
    QDateTime now;
};

/// How an export ended.
struct LogExportResult
{
    bool created = false; ///< the file could be created
    qint64 rowsWritten = 0; ///< rows in the file
    bool complete = false; ///< every row written and the closing text too
    bool aborted = false; ///< stopped by the operator (the file holds the rows so far)
    bool writeFailed = false;
};

/// Writes the rows of a query, in its order, as an HTML document that any browser opens and
/// prints: a title, a heading with the DVR (or the program) and the date range, a line with the
/// operator, the time and the count, and a table with one row per log row, coloured by level.
///
/// Every text that comes from a DVR, an operator or a language file is escaped, so a log text
/// with "<", "&" or quotes is shown as written and cannot change the page. The file is UTF-8 and
/// says so. Stopping (the `stop` flag, checked after each row) or a failed write ends the table
/// and the document properly, so the file is always a complete page holding the rows so far.
///
/// Runs on the calling thread with the query's connection (made on that thread).
class LogHtmlExport
{
public:
    /// Called with 0-100 whenever the percentage of rows written changes.
    using Progress = std::function<void(int percent)>;

    LogHtmlExport(const lang::StringTable &texts, LogExportHeading heading);

    LogExportResult write(LogQuery &query, const QString &path, const std::atomic<bool> *stop = nullptr,
        const Progress &progress = {}) const;

    /// "&", "<", ">", '"' and "'" as character references; everything else as UTF-8.
    static void appendEscaped(QByteArray &out, const QString &text);
    /// "02-7E-91-AB-CD-EF" from the six characters of a MAC6 (upper-cased); empty when there are
    /// not six.
    static QString macAddress(const QString &mac6);
    /// "KestrelPRO2_Log.htm" / "1A2B3C_Log.htm": the file name a save dialog proposes.
    static QString defaultFileName(const lang::StringTable &texts, LogSource source, const QString &mac6);

private:
    QByteArray head(LogSource source, qint64 count) const;
    void appendRow(QByteArray &out, LogSource source, const store::Statement &row) const;

    const lang::StringTable &m_texts;
    LogExportHeading m_heading;
};

} // namespace kestrel::logs
