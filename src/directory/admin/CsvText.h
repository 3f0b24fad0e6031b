#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace kestrel::directory::admin {

/// One record of a comma-separated file and the line it starts on (from 1), for messages.
struct CsvRecord
{
    int line = 0;
    QStringList fields;
};

/// Comma-separated text as spreadsheets write it (RFC 4180): fields separated by ',', a field in
/// double quotes may hold commas, line breaks and doubled quotes (""); records end at LF or CRLF.
/// A leading byte order mark is dropped. Blank lines are skipped. On a quote left open, or text
/// after a closing quote, `error` names the line and nothing is returned.
std::vector<CsvRecord> parseCsv(const QString &text, QString *error);

/// One record as a line (without its end): fields quoted when they hold ',', '"', a line break or
/// blanks at either end.
QString csvLine(const QStringList &fields);

} // namespace kestrel::directory::admin
