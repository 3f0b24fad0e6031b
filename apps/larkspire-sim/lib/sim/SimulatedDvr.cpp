/*
 * Plays one DVR. listen() opens a TCP server whose pending sockets each become a DvrConnection
 * tracked through a QPointer, and it starts the rollover and event timers. close() removes timers,
 * server and connections, and a later listen() builds them again. Recordings are generated on
 * demand into a small shared_ptr cache that finishRecording() invalidates. The login, information,
 * setup and status blocks are built fresh for each call from the configuration, the seed and the
 * current sessions and files.
 */
#include "sim/SimulatedDvr.h"

#include "sim/DvrConnection.h"
#include "sim/RequestLog.h"
#include "sim/SeedHash.h"

#include "dvr/protocol/DvrLoginInfo.h"
#include "dvr/protocol/LivenessBlocks.h"
#include "files/SyntheticRecording.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstring>
#include <stdexcept>

namespace kestrel::sim {

namespace proto = dvr::protocol;

namespace {
/// Recordings kept generated per DVR beyond those a transfer or a test holds.
constexpr size_t RecordingCacheSize = 8;

// Little-endian generations use little byte order and every other generation uses big byte order.
// The same order is used when sizing a block and when patching numbers into it.
proto::ByteOrder orderOf(const DvrConfig &c)
{
    return c.generation == Generation::LittleEndian ? proto::ByteOrder::Little : proto::ByteOrder::Big;
}

/// Block content that looks like a recorder's settings: the identity first, then seeded bytes.
QByteArray seededBlock(const DvrConfig &c, quint64 salt, int size)
{
    // Each 8-byte step is filled from seedHash(seed ^ salt, offset), so the same configuration and
    // salt always give the same bytes. The last step copies fewer bytes when size is not a
    // multiple of 8: for size 20 the steps are at 0, 8 and 16, copying 8, 8 and 4 bytes.
    QByteArray b(size, '\0');
    for (int i = 0; i < size; i += 8) {
        const quint64 v = seedHash(c.seed ^ salt, quint64(i));
        std::memcpy(b.data() + i, &v, size_t(std::min(8, size - i)));
    }
    // The head is at most 19 bytes: up to 15 title bytes, a NUL, then firmware, patch and system
    // id. A shorter title moves those three bytes forward. When size is smaller than the head,
    // only size bytes of it are copied.
    const QByteArray head = c.title.left(15) + '\0' + char(c.firmware) + char(c.patch) + char(c.systemId);
    std::memcpy(b.data(), head.constData(), size_t(std::min<qsizetype>(head.size(), size)));
    return b;
}
} // namespace

// Members are initialised in declaration order, and m_config is declared before m_files and both
// log rings. Those therefore read the moved-in configuration, not the moved-from parameter.
SimulatedDvr::SimulatedDvr(int index, DvrConfig config, RequestLog &requestLog, QObject *parent)
    : QObject(parent)
    , m_index(index)
    , m_config(std::move(config))
    , m_requestLog(requestLog)
    , m_files(m_config)
    , m_systemLog(LogRing::Kind::System, m_config.seed, m_config.systemLogWritten, m_config.firstLogEntry)
    , m_eventLog(LogRing::Kind::Event, m_config.seed, m_config.eventLogWritten, m_config.firstLogEntry)
{
}

SimulatedDvr::~SimulatedDvr()
{
    close();
}

bool SimulatedDvr::listen(const QHostAddress &address, quint16 port)
{
    // close() first, so a second listen() replaces the server, timers and connections instead of
    // leaking them.
    close();
    m_server = new QTcpServer(this);
    m_server->setMaxPendingConnections(64);
    if (!m_server->listen(address, port)) {
        m_error = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    // newConnection is connected only after a successful listen, and the timers start only then,
    // so a DVR that failed to listen stays idle.
    connect(m_server, &QTcpServer::newConnection, this, &SimulatedDvr::acceptConnections);
    startLife();
    return true;
}

void SimulatedDvr::startLife()
{
    // Each timer exists only when its interval is positive, and it is never created twice. close()
    // deletes both timers, so the next listen() starts them afresh.
    if (m_config.rolloverInterval.count() > 0 && !m_rolloverTimer) {
        m_rolloverTimer = new QTimer(this);
        connect(m_rolloverTimer, &QTimer::timeout, this, &SimulatedDvr::rollover);
        m_rolloverTimer->start(m_config.rolloverInterval);
    }
    if (m_config.eventInterval.count() > 0 && !m_eventTimer) {
        m_eventTimer = new QTimer(this);
        connect(m_eventTimer, &QTimer::timeout, this, [this] { m_eventLog.appendGenerated(); });
        m_eventTimer->start(m_config.eventInterval);
    }
}

void SimulatedDvr::rollover()
{
    // Names are collected first because finishRecording() changes the entries of the list being
    // walked. After that, one new file is added in the recording state.
    std::vector<QString> recording;
    for (const SimFile &f : m_files.files())
        if (f.kind == SimFile::Recording)
            recording.push_back(f.name);
    for (const QString &name : recording)
        finishRecording(name);
    m_files.addGenerated(true);
}

void SimulatedDvr::close()
{
    // Timers go first so that no rollover or event fires while the server and the connections are
    // being torn down.
    delete m_rolloverTimer;
    m_rolloverTimer = nullptr;
    delete m_eventTimer;
    m_eventTimer = nullptr;
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    dropConnections();
}

quint16 SimulatedDvr::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

void SimulatedDvr::acceptConnections()
{
    // Drains every pending socket in one call. Connection numbers start at 1, and they keep
    // counting across closes and later listens.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto *connection = new DvrConnection(*this, socket, ++m_connectionCounter);
        m_connections.emplace_back(connection);
        connect(connection, &DvrConnection::closed, this, [this] {
            // Entries that are null or finished are pruned each time any connection closes.
            std::erase_if(m_connections, [](const QPointer<DvrConnection> &c) { return c.isNull() || c->isFinished(); });
        });
    }
}

void SimulatedDvr::setCapability(quint16 flag, bool on)
{
    if (on)
        m_config.capabilities |= flag;
    else
        m_config.capabilities &= quint16(~flag);
}

SimFile SimulatedDvr::addFile(bool recording)
{
    return m_files.addGenerated(recording);
}

bool SimulatedDvr::addFile(const SimFile &file)
{
    return m_files.add(file);
}

bool SimulatedDvr::finishRecording(const QString &name)
{
    if (!m_files.finishRecording(name))
        return false;
    // Transfers in progress keep the bytes they started with; a reference a test holds stays valid.
    auto it = m_recordings.find(name);
    // The cached bytes are removed so that the next recordingPtr() generates them for the finished
    // size.
    if (it != m_recordings.end()) {
        if (m_pinned.erase(name))
            m_retired.push_back(it->second);
        m_recordings.erase(it);
    }
    return true;
}

std::shared_ptr<const files::SyntheticRecording> SimulatedDvr::recordingPtr(const QString &name)
{
    auto it = m_recordings.find(name);
    if (it != m_recordings.end())
        return it->second;
    const SimFile *file = m_files.find(name);
    if (!file)
        throw std::out_of_range("no such recording on this DVR");
    // At most one entry is evicted: the first whose only owner is this map and whose name is not
    // pinned. When every entry is held, the map grows past RecordingCacheSize.
    if (m_recordings.size() >= RecordingCacheSize) {
        // Forget one that nobody else holds; a test's reference from recording() counts as held.
        for (auto i = m_recordings.begin(); i != m_recordings.end(); ++i) {
            if (i->second.use_count() == 1 && !m_pinned.contains(i->first)) {
                m_recordings.erase(i);
                break;
            }
        }
    }
    auto rec = std::make_shared<const files::SyntheticRecording>(m_files.recording(*file));
    m_recordings.emplace(name, rec);
    return rec;
}

const files::SyntheticRecording &SimulatedDvr::recording(const QString &name)
{
    auto rec = recordingPtr(name);
    // Pinning keeps the map's shared_ptr out of eviction, so the returned reference outlives the
    // local rec.
    m_pinned.insert(name);
    return *rec;
}

void SimulatedDvr::endSessions(quint16 command, quint16 status)
{
    // Only logged-in connections get the message; null entries of closed connections are skipped.
    for (const auto &c : m_connections)
        if (c && c->loggedIn())
            c->endSession(command, status);
}

void SimulatedDvr::dropConnections()
{
    // A copy is iterated because drop() can emit closed, whose handler erases entries from
    // m_connections.
    const auto connections = m_connections;
    for (const auto &c : connections)
        if (c)
            c->drop();
}

int SimulatedDvr::connectionCount() const
{
    int n = 0;
    // Finished connections can still be listed until a closed signal prunes them, so they are not
    // counted.
    for (const auto &c : m_connections)
        n += c && !c->isFinished();
    return n;
}

int SimulatedDvr::loggedInCount() const
{
    int n = 0;
    for (const auto &c : m_connections)
        n += c && c->loggedIn();
    return n;
}

QByteArray SimulatedDvr::loginInfoPayload() const
{
    proto::DvrLoginInfo info;
    info.modelCode = m_config.modelCode;
    info.firmware = m_config.firmware;
    info.systemId = m_config.systemId;
    info.mac = m_config.mac;
    info.title = m_config.title.left(15);
    info.videoStandard = m_config.ntsc ? 1 : 0;
    info.capabilities = m_config.capabilities;
    // One bit per channel: 4 channels give 0x000F, and 16 or more give all 16 bits.
    const quint16 channels = m_config.channels >= 16 ? 0xFFFF : quint16((1u << m_config.channels) - 1u);
    info.channelMask284 = channels;
    info.channelMask286 = channels;
    info.channelMask290 = 0;
    info.patch = m_config.patch;
    info.generation = m_config.generation == Generation::LittleEndian ? 1 : 0;
    QByteArray raw(proto::sizes::LoginInfo, '\0');
    // Per-camera titles, which the client does not read but a real recorder fills in.
    for (int c = 0; c < 16; ++c) {
        const QByteArray t = "CAMERA " + QByteArray::number(c + 1);
        // Each camera slot is 16 bytes from offset 24, and "CAMERA 16" fills 9 of them. The rest
        // of raw stays zero.
        std::memcpy(raw.data() + 24 + 16 * c, t.constData(), size_t(t.size()));
    }
    info.raw = raw;
    return info.encode();
}

QByteArray SimulatedDvr::informationContent() const
{
    // Each block kind uses its own salt, so blocks of the same DVR differ although they share the
    // seed.
    return seededBlock(m_config, 0x494e464fULL, proto::liveness::informationSize(orderOf(m_config)));
}

QByteArray SimulatedDvr::setupContent() const
{
    return seededBlock(m_config, 0x53455455ULL, proto::sizes::SetupBlock);
}

QByteArray SimulatedDvr::statusContent() const
{
    QByteArray b = seededBlock(m_config, 0x53544154ULL, proto::liveness::statusSize(orderOf(m_config)));
    // Sessions in use and the number of recordings: the part of a status that changes.
    proto::writeU16(b.data() + 20, quint16(loggedInCount()), orderOf(m_config));
    // Both numbers are written in the DVR's own byte order over the seeded bytes. They reflect the
    // sessions and files at the moment of the call.
    proto::writeU32(b.data() + 24, quint32(m_files.files().size()), orderOf(m_config));
    return b;
}

} // namespace kestrel::sim
