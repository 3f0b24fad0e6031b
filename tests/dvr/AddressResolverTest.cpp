// Address resolution: dotted quads without network, the dynamic-DNS query against a local UDP
// responder, and the retry timing with shortened intervals.
#include "dvr/AddressResolver.h"

#include <QList>
#include <QtEndian>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

using namespace kestrel;
using kestrel::dvr::AddressResolver;

namespace {

/// A UDP name server on 127.0.0.1 that records the queries and answers them through `answer`
/// (an empty answer means silence). Runs on its own thread because resolve() blocks.
class Responder
{
public:
    // Binds a datagram socket to the loopback address with port zero, so the kernel picks a free
    // port, and getsockname reads that port back for port(). The serving thread starts last
    // because serve() uses m_fd, and it must not start before the socket is bound.
    explicit Responder(std::function<QByteArray(const QByteArray &)> answer)
        : m_answer(std::move(answer))
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // Sets the stop flag and joins before closing the socket, so serve() never polls or reads a
    // closed descriptor. The 10 ms poll timeout bounds how long the join waits.
    ~Responder()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    std::uint16_t port() const { return m_port; }
    // Returns a copy taken under the mutex because serve() appends from its own thread while the
    // test reads.
    QList<QByteArray> queries() const
    {
        std::lock_guard lock(m_mutex);
        return m_queries;
    }

private:
    // Loops until m_stop is set, waking at least every 10 ms from poll so that a stop is seen
    // promptly. Each datagram is recorded before `answer` is called, so queries() also counts the
    // ones left unanswered. Only the first 512 bytes of a datagram are kept. A non-empty reply
    // goes back to the sender's own address.
    void serve()
    {
        while (!m_stop) {
            pollfd p { m_fd, POLLIN, 0 };
            if (::poll(&p, 1, 10) <= 0)
                continue;
            char buf[512];
            sockaddr_in from {};
            socklen_t len = sizeof from;
            const auto n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
            if (n <= 0)
                continue;
            const QByteArray query(buf, n);
            {
                std::lock_guard lock(m_mutex);
                m_queries.append(query);
            }
            const QByteArray reply = m_answer(query);
            if (!reply.isEmpty())
                ::sendto(m_fd, reply.constData(), static_cast<size_t>(reply.size()), 0,
                    reinterpret_cast<sockaddr *>(&from), len);
        }
    }

    std::function<QByteArray(const QByteArray &)> m_answer;
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QList<QByteArray> m_queries;
};

// The configured domain is in mixed case, while the tests resolve names in other cases. The
// resolver therefore has to match the domain without regard to case.
core::Settings settingsFor(std::uint16_t port)
{
    core::Settings s = core::Settings::defaults();
    s.ddnsDomain = QStringLiteral("Dvr.Invalid");
    s.ddnsServer = QStringLiteral("127.0.0.1");
    s.ddnsPort = port;
    return s;
}

// The silent-server test below takes its lower bound on duration from these two values.
AddressResolver::Timing fastTiming()
{
    AddressResolver::Timing t;
    t.firstWait = std::chrono::milliseconds(1);
    t.poll = std::chrono::milliseconds(5);
    return t;
}

/// A reply that copies the question and answers with `answerName` (raw name bytes) and `address`.
QByteArray replyTo(const QByteArray &query, const QByteArray &answerName, std::uint32_t address)
{
    // Starting from the query keeps its identifier and question section. The answer name can then
    // point back into it at offset 12, where the question name begins after the 12-byte header.
    QByteArray r = query;
    r[2] = char(0x84);
    r[7] = 1; // one answer
    r.append(answerName);
    r.append(QByteArray::fromHex("000100010000003c0004"));
    char a[4];
    // The address is written most significant byte first, so 0xC0000205 arrives as the bytes C0 00
    // 02 05.
    qToBigEndian(address, a);
    r.append(a, 4);
    return r;
}

} // namespace

