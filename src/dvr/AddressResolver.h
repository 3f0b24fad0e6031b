#pragma once

#include "core/EngineIntervals.h"
#include "core/Settings.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>

namespace kestrel::dvr {

/// Turns the address text of a DVR record into an IPv4 address: a dotted quad directly, a name
/// "<six hex digits>.<dynamic-DNS domain>" through a DNS query sent straight to the maker's name
/// server, anything else through the system resolver.
///
/// Blocks its caller for up to about 20 seconds (an unanswered dynamic-DNS query), so callers
/// run it off the engine thread. It keeps no state between calls; several threads may use one
/// resolver at once.
class AddressResolver
{
public:
    /// 0: not a valid address.
    static constexpr std::uint32_t Invalid = 0;
    /// All bits set: the dynamic-DNS query failed (also what a dotted quad with a fourth part
    /// above 255 converts to).
    static constexpr std::uint32_t QueryFailed = 0xFFFFFFFFu;

    /// Timing of the dynamic-DNS query: after each send, wait `firstWait`, then check for a reply
    /// up to `polls` times `poll` apart; give up after `sends` unanswered sends.
    struct Timing
    {
        std::chrono::milliseconds firstWait { 100 };
        std::chrono::milliseconds poll { 500 };
        int polls = 10;
        int sends = 4;

        /// The engine's timing: `dnsRetry` is the spacing of the checks for a reply and a tenth of
        /// it the first wait (1 s gives the product's 100 ms and 500 ms).
        static Timing from(const core::EngineIntervals &intervals);
    };

    AddressResolver(const core::Settings &settings, const Timing &timing);

    /// The address in host byte order, Invalid or QueryFailed.
    std::uint32_t resolve(const QString &text) const;

    /// The DNS query message for the 24-bit value `v` under `domain`.
    static QByteArray buildQuery(std::uint32_t v, const QString &domain);
    /// The address in the answer of `reply`, QueryFailed when the reply is too short or names
    /// the bare domain.
    static std::uint32_t parseReply(const QByteArray &reply, const QString &domain);
    /// The value of the dotted quad rule: Invalid for a malformed text, else the platform's
    /// conversion. Only for texts of digits and points.
    static std::uint32_t dottedQuad(const QString &text);

private:
    std::uint32_t queryDynamicDns(std::uint32_t v) const;
    static std::uint32_t systemResolver(const QString &host);

    QString m_domain; ///< lower case
    QString m_server;
    std::uint16_t m_port;
    Timing m_timing;
};

} // namespace kestrel::dvr
