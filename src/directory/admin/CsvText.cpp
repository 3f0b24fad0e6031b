/*
 * Reads and writes comma-separated text. parseCsv walks the text one character at a time with
 * three flags (inside quotes, field was quoted, end of record). It cuts fields at commas and
 * records at LF or CRLF, and counts lines so that each record and each error can name where it
 * starts. csvLine does the reverse for one record and quotes only the fields that need it.
 */
#include "directory/admin/CsvText.h"

namespace kestrel::directory::admin {

std::vector<CsvRecord> parseCsv(const QString &text, QString *error)
{
    std::vector<CsvRecord> records;
    // A leading U+FEFF is skipped by starting the scan at index 1.
    qsizetype i = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
    const qsizetype n = text.size();
    int line = 1;
    while (i < n) {
        CsvRecord record;
        record.line = line;
        QString field;
        bool quoted = false; // inside quotes
        bool wasQuoted = false; // this field had quotes (text after the closing one is refused)
        bool endOfRecord = false;
        while (i < n && !endOfRecord) {
            const QChar c = text[i];
            if (quoted) {
                if (c == u'"') {
                    // Inside quotes a doubled quote stands for one literal quote: "b ""c""" gives
                    // b "c".
                    if (i + 1 < n && text[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    quoted = false;
                    ++i;
                    continue;
                }
                // A line break inside quotes belongs to the field but still advances the line
                // count, so later records report the line they really start on.
                if (c == u'\n')
                    ++line;
                field += c;
                ++i;
                continue;
            }
            if (c == u',') {
                record.fields << field;
                field.clear();
                wasQuoted = false;
                ++i;
            } else if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') {
                i += 2;
                endOfRecord = true;
            } else if (c == u'\n') {
                ++i;
                endOfRecord = true;
            } else if (c == u'"' && field.isEmpty() && !wasQuoted) {
                quoted = true;
                wasQuoted = true;
                ++i;
            } else if (wasQuoted) {
                *error = QStringLiteral("line %1: text after a closing quote").arg(line);
                return {};
            } else {
                field += c;
                ++i;
            }
        }
        // Reaching the end of the text still inside quotes fails, and the error names the record's
        // first line, not the current one.
        if (quoted) {
            *error = QStringLiteral("line %1: a quote is not closed").arg(record.line);
            return {};
        }
        record.fields << field;
        if (endOfRecord)
            ++line;
        // A line holding nothing is skipped, but a line holding just "" is kept as a record with
        // one empty field.
        if (record.fields.size() == 1 && record.fields.front().isEmpty() && !wasQuoted)
            continue; // a blank line
        records.push_back(std::move(record));
    }
    return records;
}

QString csvLine(const QStringList &fields)
{
    QStringList out;
    for (const QString &f : fields) {
        // Leading or trailing blanks also force quoting; an empty field stays unquoted.
        const bool quote = f.contains(u',') || f.contains(u'"') || f.contains(u'\n') || f.contains(u'\r')
            || (!f.isEmpty() && (f.front().isSpace() || f.back().isSpace()));
        if (!quote) {
            out << f;
            continue;
        }
        QString q = f;
        // Quotes are doubled inside the surrounding pair: say "hi" becomes "say ""hi""".
        q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        out << u'"' + q + u'"';
    }
    return out.join(u',');
}

} // namespace kestrel::directory::admin
