/*
 * Records each request as a compact JSON line in a file, flushed one line at a time, and/or in an
 * in-memory deque of the newest records. Either target is used only once it is enabled, and
 * record() writes to whichever are on.
 */
#include "sim/RequestLog.h"

#include <QJsonDocument>

namespace kestrel::sim {

RequestLog::~RequestLog() = default;

bool RequestLog::openFile(const QString &path)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        m_error = file->errorString();
        return false;
    }
    // m_file is replaced only after a successful open, so a failed open leaves an earlier file in
    // use.
    m_file = std::move(file);
    return true;
}

void RequestLog::keepInMemory(size_t limit)
{
    m_limit = limit;
    while (m_records.size() > m_limit)
        m_records.pop_front();
}

QByteArray RequestLog::toJsonLine(const RequestRecord &r)
{
    // The fixed keys are inserted after the decoded fields, so they overwrite any field with the
    // same name.
    QJsonObject o = r.fields;
    o.insert(QStringLiteral("dvr"), r.dvr);
    o.insert(QStringLiteral("conn"), r.connection);
    // Four upper-case hex digits, e.g. command 1282 gives "0x0502". toUpper() also turns the
    // prefix into "0X", so it is turned back afterwards.
    o.insert(QStringLiteral("cmd"), QStringLiteral("0x%1").arg(r.command, 4, 16, QLatin1Char('0')).toUpper().replace(
                                         QLatin1String("0X"), QLatin1String("0x")));
    o.insert(QStringLiteral("status"), int(r.status));
    o.insert(QStringLiteral("length"), qint64(r.length));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void RequestLog::record(RequestRecord record)
{
    if (m_file) {
        m_file->write(toJsonLine(record));
        m_file->write("\n", 1);
        m_file->flush();
    }
    if (m_limit > 0) {
        m_records.push_back(std::move(record));
        if (m_records.size() > m_limit)
            m_records.pop_front();
    }
}

} // namespace kestrel::sim
