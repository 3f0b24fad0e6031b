#pragma once

#include "jet/JetError.h"

#include <QString>

#include <chrono>
#include <cstdint>

namespace kestrel::jet {

class JetStreamDecoder;

/// How the reader process that parses a Jet file is found and bounded. Zero values are filled
/// from the file's size by forFile(): limits generous for real files of any size up to 2 GiB,
/// that still end a reader that loops or grows without end.
struct JetReaderLimits
{
    /// The reader program; empty: kestrel-jet-reader beside the running program, else the one
    /// $KESTREL_JET_READER names.
    QString program;
    /// Wall-clock time until the program kills the reader.
    std::chrono::milliseconds timeout { 0 };
    /// Processor time the reader may use (RLIMIT_CPU).
    int cpuSeconds = 0;
    /// Address space of the reader (RLIMIT_AS). Not set in builds with AddressSanitizer or
    /// ThreadSanitizer, which reserve terabytes of address space for themselves.
    std::int64_t memoryBytes = 0;

    JetReaderLimits forFile(std::int64_t fileSize) const;
};

/// The reader program beside the running program, or the one $KESTREL_JET_READER names.
QString defaultJetReaderProgram();

/// Whether this build sets the reader's address-space limit (see memoryBytes).
bool jetReaderAddressLimitSet();

/// Runs the reader program on the Jet file open (and sealed) on `fd`, `fileSize` bytes, under
/// `limits`, and feeds what it writes to `decoder`. None when the reader ended normally after a
/// whole stream that the decoder accepted; NoReader when the program cannot be started; Damaged
/// for everything else: the reader crashed, was killed by a limit or the time-out, ended with an
/// error, or wrote anything the decoder refused. The reader is always gone when this returns.
/// Blocks the calling thread (any thread) until then; only async-signal-safe calls run between
/// fork and exec.
JetError runJetReaderProcess(int fd, std::int64_t fileSize, const JetReaderLimits &limits, JetStreamDecoder *decoder);

} // namespace kestrel::jet
