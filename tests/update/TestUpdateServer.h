#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace kestrel::test {

/// The local HTTPS update server of the tests (update_server.py), with a certificate and an
/// Ed25519 signing key pair made when it starts. One per test program: each test publishes its
/// files under a prefix of its own, whose first word chooses the server's behaviour (see the
/// script): prefix "short-3" serves /short-3/kestrel2/v1/... with a short body.
class TestUpdateServer
{
public:
    /// Starts the server; false with a message in error() when openssl or python3 are missing.
    bool start();
    QString error() const { return m_error; }

    /// https://127.0.0.1:<port>/<prefix>
    QUrl url(const QString &prefix) const;
    /// The server's certificate (the authority to trust) and the test signing key's public half.
    QString certificatePath() const { return m_dir.filePath(QStringLiteral("cert.pem")); }
    QString publicKeyPath() const { return m_dir.filePath(QStringLiteral("sign-public.pem")); }
    QString privateKeyPath() const { return m_dir.filePath(QStringLiteral("sign-private.pem")); }
    /// A second certificate for localhost that nobody trusts.
    QString strangerCertificatePath() const { return m_dir.filePath(QStringLiteral("stranger.pem")); }

    /// Publishes `program` signed with the test key, and `versionFile` as it is, under `prefix`.
    bool publish(const QString &prefix, const QByteArray &program, const QByteArray &versionFile);
    /// Publishes only a version file.
    bool publishVersionFile(const QString &prefix, const QByteArray &versionFile);
    /// Replaces the published signature by `signature`.
    bool replaceSignature(const QString &prefix, const QByteArray &signature);
    /// Removes the published signature.
    bool removeSignature(const QString &prefix);
    /// A signature of the published program by the private key at `keyPath`.
    QByteArray signatureBy(const QString &keyPath, const QString &prefix);
    /// A second Ed25519 key the program does not trust.
    QString strangerSigningKeyPath() const { return m_dir.filePath(QStringLiteral("stranger-sign.pem")); }
    /// The request lines the server has seen, oldest first ("<path> <agent>").
    QList<QByteArray> requests() const;

    ~TestUpdateServer();

private:
    QString root() const { return m_dir.filePath(QStringLiteral("root")); }
    QString releaseDir(const QString &prefix) const;
    bool run(const QString &program, const QStringList &arguments);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_server;
    int m_port = 0;
    QString m_error;
};

} // namespace kestrel::test