// The cases pin the rules exactly. A malformed text, an empty text, an overlong number, or a part
// above 255 in one of the first three places gives 0. A part above 255 in the fourth place gives
// all bits set instead.
TEST(AddressResolver, DottedQuadsFollowTheExactRules)
{
    const AddressResolver resolver(settingsFor(9), fastTiming());
    struct Case
    {
        const char *text;
        std::uint32_t expected;
    };
    const Case cases[] = {
        { "192.168.1.20", 0xC0A80114u },
        { "10.0.0.1", 0x0A000001u },
        { "192.168.1", 0 }, // three parts
        { "1.2.3.4.5", 0 }, // four points
        { "256.1.1.1", 0 }, // a first part above 255
        { "1.2.300.4", 0 }, // a third part above 255
        { "1.2.3.256", 0xFFFFFFFFu }, // a fourth part above 255: all bits
        { "", 0 },
        { "99999999999999999999.1.1.1", 0 },
    };
    // Streaming the text into the failure message names the input that did not match.
    for (const auto &c : cases)
        EXPECT_EQ(resolver.resolve(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(AddressResolver, QueryBytesAndAnswerFromTheNameServer)
{
    Responder ns([](const QByteArray &q) {
        // Answer name as a compression pointer to the question name (offset 12).
        return replyTo(q, QByteArray::fromHex("c00c"), 0xC0000205u);
    });
    const AddressResolver resolver(settingsFor(ns.port()), fastTiming());
    // The name is six hex digits, a separator and the configured domain in another case. It is
    // sent to the Responder, and the address from its reply is returned.
    EXPECT_EQ(resolver.resolve(QStringLiteral("0A0B0C.dvr.INVALID")), 0xC0000205u);
    ASSERT_EQ(ns.queries().size(), 1);
    // A 12-byte header with identifier 0 and one question comes first. Then come the label 0a0b0c
    // (length 6), the labels dvr and invalid (12 bytes, 1+3+1+7), the terminating zero byte and
    // the closing four bytes. The digits and the domain are both lowercased although the request
    // wrote them in upper case.
    const QByteArray expected = QByteArray::fromHex("000000000001000000000000")
        + QByteArray("\x06"
                     "0a0b0c")
        + QByteArray("\x03"
                     "dvr\x07"
                     "invalid",
            12)
        + QByteArray(1, '\0') + QByteArray::fromHex("00010001");
    EXPECT_EQ(ns.queries()[0].toHex(), expected.toHex());
    // buildQuery with the same number and domain produces exactly the bytes that were sent.
    EXPECT_EQ(AddressResolver::buildQuery(0x0A0B0C, QStringLiteral("dvr.invalid")), expected);

    // The separator is not checked.
    EXPECT_EQ(resolver.resolve(QStringLiteral("abcdef-dvr.invalid")), 0xC0000205u);
    // The second name sent exactly one new query, so the first answer was not reused for it.
    EXPECT_EQ(ns.queries().size(), 2);
}

TEST(AddressResolver, BareDomainAnswerAndSilenceGiveMinusOne)
{
    Responder bare([](const QByteArray &q) {
        // A pointer to the domain part of the question (offset 19): the bare domain.
        return replyTo(q, QByteArray::fromHex("c013"), 0x01020304u);
    });
    // The answer name points at offset 19, which is 12 for the header plus one length byte plus
    // the six digits of 123456. It therefore names only dvr.invalid, and an answer for a name
    // other than the one asked gives QueryFailed.
    EXPECT_EQ(AddressResolver(settingsFor(bare.port()), fastTiming()).resolve(QStringLiteral("123456.dvr.invalid")),
        AddressResolver::QueryFailed);

    Responder silent([](const QByteArray &) { return QByteArray(); });
    // With a first wait of 1 ms and polls of 5 ms, the check below expects four sends and at least
    // 4 × (1 + 10 × 5) = 204 ms in total.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(AddressResolver(settingsFor(silent.port()), fastTiming()).resolve(QStringLiteral("123456.dvr.invalid")),
        AddressResolver::QueryFailed);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(silent.queries().size(), 4) << "four sends, then give up";
    EXPECT_GE(took, std::chrono::milliseconds(4 * (1 + 10 * 5)));

    // Echoing the first 20 bytes of the query gives a reply that ends inside the question, which
    // must fail too.
    Responder shortReply([](const QByteArray &q) { return q.left(20); });
    EXPECT_EQ(
        AddressResolver(settingsFor(shortReply.port()), fastTiming()).resolve(QStringLiteral("123456.dvr.invalid")),
        AddressResolver::QueryFailed);
}

TEST(AddressResolver, OtherNamesGoToTheSystemResolver)
{
    Responder ns([](const QByteArray &q) { return replyTo(q, QByteArray::fromHex("c00c"), 0x01020304u); });
    const AddressResolver resolver(settingsFor(ns.port()), fastTiming());
    // localhost is neither a dotted quad nor six hex digits before the configured domain. It is
    // answered by the system resolver as 127.0.0.1.
    EXPECT_EQ(resolver.resolve(QStringLiteral("localhost")), 0x7F000001u);
    // Five or seven hex digits, or another domain: not the maker's name server.
    resolver.resolve(QStringLiteral("12345.dvr.invalid"));
    resolver.resolve(QStringLiteral("1234567.dvr.invalid"));
    resolver.resolve(QStringLiteral("123456.other.invalid"));
    // None of the three names reached the Responder; their results are not checked here.
    EXPECT_TRUE(ns.queries().isEmpty());
}

TEST(AddressResolver, RepliesAreNeverReadPastTheirEnd)
{
    const QString domain = QStringLiteral("dvr.invalid");
    // parseReply and buildQuery are called directly, with no socket, so every truncation can be
    // tried.
    const QByteArray q = AddressResolver::buildQuery(1, domain);
    const QByteArray good = replyTo(q, QByteArray::fromHex("c00c"), 0x05060708u);
    EXPECT_EQ(AddressResolver::parseReply(good, domain), 0x05060708u);
    // Every prefix, from empty up to one byte short of the full reply, must fail. A reply is
    // therefore accepted only when all the bytes its parse needs are present.
    for (qsizetype n = 0; n < good.size(); ++n)
        EXPECT_EQ(AddressResolver::parseReply(good.left(n), domain), AddressResolver::QueryFailed) << n;
    // A pointer loop ends instead of spinning.
    QByteArray loop = q.left(12) + QByteArray::fromHex("c00c");
    // The answer name at offset 12 is a pointer to offset 12, that is to itself, so following it
    // never reaches a terminating label.
    EXPECT_EQ(AddressResolver::parseReply(loop, domain), AddressResolver::QueryFailed);
}
