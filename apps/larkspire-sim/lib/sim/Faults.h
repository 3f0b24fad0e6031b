#pragma once

#include <QtGlobal>

#include <chrono>

namespace kestrel::sim {

/// Misbehaviour a simulated DVR shows on command. Every field's default is "behave"; tests set
/// fields directly on `SimulatedDvr::faults()` (simulator thread only) or through the control
/// interface. Counters that say "next k" are consumed as the DVR acts on them.
struct Faults
{
    // Login
    quint16 loginStatus = 0;       ///< non-zero: answer every login with this status (0x0101 wrong ID, 0x0400 not authorised, ...)
    bool tooManyUsers = false;     ///< end the session with "too many users" (0x0200/0x0200) instead of a login reply

    // Information chain
    quint16 infoStatus = 0;        ///< non-zero: refuse the information request with this status
    quint16 setupStatus = 0;       ///< non-zero: refuse the setup request with this status
    bool corruptInfoCheck = false; ///< information block carries a wrong check value
    bool corruptSetupCheck = false;///< setup block carries a wrong check value
    bool emptyStatus = false;      ///< status reply without payload

    // Files
    quint16 fileListStatus = 0;    ///< non-zero: refuse the file count request
    quint16 openStatus = 0;        ///< non-zero: refuse every open with this status
    quint16 readStatus = 0;        ///< non-zero: refuse every read with this status
    qint64 dropAfterBytes = -1;    ///< >= 0: close the connection once this many file bytes were sent on it
    bool dropEveryTime = false;    ///< false: the drop fires once and then clears itself
    int emptyReads = 0;            ///< the next k read requests are answered with no data
    /// Counts that lie. A DVR that claims more than it has: the count reply announces
    /// `claimFileCount` files (0: the true count); with `fullPages` every page request is answered
    /// with as many records as asked for, the real files first and made-up ones (named
    /// "lie" and the index, dated 2001, not openable) beyond them, up to the claimed count.
    quint32 claimFileCount = 0;
    bool fullPages = false;

    // Logs
    quint16 logStatus = 0;         ///< non-zero: refuse every log request with this status
    quint32 claimLogUnits = 0;     ///< non-zero: every log page announces this many units, whatever it carries
    quint32 claimLogTotal = 0;     ///< non-zero: every log reply reports this total instead of the ring's

    // Transport
    bool stall = false;                            ///< read requests but answer none
    quint16 ignoreCommand = 0;                     ///< non-zero: requests with this command are read and left unanswered
    std::chrono::milliseconds replyDelay{0};       ///< hold every reply this long
    qint64 bandwidth = 0;                          ///< > 0: cap the bytes per second sent on each connection
    int pieceSize = 0;                             ///< > 0: send replies in pieces of this many bytes, one per event-loop turn
    int coalesce = 0;                              ///< > 1: hold replies until this many are ready, then send them in one write
};

} // namespace kestrel::sim
