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
#include <functional>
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

/// Variations of the plain loop that show where a copy path spends its time.
struct PlainGetOptions
{
    /// Replaces the write() of each block (false: the copy failed); `fd` is the output file.
    std::function<bool(int fd, const char *data, size_t size)> write;
    /// Runs on each block after its write and before the loop goes on (a hash, say).
    std::function<void(const char *data, size_t size)> afterWrite;
    /// Ask for the next block as soon as a block has arrived, before writing it: still one request
    /// outstanding, but the DVR's next reply overlaps the write and afterWrite.
    bool requestAhead = false;
};

/// Fetches `name` (`size` bytes) from the DVR on 127.0.0.1:`port` in blocks of `block` bytes into
/// `path`: log in, open, read requests one at a time, write(), fsync. Returns MiB/s from the
/// connection to the data being on disk, or -1 when anything fails.
inline double plainFileGet(quint16 port, const QByteArray &name, quint64 size, std::uint32_t block, const QString &path,
                           const PlainGetOptions &options = {})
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
    const auto request = [&](quint64 at) {
        const auto want = static_cast<std::uint32_t>(std::min<quint64>(block, size - at));
        return sendAll(fd, proto::encodeMessage(proto::Command::ReadFile,
                                                proto::ReadRequest{static_cast<std::uint32_t>(at), want}.encode(order),
                                                order));
    };
    quint64 offset = 0;
    if (size > 0 && !request(0))
        return -1;
    while (offset < size) {
        if (!readReply(fd, order, &h, payload) || h.status != 0 || payload.size() < 8)
            return -1;
        const size_t n = payload.size() - 8;
        if (n == 0)
            return -1;
        const quint64 next = offset + n;
        if (options.requestAhead && next < size && !request(next))
            return -1;
        if (options.write ? !options.write(out.fd, payload.data() + 8, n)
                          : ::write(out.fd, payload.data() + 8, n) != static_cast<ssize_t>(n))
            return -1;
        if (options.afterWrite)
            options.afterWrite(payload.data() + 8, n);
        offset = next;
        if (!options.requestAhead && offset < size && !request(offset))
            return -1;
    }
    if (::fsync(out.fd) != 0)
        return -1;
    return static_cast<double>(size) / (1024.0 * 1024.0) / (static_cast<double>(clock.nsecsElapsed()) / 1e9);
}

} // namespace kestrel::bench
