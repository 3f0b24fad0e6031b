#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace kestrel::store {
class DatabaseFiles;
}

namespace kestrel::backup {

/// The result of re-reading one completed copy against the SHA-256 its catalogue row recorded
/// when the copy was made.
struct VerifiedCopy
{
    enum Outcome {
        Verified, ///< the recording bytes on disk hash to the recorded value
        Changed,  ///< they do not (or the file's length is not the copy's length)
        Missing,  ///< the local file is gone
        Unhashed, ///< the copy predates the hashes: nothing to compare with
    };
    QString mac6;
    QString path;
    Outcome outcome = Unhashed;
    QString detail;
};

/// Re-reads every completed copy (FILE_STATE 3) of the catalogues of `macs` (every DVR in
/// MAC_TABLE when empty), hashing the recording bytes after the player head, and reports each
/// through `report` as it is done. Runs on the calling thread; reads only. Returns the number of
/// copies that are not Verified, or -1 when the catalogue cannot be opened.
int verifyCopies(const store::DatabaseFiles &files, const QStringList &macs,
                 const std::function<void(const VerifiedCopy &)> &report);

/// "verified", "changed", "missing", "no hash".
QString outcomeText(VerifiedCopy::Outcome outcome);

} // namespace kestrel::backup
