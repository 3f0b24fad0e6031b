#pragma once

#include <QFile>
#include <QJsonObject>
#include <QString>

#include <deque>
#include <memory>

namespace kestrel::sim {

/// One request a simulated DVR received.
struct RequestRecord
{
    int dvr = 0;             ///< index of the DVR in its simulator
    int connection = 0;      ///< connection number, counted per DVR from 1
    quint16 command = 0;
    quint16 status = 0;      ///< status word of the request (0 from a well-behaved client)
    quint32 length = 0;      ///< payload length
    QJsonObject fields;      ///< decoded payload fields (offset, length, name, first, units, ...)
};

/// Where requests are recorded: optionally as JSON lines in a file (`{"dvr":0,"conn":1,
/// "cmd":"0x0502","status":0,"length":8,"offset":0,"bytes":262144}`), optionally kept in memory
/// for tests. Both are off until enabled, so an idle simulator pays nothing. Simulator thread only.
class RequestLog
{
public:
    RequestLog() = default;
    ~RequestLog();

    /// Appends every request to `path` (created or truncated); false with errorString() if it cannot.
    bool openFile(const QString &path);
    QString errorString() const { return m_error; }
    /// Keeps up to `limit` most recent requests in memory (0 turns it off and forgets them).
    void keepInMemory(size_t limit = 100000);
    bool enabled() const { return m_file != nullptr || m_limit > 0; }

    void record(RequestRecord record);
    const std::deque<RequestRecord> &records() const { return m_records; }
    void clear() { m_records.clear(); }

    /// The JSON line of one record, without the newline.
    static QByteArray toJsonLine(const RequestRecord &record);

private:
    std::unique_ptr<QFile> m_file;
    QString m_error;
    size_t m_limit = 0;
    std::deque<RequestRecord> m_records;
};

} // namespace kestrel::sim
