#pragma once

#include <QByteArray>
#include <QString>

namespace kestrel::store {

/// Turns a database password and a file's 16-byte salt into the raw key SQLCipher would derive
/// from `PRAGMA key = '<password>'`, so a file can be opened with the raw key instead.
///
/// SQLCipher's derivation (PBKDF2 with tens of thousands of rounds) costs tens of milliseconds;
/// every database operation opens its own connection, so the result is cached for the life of
/// the process per (password, salt). The cache is shared by all threads and guarded by a mutex.
class KeyDerivation
{
public:
    static constexpr int SaltSize = 16;
    static constexpr int KeySize = 32;

    /// The `PRAGMA key` argument for a raw key and salt: x'<64 hex key><32 hex salt>'.
    static QByteArray rawKeyPragmaValue(const QString &password, const QByteArray &salt);

    /// The derived 32-byte key (cached).
    static QByteArray derive(const QString &password, const QByteArray &salt);

    /// 16 random bytes for a new database file.
    static QByteArray newSalt();

    /// How many derivations actually ran (not served from the cache); for tests and benchmarks.
    static int derivationCount();
};

} // namespace kestrel::store
