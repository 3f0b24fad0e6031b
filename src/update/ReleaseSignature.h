#pragma once

#include "update/ReleaseKey.h"

#include <QByteArray>
#include <QString>

namespace kestrel::update {

/// The release key in Qt's terms: the public half of the key that signs release manifests
/// (Ed25519, raw 64-byte signatures as `openssl pkeyutl -sign -rawin` writes them;
/// scripts/sign-release.sh). The key is built in; a site with its own update server names its own
/// PEM key in kestrelpro2.conf. The checking itself is ReleaseKey's, shared with the update program.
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
    bool isValid() const { return m_key.isValid(); }
    QString error() const { return QString::fromStdString(m_key.error()); }
    const ReleaseKey &key() const { return m_key; }

    /// True when `signature` is a valid signature of `data` under the key.
    bool verify(const QByteArray &data, const QByteArray &signature) const;
    /// verify() over the whole file at `path`.
    bool verifyFile(const QString &path, const QByteArray &signature) const;

private:
    explicit ReleaseSignature(ReleaseKey key);

    ReleaseKey m_key;
};

} // namespace kestrel::update
