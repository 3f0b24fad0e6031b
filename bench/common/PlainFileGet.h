#pragma once

// The reference loop of the copy benchmarks: one recording fetched from a DVR as plainly as
// possible (blocking socket, one request outstanding, write() of each block, fsync at the end).
// Header-only so that every benchmark that compares the product's copy path with it runs the very
// same loop.
#include "dvr/protocol/FileMessages.h"
#include "dvr/protocol/DvrLoginInfo.h"
#include "dvr/protocol/LoginRequest.h"
#include "dvr/protocol/MessageHeader.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kestrel::bench {

namespace plain {

inline bool sendAll(int fd, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const auto n = ::send(fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), 0);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

inline bool recvAll(int fd, char *out, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const auto n = ::recv(fd, out + got, size - got, 0);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

/// One reply: header, then the payload into `payload` (resized).
inline bool readReply(int fd, dvr::protocol::ByteOrder order, dvr::protocol::MessageHeader *h,
                      std::vector<char> &payload)
{
    char header[8];
    if (!recvAll(fd, header, 8))
        return false;
    *h = dvr::protocol::MessageHeader::decode(header, order);
    payload.resize(h->length);
    return recvAll(fd, payload.data(), h->length);
}

/// Closes a descriptor when the loop leaves, whichever way.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace plain

/// Fetches `name` (`size` bytes) from the DVR on 127.0.0.1:`port` in blocks of `block` bytes into
/// `path`: log in, open, read requests one at a time, write(), fsync. Returns MiB/s from the
/// connection to the data being on disk, or -1 when anything fails.
inline double plainFileGet(quint16 port, const QByteArray &name, quint64 size, std::uint32_t block, const QString &path)
{
    namespace proto = dvr::protocol;
    using plain::readReply;
    using plain::sendAll;
    plain::Descriptor socket{::socket(AF_INET, SOCK_STREAM, 0)};
    const int fd = socket.fd;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return -1;
    QElapsedTimer clock;
    clock.start();
    proto::MessageHeader h;
    std::vector<char> payload;
    sendAll(fd, proto::encodeMessage(proto::Command::Login, proto::LoginRequest{"admin", "1234"}.encode(),
                                     proto::ByteOrder::Big));
    if (!readReply(fd, proto::ByteOrder::Big, &h, payload) || h.status != 0)
        return -1;
    const auto login = proto::DvrLoginInfo::decode(QByteArrayView(payload.data(), static_cast<qsizetype>(payload.size())));
    const auto order = login.byteOrder();
    sendAll(fd, proto::encodeMessage(proto::Command::OpenFile, proto::OpenFileRequest{name}.encode(), order));
    if (!readReply(fd, order, &h, payload) || h.status != 0)
        return -1;
    plain::Descriptor out{::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
    if (out.fd < 0)
        return -1;
    quint64 offset = 0;
    while (offset < size) {
        const auto want = static_cast<std::uint32_t>(std::min<quint64>(block, size - offset));
        sendAll(fd, proto::encodeMessage(proto::Command::ReadFile,
                                         proto::ReadRequest{static_cast<std::uint32_t>(offset), want}.encode(order),
                                         order));
        if (!readReply(fd, order, &h, payload) || h.status != 0 || payload.size() < 8)
            return -1;
        const size_t n = payload.size() - 8;
        if (n == 0 || ::write(out.fd, payload.data() + 8, n) != static_cast<ssize_t>(n))
            return -1;
        offset += n;
    }
    if (::fsync(out.fd) != 0)
        return -1;
    return static_cast<double>(size) / (1024.0 * 1024.0) / (static_cast<double>(clock.nsecsElapsed()) / 1e9);
}

} // namespace kestrel::bench
