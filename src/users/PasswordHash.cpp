/*
 * Makes and checks salted PBKDF2-HMAC-SHA256 password texts with OpenSSL. hash() draws a random
 * salt, derives the hash and writes scheme, rounds, salt and hash joined by '$'. verify() parses
 * that text, rejects any malformed part, derives again with the stored rounds and compares in
 * constant time. decoy() gives a text that passes every parse check, so verifying against it costs
 * a full derivation. equalPlain() compares plain passwords without leaking where they differ.
 */
#include "users/PasswordHash.h"

#include <QByteArray>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>

namespace kestrel::users::password {

namespace {

const QString Scheme = QStringLiteral("pbkdf2-sha256");
constexpr auto Base64 = QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals;
/// Stored texts claiming more rounds than this are refused rather than computed for minutes.
constexpr int MaxRounds = 10'000'000;

// Returns an empty array when OpenSSL reports failure, which both callers treat as failure.
QByteArray derive(const QString &password, const QByteArray &salt, int rounds)
{
    const QByteArray pw = password.toUtf8();
    QByteArray out(HashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(pw.constData(), static_cast<int>(pw.size()),
            reinterpret_cast<const unsigned char *>(salt.constData()), static_cast<int>(salt.size()), rounds,
            EVP_sha256(), HashBytes, reinterpret_cast<unsigned char *>(out.data()))
        != 1)
        return {};
    return out;
}

bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    // A size mismatch answers at once; only equal-sized arrays reach the constant-time comparison.
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), static_cast<std::size_t>(a.size())) == 0;
}

} // namespace

QString hash(const QString &password, int rounds)
{
    // Out-of-range counts are pulled in: 0 becomes 1, 20,000,000 becomes 10,000,000.
    rounds = std::clamp(rounds, 1, MaxRounds);
    QByteArray salt(SaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), SaltBytes) != 1)
        return {};
    const QByteArray derived = derive(password, salt, rounds);
    if (derived.isEmpty())
        return {};
    // Unpadded base64 makes the 16-byte salt 22 characters and the 32-byte hash 43.
    return QStringLiteral("%1$%2$%3$%4")
        .arg(Scheme)
        .arg(rounds)
        .arg(QString::fromLatin1(salt.toBase64(Base64)), QString::fromLatin1(derived.toBase64(Base64)));
}

bool verify(const QString &password, const QString &stored, int *computed)
{
    if (computed)
        *computed = 0;
    const QStringList parts = stored.split(QLatin1Char('$'));
    // A '$' anywhere else, or a missing part, changes the count and rejects the text.
    if (parts.size() != 4 || parts[0] != Scheme)
        return false;
    bool ok = false;
    const int rounds = parts[1].toInt(&ok);
    if (!ok || rounds < 1 || rounds > MaxRounds)
        return false;
    const auto salt
        = QByteArray::fromBase64Encoding(parts[2].toLatin1(), Base64 | QByteArray::AbortOnBase64DecodingErrors);
    const auto expected
        = QByteArray::fromBase64Encoding(parts[3].toLatin1(), Base64 | QByteArray::AbortOnBase64DecodingErrors);
    // An empty salt or a hash of any other length is rejected before any derivation.
    if (!salt || !expected || salt.decoded.isEmpty() || expected.decoded.size() != HashBytes)
        return false;
    // Set only once the derivation below is certain to run.
    if (computed)
        *computed = rounds;
    // A failed derivation returns an empty array, whose size mismatch gives false.
    return sameBytes(derive(password, salt.decoded, rounds), expected.decoded);
}

QString decoy(int rounds)
{
    // A salt and a hash of zero bytes: PBKDF2 gives all zeros for no password anybody can find.
    return QStringLiteral("%1$%2$%3$%4")
        .arg(Scheme)
        .arg(std::clamp(rounds, 1, MaxRounds))
        .arg(QString::fromLatin1(QByteArray(SaltBytes, '\0').toBase64(Base64)),
            QString::fromLatin1(QByteArray(HashBytes, '\0').toBase64(Base64)));
}

bool equalPlain(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    // Compare over the longer length so that the time says nothing about a common prefix.
    const qsizetype n = std::max(x.size(), y.size());
    QByteArray px = x, py = y;
    px.resize(n, '\0');
    py.resize(n, '\0');
    const bool same = CRYPTO_memcmp(px.constData(), py.constData(), static_cast<std::size_t>(n)) == 0;
    // The size check is needed: "abc" and "abc" followed by a NUL character pad to the same four
    // bytes, but their sizes of 3 and 4 make them unequal.
    return same && x.size() == y.size();
}

} // namespace kestrel::users::password
