#pragma once

#include "sim/DvrConfig.h"
#include "sim/DvrFileList.h"
#include "sim/LogRing.h"
#include "sim/SimFile.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <map>
#include <set>
#include <memory>
#include <vector>

class QTcpServer;
class QTimer;

namespace kestrel::files {
class SyntheticRecording;
}

namespace kestrel::sim {

class DvrConnection;
class RequestLog;

/// One simulated DVR: its identity, disk of recordings, two log rings, the faults it is told to
/// show, and the TCP server that accepts its clients. Everything runs on the thread that owns the
/// simulator; tests change faults and content between event-loop turns.
class SimulatedDvr final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SimulatedDvr)

public:
    SimulatedDvr(int index, DvrConfig config, RequestLog &requestLog, QObject *parent = nullptr);
    ~SimulatedDvr() override;

    int index() const { return m_index; }
    bool listen(const QHostAddress &address, quint16 port);
    void close();
    quint16 port() const;
    QString errorString() const { return m_error; }

    /// The configuration. Identity changes (capabilities, credentials, ...) apply from the next
    /// request that reads them; recording and log settings were used at construction.
    DvrConfig &config() { return m_config; }
    const DvrConfig &config() const { return m_config; }
    Faults &faults() { return m_config.faults; }
    /// Drops the log and information capabilities (convenience over config().capabilities).
    void setCapability(quint16 flag, bool on);

    // Recordings
    const std::vector<SimFile> &files() const { return m_files.files(); }
    const SimFile *file(const QString &name) const { return m_files.find(name); }
    /// Adds a generated file after the newest one and returns it.
    SimFile addFile(bool recording = false);
    /// Adds a given file; false when its name is not 15 characters or already used.
    bool addFile(const SimFile &file);
    /// A file being recorded is finished: it grows to its final size and changes kind.
    bool finishRecording(const QString &name);
    /// The bytes the DVR serves for `name` right now (generated on demand, shared with transfers
    /// in progress). Throws std::out_of_range for an unknown name.
    const files::SyntheticRecording &recording(const QString &name);
    std::shared_ptr<const files::SyntheticRecording> recordingPtr(const QString &name);

    // Logs
    LogRing &systemLog() { return m_systemLog; }
    LogRing &eventLog() { return m_eventLog; }

    // Sessions
    /// Sends the session-end message (command 0x0200 or 0x0400 with `status`) to every logged-in client.
    void endSessions(quint16 command, quint16 status);
    /// Closes every connection at once.
    void dropConnections();
    int connectionCount() const;
    int loggedInCount() const;
    /// File bytes sent since start, over all connections.
    qint64 fileBytesSent() const { return m_fileBytesSent; }

    // Used by the connections
    QByteArray loginInfoPayload() const;
    QByteArray informationContent() const;
    QByteArray setupContent() const;
    QByteArray statusContent() const;
    RequestLog &requestLog() { return m_requestLog; }
    void countFileBytes(qint64 n) { m_fileBytesSent += n; }

    /// What the rollover timer does: every recording in progress finishes, a new one starts.
    void rollover();

private:
    void acceptConnections();
    void startLife();

    int m_index;
    DvrConfig m_config;
    RequestLog &m_requestLog;
    DvrFileList m_files;
    LogRing m_systemLog;
    LogRing m_eventLog;
    std::map<QString, std::shared_ptr<const files::SyntheticRecording>> m_recordings;
    QTcpServer *m_server = nullptr;
    QTimer *m_rolloverTimer = nullptr;
    QTimer *m_eventTimer = nullptr;
    std::set<QString> m_pinned; ///< handed out by recording(): kept until the file changes
    std::vector<std::shared_ptr<const files::SyntheticRecording>> m_retired; ///< pinned, then replaced
    std::vector<QPointer<DvrConnection>> m_connections;
    int m_connectionCounter = 0;
    qint64 m_fileBytesSent = 0;
    QString m_error;
};

} // namespace kestrel::sim
