#pragma once

#include "dvr/protocol/ByteOrder.h"
#include "dvr/protocol/Command.h"
#include "dvr/protocol/MessageHeader.h"

#include <QByteArray>

#include <chrono>
#include <optional>

namespace kestrel::sim::test {

/// A deliberately plain DVR client for the simulator's own tests: one POSIX socket, requests
/// written whole, replies read byte-exactly. While it waits it turns the calling thread's event
/// loop, so the simulator can run on the same thread as the test.
class WireClient
{
public:
    using Order = dvr::protocol::ByteOrder;

    struct Reply
    {
        dvr::protocol::MessageHeader header;
        QByteArray payload;
    };

    WireClient() = default;
    ~WireClient();
    WireClient(const WireClient &) = delete;
    WireClient &operator=(const WireClient &) = delete;

    bool connectTo(quint16 port);
    /// To an IPv4 address in host order (a simulated fleet listens on many loopback addresses).
    bool connectTo(quint32 ipv4, quint16 port);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    void setOrder(Order order) { m_order = order; }
    Order order() const { return m_order; }

    bool send(dvr::protocol::Command command, const QByteArray &payload = {});
    /// The next whole message, or none on timeout or when the connection closes first.
    std::optional<Reply> receive(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    /// Sends and waits for the next message.
    std::optional<Reply> request(dvr::protocol::Command command, const QByteArray &payload = {});
    /// Reads up to `max` raw bytes (what arrives before the peer closes or the timeout).
    QByteArray receiveRaw(qint64 max, std::chrono::milliseconds timeout);
    /// True when the peer closed the connection within `timeout` (bytes still arriving are discarded).
    bool waitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    /// Login with these credentials; on success the client switches to the DVR's byte order.
    std::optional<Reply> login(const QByteArray &id, const QByteArray &password);

private:
    /// Exactly `size` bytes or false (timeout, close).
    bool readExact(char *out, qint64 size, std::chrono::milliseconds timeout);

    int m_fd = -1;
    Order m_order = Order::Big;
};

} // namespace kestrel::sim::test
