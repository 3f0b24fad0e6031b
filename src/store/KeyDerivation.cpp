/*
 * Derives the raw SQLCipher key for a password and salt with OpenSSL's PBKDF2. The digest and
 * round count match the major version of the linked SQLCipher, which is read once through an
 * in-memory database. Keys are cached per password and salt in a process-wide table behind a
 * mutex, and a counter records each derivation that the table did not serve.
 */
#include "store/KeyDerivation.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <atomic>
#include <stdexcept>

namespace kestrel::store {

namespace {

struct KdfParameters
{
    const EVP_MD *digest;
    int iterations;
};

// SQLCipher 3 derives with PBKDF2-HMAC-SHA1 and 64,000 rounds; version 4 with PBKDF2-HMAC-SHA512
// and 256,000 rounds. Ask the linked library which one it is, once.
KdfParameters kdfParameters()
{
    static const KdfParameters params = [] {
        int major = 3;
        sqlite3 *db = nullptr;
        if (sqlite3_open(":memory:", &db) == SQLITE_OK) {
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(db, "PRAGMA cipher_version", -1, &st, nullptr) == SQLITE_OK
                && sqlite3_step(st) == SQLITE_ROW) {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
                if (text)
                    major = std::atoi(text);
            }
            sqlite3_finalize(st);
        }
        // Called even when the open failed, since SQLite may hand back a handle that still needs
        // releasing; closing a null handle does nothing.
        sqlite3_close(db);
        return major >= 4 ? KdfParameters{EVP_sha512(), 256000} : KdfParameters{EVP_sha1(), 64000};
    }();
    return params;
}

std::atomic<int> g_derivations{0};

} // namespace

QByteArray KeyDerivation::derive(const QString &password, const QByteArray &salt)
{
    static QMutex mutex;
    static QHash<QByteArray, QByteArray> cache; // password UTF-8 + '\0' + salt -> key
    const QByteArray pw = password.toUtf8();
    const QByteArray cacheKey = pw + '\0' + salt;
    {
        QMutexLocker lock(&mutex);
        const auto it = cache.constFind(cacheKey);
        if (it != cache.constEnd())
            return *it;
    }
    // The lock is not held during the slow derivation, so two threads missing the same entry may
    // both derive; the second insert stores the same key again.
    const KdfParameters params = kdfParameters();
    QByteArray key(KeySize, '\0');
    if (PKCS5_PBKDF2_HMAC(pw.constData(), static_cast<int>(pw.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), static_cast<int>(salt.size()),
                          params.iterations, params.digest, KeySize, reinterpret_cast<unsigned char *>(key.data()))
        != 1)
        throw std::runtime_error("key derivation failed");
    ++g_derivations;
    QMutexLocker lock(&mutex);
    cache.insert(cacheKey, key);
    return key;
}

QByteArray KeyDerivation::rawKeyPragmaValue(const QString &password, const QByteArray &salt)
{
    // A 32-byte key and a 16-byte salt give 64 plus 32 hex digits inside x'...', and the whole
    // value is wrapped in double quotes.
    return "\"x'" + derive(password, salt).toHex() + salt.toHex() + "'\"";
}

QByteArray KeyDerivation::newSalt()
{
    QByteArray salt(SaltSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), SaltSize) != 1)
        throw std::runtime_error("no random bytes for a database salt");
    return salt;
}

int KeyDerivation::derivationCount()
{
    return g_derivations.load();
}

} // namespace kestrel::store
