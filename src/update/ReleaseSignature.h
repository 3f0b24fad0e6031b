#pragma once

#include <QByteArray>
#include <QString>

namespace kestrel::update {

/// Checks the detached Ed25519 signature the update server publishes beside a program.
///
/// The signature is the raw 64-byte Ed25519 signature over the program's bytes, as
/// `openssl pkeyutl -sign -rawin` writes it (scripts/sign-release.sh). The public key is built
/// in; a site with its own update server names its own PEM key in kestrelpro2.conf.
class ReleaseSignature
{
public:
    /// The key built into the program (PEM).
    static QByteArray builtInPublicKey();

    /// A checker for the key in `pem` (a PEM "PUBLIC KEY" block of an Ed25519 key).
    explicit ReleaseSignature(QByteArray pem);
    /// The key from the PEM file at `path`, or the built-in key when `path` is empty.
    static ReleaseSignature fromKeyFile(const QString &path);

    /// False when the key could not be read or is not an Ed25519 key; error() says why.
    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    /// True when `signature` is a valid signature of `data` under the key.
    bool verify(const QByteArray &data, const QByteArray &signature) const;
    /// verify() over the whole file at `path`.
    bool verifyFile(const QString &path, const QByteArray &signature) const;

private:
    QByteArray m_pem;
    QString m_error;
};

} // namespace kestrel::update
