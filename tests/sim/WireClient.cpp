/*
 * A blocking test client over one non-blocking IPv4 TCP socket. Every wait loop pumps the calling
 * thread's Qt event loop, so a simulator on the same thread keeps accepting, reading and writing
 * while the client waits. connectTo resets the byte order to big, and send frames each command in
 * the current order. receive reads a fixed-size header, then exactly the payload length it gives.
 * login switches to the order the DVR reports. request is send then receive, so replies pair with
 * requests only while nothing else is pending.
 */
#include "WireClient.h"

#include "dvr/protocol/DvrLoginInfo.h"
#include "dvr/protocol/LoginRequest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrel::sim::test {

namespace proto = dvr::protocol;

WireClient::~WireClient()
{
    close();
}

bool WireClient::connectTo(quint16 port)
{
    return connectTo(INADDR_LOOPBACK, port);
}

bool WireClient::connectTo(quint32 ipv4, quint16 port)
{
    close();
    // Until a login succeeds on this connection, messages are framed big-endian.
    m_order = Order::Big;
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(ipv4);
    // A non-blocking connect usually returns EINPROGRESS; its completion is detected below when
    // the socket becomes writable.
    if (::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        close();
        return false;
    }
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        pollfd p{m_fd, POLLOUT, 0};
        // The poll waits 1 ms and then lets events run, so a simulator on this thread can accept
        // the connection within the 5-second deadline.
        if (::poll(&p, 1, 1) > 0) {
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err != 0) {
                close();
                return false;
            }
            return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    close();
    return false;
}

void WireClient::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool WireClient::send(proto::Command command, const QByteArray &payload)
{
    const QByteArray bytes = proto::encodeMessage(command, payload, m_order);
    qint64 done = 0;
    QDeadlineTimer deadline(5000);
    while (done < bytes.size() && !deadline.hasExpired()) {
        // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE
        // in the test process.
        const ssize_t n = ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    // A deadline hit with only part of the message written also returns false.
    return done == bytes.size();
}

bool WireClient::readExact(char *out, qint64 size, std::chrono::milliseconds timeout)
{
    qint64 done = 0;
    QDeadlineTimer deadline(timeout);
    while (done < size) {
        const ssize_t n = ::recv(m_fd, out + done, size_t(size - done), 0);
        if (n > 0) {
            done += n;
            continue;
        }
        // A return of 0 means the peer closed; any error other than "would block" also ends the
        // read.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        if (deadline.hasExpired())
            return false;
        // While no data is available, events run so the simulator can produce more.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        pollfd p{m_fd, POLLIN, 0};
        ::poll(&p, 1, 0);
    }
    return true;
}

std::optional<WireClient::Reply> WireClient::receive(std::chrono::milliseconds timeout)
{
    if (m_fd < 0)
        return std::nullopt;
    char head[proto::sizes::Header];
    if (!readExact(head, sizeof head, timeout))
        return std::nullopt;
    Reply r;
    r.header = proto::MessageHeader::decode(head, m_order);
    // The 64 MiB cap stops a bad header, such as one read in the wrong byte order, from causing a
    // huge allocation.
    if (r.header.length > 64u * 1024 * 1024)
        return std::nullopt;
    r.payload.resize(qsizetype(r.header.length));
    // A zero-length payload needs no read.
    if (r.header.length > 0 && !readExact(r.payload.data(), r.payload.size(), timeout))
        return std::nullopt;
    return r;
}

std::optional<WireClient::Reply> WireClient::request(proto::Command command, const QByteArray &payload)
{
    if (!send(command, payload))
        return std::nullopt;
    return receive();
}

QByteArray WireClient::receiveRaw(qint64 max, std::chrono::milliseconds timeout)
{
    QByteArray out;
    QDeadlineTimer deadline(timeout);
    char buf[65536];
    while (out.size() < max && !deadline.hasExpired()) {
        // Each read is limited to the bytes still wanted, so no more than max bytes are ever
        // returned.
        const ssize_t n = ::recv(m_fd, buf, size_t(std::min<qint64>(sizeof buf, max - out.size())), 0);
        if (n > 0)
            out.append(buf, n);
        else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            break;
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return out;
}

bool WireClient::waitClosed(std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    char buf[65536];
    while (!deadline.hasExpired()) {
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        // A return of 0 (orderly close) or a hard error both count as closed; data read meanwhile
        // is dropped.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            return true;
        if (n < 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return false;
}

std::optional<WireClient::Reply> WireClient::login(const QByteArray &id, const QByteArray &password)
{
    proto::LoginRequest req{id, password};
    auto reply = request(proto::Command::Login, req.encode());
    // The byte order changes only on a Login reply with status 0, because receive returns whatever
    // message comes next.
    if (reply && reply->header.command == quint16(proto::Command::Login) && reply->header.status == 0)
        m_order = proto::DvrLoginInfo::decode(reply->payload).byteOrder();
    return reply;
}

} // namespace kestrel::sim::test
