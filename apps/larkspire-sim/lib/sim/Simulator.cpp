/*
 * Builds the DVRs from a SimulatorConfig, all sharing one RequestLog, and opens their listening
 * sockets on one address with consecutive ports or on one address each. start() either opens every
 * socket or none. startInThread() moves the simulator to its own QThread, after which invoke()
 * runs work there and blocks the caller. The destructor brings the object back, closes everything,
 * and destroys the DVRs before the log.
 */
#include "sim/Simulator.h"

#include "sim/RequestLog.h"
#include "sim/SimulatedDvr.h"

#include <QCoreApplication>
#include <QThread>

namespace kestrel::sim {

SimulatorConfig SimulatorConfig::uniform(int count, const DvrConfig &base, bool mixGenerations)
{
    SimulatorConfig config;
    for (int i = 0; i < count; ++i) {
        DvrConfig d = base;
        // Byte 2 of the MAC gets i, byte 1 gets i >> 8 and byte 0 gets i >> 16, each wrapping in 8
        // bits, so the MACs are distinct for fewer than 2^24 DVRs. Base title "LOBBY" with i = 6
        // gives "LOBBY007".
        d.seed = base.seed + quint64(i);
        d.mac = { quint8(base.mac[0] + (i >> 16)), quint8(base.mac[1] + (i >> 8)), quint8(base.mac[2] + i) };
        if (count > 1)
            d.title = base.title.left(11) + QByteArray::number(i + 1).rightJustified(3, '0');
        // With mixGenerations, odd indices get the other generation: DVRs 0, 2, 4 keep the base
        // generation and 1, 3, 5 flip it.
        if (mixGenerations && i % 2 == 1)
            d.generation = base.generation == Generation::BigEndian ? Generation::LittleEndian : Generation::BigEndian;
        config.dvrs.push_back(std::move(d));
    }
    return config;
}

std::vector<QHostAddress> SimulatorConfig::addressRange(const QString &text, int limit, QString *error)
{
    const QStringList ends = text.split(u'-');
    QHostAddress first, last;
    if (ends.size() != 2 || !first.setAddress(ends[0].trimmed()) || !last.setAddress(ends[1].trimmed())
        || first.protocol() != QAbstractSocket::IPv4Protocol || last.protocol() != QAbstractSocket::IPv4Protocol) {
        *error = QStringLiteral("an address range is FIRST-LAST of IPv4 addresses, e.g. 127.0.1.1-127.0.4.232");
        return {};
    }
    const quint32 a = first.toIPv4Address(), b = last.toIPv4Address();
    if (b < a || quint64(b) - a + 1 > quint64(limit)) {
        *error = QStringLiteral("the range %1 must run upwards and hold at most %2 addresses").arg(text).arg(limit);
        return {};
    }
    std::vector<QHostAddress> out;
    out.reserve(b - a + 1);
    // v is 64-bit so the loop ends even when b is 255.255.255.255.
    for (quint64 v = a; v <= b; ++v)
        out.emplace_back(quint32(v));
    return out;
}

Simulator::Simulator(SimulatorConfig config, QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_requestLog(std::make_unique<RequestLog>())
{
    m_dvrs.reserve(m_config.dvrs.size());
    for (size_t i = 0; i < m_config.dvrs.size(); ++i)
        m_dvrs.push_back(std::make_unique<SimulatedDvr>(int(i), m_config.dvrs[i], *m_requestLog, this));
}

Simulator::~Simulator()
{
    if (m_thread) {
        // stop() and moveToThread() must run on the simulator's own thread. The object is moved
        // back so that it and its child DVRs are destroyed on the calling thread after the worker
        // has quit.
        invoke([this] {
            stop();
            moveToThread(QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr);
        });
        m_thread->quit();
        m_thread->wait();
    }
    stop();
    // The DVRs are children as well; destroy them here, before the request log they write to.
    m_dvrs.clear();
}

bool Simulator::start()
{
    return start(m_config.address, m_config.basePort);
}

bool Simulator::start(const QHostAddress &address, quint16 basePort)
{
    m_error.clear();
    // The file is opened only while the log records nothing, so a repeated start() does not
    // truncate it again. A log that already keeps records in memory also skips the file.
    if (!m_config.requestLogPath.isEmpty() && !m_requestLog->enabled()
        && !m_requestLog->openFile(m_config.requestLogPath)) {
        m_error = QStringLiteral("cannot write the request log %1: %2")
                      .arg(m_config.requestLogPath, m_requestLog->errorString());
        return false;
    }
    const bool ownAddresses = !m_config.addresses.empty();
    if (ownAddresses && m_config.addresses.size() < m_dvrs.size()) {
        m_error = QStringLiteral("%1 DVRs but only %2 addresses").arg(m_dvrs.size()).arg(m_config.addresses.size());
        return false;
    }
    m_addresses.clear();
    for (size_t i = 0; i < m_dvrs.size(); ++i) {
        const QHostAddress dvrAddress = ownAddresses ? m_config.addresses[i] : address;
        // Example: with basePort 2710 and three DVRs on one address, the ports are 2710, 2711 and
        // 2712. With basePort 0, each DVR asks for a free port.
        const quint16 port = basePort == 0 || ownAddresses ? basePort : quint16(basePort + i);
        m_addresses.push_back(dvrAddress);
        // This is checked before listen() because quint16(basePort + i) would wrap to a low port.
        if (!ownAddresses && basePort != 0 && int(basePort) + int(i) > 65535) {
            m_error = QStringLiteral("port range %1+%2 runs past 65535").arg(basePort).arg(m_dvrs.size());
            stop();
            return false;
        }
        if (!m_dvrs[i]->listen(dvrAddress, port)) {
            m_error = QStringLiteral("DVR %1 cannot listen on %2 port %3: %4")
                          .arg(i)
                          .arg(dvrAddress.toString())
                          .arg(port)
                          .arg(m_dvrs[i]->errorString());
            // DVRs already listening are closed again, so a failed start leaves nothing open.
            stop();
            return false;
        }
    }
    return true;
}

bool Simulator::startInThread(const QHostAddress &address, quint16 basePort)
{
    // A QObject with a parent cannot be moved to another thread, and a second thread is refused.
    if (m_thread || parent())
        return false;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("larkspire-sim"));
    moveToThread(m_thread.get());
    m_thread->start();
    bool ok = false;
    // The call blocks until start() has run on the new thread, so ok may be captured by reference.
    invoke([&] { ok = start(address, basePort); });
    return ok;
}

void Simulator::stop()
{
    for (auto &d : m_dvrs)
        d->close();
}

void Simulator::invoke(const std::function<void()> &fn)
{
    // A blocking queued call to the object's own thread would deadlock, so the function runs
    // directly there.
    if (QThread::currentThread() == thread())
        fn();
    else
        QMetaObject::invokeMethod(this, fn, Qt::BlockingQueuedConnection);
}

quint16 Simulator::port(int index) const
{
    return m_dvrs.at(size_t(index))->port();
}

QHostAddress Simulator::address(int index) const
{
    // Empty until start() runs; at() throws for an index out of range.
    return m_addresses.at(size_t(index));
}

} // namespace kestrel::sim
