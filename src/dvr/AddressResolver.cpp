/*
 * Turns a DVR address text into an IPv4 address in host byte order. resolve converts a text of
 * digits and points directly. A text made of six hex digits followed by the configured domain
 * becomes a hand-built DNS query, sent over UDP to the configured server and read back with a
 * small name reader. Any other text goes to getaddrinfo. Only the domain, server, port and timing
 * are kept, and no call changes them.
 */
#include "dvr/AddressResolver.h"

#include <QHostAddress>
#include <QUdpSocket>
#include <QtEndian>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

namespace kestrel::dvr {

namespace {

// A datagram longer than this is cut off by readDatagram; parseReply then fails on what is
// missing.
constexpr int ReplyBuffer = 128;
// Bounds the compression pointers followed in one name, so a pointer loop ends in failure rather
// than hanging.
constexpr int MaxPointerJumps = 32;

/// Reads a possibly compressed DNS name at `pos`; on success `pos` is just behind it.
bool readName(const QByteArray &buf, qsizetype &pos, QString *text)
{
    // `after` holds the position just past the first pointer; a name that uses a pointer ends
    // there in the message, not where the jumps led.
    qsizetype p = pos;
    qsizetype after = -1;
    int jumps = 0;
    QStringList labels;
    for (;;) {
        if (p >= buf.size())
            return false;
        const auto len = static_cast<std::uint8_t>(buf[p]);
        if (len == 0) {
            ++p;
            break;
        }
        // A length byte with both top bits set is a two-byte pointer; its low 14 bits give an
        // offset from the start of the message.
        if ((len & 0xC0) == 0xC0) {
            if (p + 1 >= buf.size() || ++jumps > MaxPointerJumps)
                return false;
            if (after < 0)
                after = p + 2;
            p = ((len & 0x3F) << 8) | static_cast<std::uint8_t>(buf[p + 1]);
            continue;
        }
        // A label running past the buffer fails the whole name.
        if (p + 1 + len > buf.size())
            return false;
        labels.append(QString::fromLatin1(buf.constData() + p + 1, len));
        p += 1 + len;
    }
    pos = after >= 0 ? after : p;
    if (text)
        *text = labels.join(QLatin1Char('.'));
    return true;
}

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

} // namespace

AddressResolver::Timing AddressResolver::Timing::from(const core::EngineIntervals &intervals)
{
    Timing t;
    // For example, dnsRetry of 1000 ms gives a 500 ms poll and a 100 ms first wait.
    t.poll = intervals.dnsRetry / 2;
    t.firstWait = intervals.dnsRetry / 10;
    return t;
}

AddressResolver::AddressResolver(const core::Settings &settings, const Timing &timing)
    : m_domain(settings.ddnsDomain.toLower())
    , m_server(settings.ddnsServer)
    , m_port(settings.ddnsPort)
    , m_timing(timing)
{
}

std::uint32_t AddressResolver::dottedQuad(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return Invalid;
    // Only the first three parts are range-checked here; the fourth is left to inet_addr, as the
    // header describes. An empty part counts as 0.
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const auto value = parts[i].isEmpty() ? 0 : parts[i].toULongLong(&ok);
        if ((!parts[i].isEmpty() && !ok) || value > 255)
            return Invalid;
    }
    return ntohl(inet_addr(text.toLatin1().constData()));
}

std::uint32_t AddressResolver::resolve(const QString &text) const
{
    // An empty text also passes this test and goes to dottedQuad, which refuses it for having
    // fewer than four parts.
    const bool dotted = std::all_of(text.begin(), text.end(),
        [](QChar c) { return c == QLatin1Char('.') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')); });
    if (dotted)
        return dottedQuad(text);

    const auto hexLength = std::find_if_not(text.begin(), text.end(), isHexDigit) - text.begin();
    // The characters from the eighth on must equal the lower-cased domain, case ignored. For
    // example, "a1b2c3" before the domain queries the value 0xA1B2C3.
    if (hexLength == 6 && !m_domain.isEmpty() && text.mid(7).toLower() == m_domain)
        return queryDynamicDns(text.left(6).toUInt(nullptr, 16));
    return systemResolver(text);
}

QByteArray AddressResolver::buildQuery(std::uint32_t v, const QString &domain)
{
    QByteArray q;
    q.append(QByteArray::fromHex("000000000001000000000000"));
    q.append(char(6));
    // The value becomes six lower-case hex digits, zero-padded; 0xAB12 gives "00ab12".
    q.append(QByteArray::number(v & 0xFFFFFF, 16).rightJustified(6, '0').toLower());
    for (const QString &label : domain.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        // Each label is cut to 63 bytes, the DNS limit for one label.
        const QByteArray l = label.toLatin1().left(63);
        q.append(static_cast<char>(l.size()));
        q.append(l);
    }
    // The zero-length label ends the name.
    q.append(char(0));
    q.append(QByteArray::fromHex("00010001"));
    return q;
}

std::uint32_t AddressResolver::parseReply(const QByteArray &reply, const QString &domain)
{
    qsizetype pos = 12;
    if (!readName(reply, pos, nullptr))
        return QueryFailed;
    // Skips the question's type and class.
    pos += 4;
    QString answer;
    if (!readName(reply, pos, &answer))
        return QueryFailed;
    // Skips the answer's type, class, TTL and data length, leaving the four address bytes.
    pos += 10;
    if (pos + 4 > reply.size())
        return QueryFailed;
    if (answer.compare(domain, Qt::CaseInsensitive) == 0)
        return QueryFailed;
    return qFromBigEndian<std::uint32_t>(reply.constData() + pos);
}

std::uint32_t AddressResolver::queryDynamicDns(std::uint32_t v) const
{
    const QHostAddress server(m_server);
    if (server.protocol() != QAbstractSocket::IPv4Protocol)
        return QueryFailed;
    const QByteArray query = buildQuery(v, m_domain);
    QUdpSocket socket;
    // With the default timing each send waits 100 ms and then up to ten 500 ms polls, about 5.1 s.
    // Four sends make the roughly 20 s worst case.
    for (int send = 0; send < m_timing.sends; ++send) {
        socket.writeDatagram(query, server, m_port);
        std::chrono::milliseconds wait = m_timing.firstWait;
        for (int check = 0; check <= m_timing.polls; ++check) {
            // A datagram already queued is read without waiting.
            if (socket.hasPendingDatagrams() || socket.waitForReadyRead(static_cast<int>(wait.count()))) {
                if (socket.hasPendingDatagrams()) {
                    QByteArray reply(ReplyBuffer, '\0');
                    const auto got = socket.readDatagram(reply.data(), reply.size());
                    if (got > 0) {
                        reply.truncate(got);
                        return parseReply(reply, m_domain);
                    }
                }
            }
            wait = m_timing.poll;
        }
    }
    return QueryFailed;
}

std::uint32_t AddressResolver::systemResolver(const QString &host)
{
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *result = nullptr;
    // Any getaddrinfo error, or an empty result, gives Invalid.
    if (getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &result) != 0 || !result)
        return Invalid;
    std::uint32_t address = Invalid;
    // The first IPv4 entry wins; later entries are ignored.
    for (addrinfo *ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET) {
            address = ntohl(reinterpret_cast<const sockaddr_in *>(ai->ai_addr)->sin_addr.s_addr);
            break;
        }
    }
    freeaddrinfo(result);
    return address;
}

} // namespace kestrel::dvr
