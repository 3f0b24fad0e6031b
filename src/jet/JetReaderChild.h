#pragma once

namespace kestrel::jet {

/// Exit codes of the reader process besides 0 (the stream was written whole).
enum JetReaderExit {
    ReaderUsage = 2, ///< the input is not a file
    ReaderDamaged = 3, ///< libmdb cannot open the file or read its catalogue
    ReaderOutputFailed = 4, ///< the stream could not be written
};

/// The work of the reader process (kestrel-jet-reader): the Jet 4 file open on `inFd` (a regular
/// file, mapped, never written) is read through libmdb, and every user table with the values of
/// all its rows is written to `outFd` in the stream of JetStream.h. Returns the process's exit
/// code. libmdb reads files nobody vouches for and may crash or run away on a damaged one; it is
/// therefore only ever called in this process, never in the program's own.
int runJetReader(int inFd, int outFd);

} // namespace kestrel::jet
