/*
 * Wraps one blocking TCP socket to a simulator on the loopback address and speaks the DVR framing
 * over it: an 8-byte header decoded by MessageHeader, followed by `length` payload bytes. Calls go
 * connectTo, then login, then send and receive pairs. Login replaces the byte order used for every
 * later encode and decode with the one the DVR reports, and each new connection starts again from
 * big-endian.
 */
#pragma once

#include "dvr/protocol/ByteOrder.h"
#include "dvr/protocol/Command.h"
#include "dvr/protocol/DvrLoginInfo.h"
#include "dvr/protocol/LoginRequest.h"
#include "dvr/protocol/MessageHeader.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace kestrel::sim::bench {

/// A blocking DVR client for benchmarks: the simulator runs in another thread or process.
class BlockingClient
{
public:
    using Order = dvr::protocol::ByteOrder;

    ~BlockingClient() { close(); }

    bool connectTo(quint16 port)
    {
        // Dropping any earlier socket first lets one object be reconnected. The byte order goes
        // back to big-endian because the login that set it belonged to the old connection.
        close();
        m_order = Order::Big;
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close();
            return false;
        }
        // Disables Nagle's algorithm so each small request leaves at once instead of waiting for
        // the acknowledgement of earlier data.
        int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return true;
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    bool send(dvr::protocol::Command command, const QByteArray &payload = {})
    {
        const QByteArray b = dvr::protocol::encodeMessage(command, payload, m_order);
        // A short write counts as failure and nothing is retried.
        return ::send(m_fd, b.constData(), size_t(b.size()), MSG_NOSIGNAL) == b.size();
    }

    bool readExact(char *out, size_t n)
    {
        size_t done = 0;
        while (done < n) {
            const ssize_t got = ::recv(m_fd, out + done, n - done, 0);
            // Zero from recv means the peer closed and a negative value means an error; both end
            // the read.
            if (got <= 0)
                return false;
            done += size_t(got);
        }
        return true;
    }

    /// Reads one message into `payload` (resized, reused); false on close.
    bool receive(dvr::protocol::MessageHeader &header, std::vector<char> &payload)
    {
        char h[8];
        if (!readExact(h, 8))
            return false;
        header = dvr::protocol::MessageHeader::decode(h, m_order);
        if (header.length > 64u << 20)
            return false;
        // The buffer only grows, so after a large message it can be longer than the current
        // payload; callers must use `header.length`, not `payload.size()`.
        if (payload.size() < header.length)
            payload.resize(header.length);
        return readExact(payload.data(), header.length);
    }

    bool login(const QByteArray &id, const QByteArray &password)
    {
        if (!send(dvr::protocol::Command::Login, dvr::protocol::LoginRequest{id, password}.encode()))
            return false;
        dvr::protocol::MessageHeader h;
        std::vector<char> p;
        if (!receive(h, p) || h.status != 0 || h.command != quint16(dvr::protocol::Command::Login))
            return false;
        m_order = dvr::protocol::DvrLoginInfo::decode(QByteArrayView(p.data(), qsizetype(h.length))).byteOrder();
        return true;
    }

    Order order() const { return m_order; }

private:
    int m_fd = -1;
    Order m_order = Order::Big;
};

} // namespace kestrel::sim::bench
