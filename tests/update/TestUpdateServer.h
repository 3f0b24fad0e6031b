#pragma once

#include "TestReleaseKey.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace kestrel::test {

/// The local HTTPS update server of the tests (update_server.py), with a certificate and an
/// Ed25519 release key pair made when it starts. One per test program: each test publishes its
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
    QString publicKeyPath() const { return m_signing.publicKeyPath(); }
    /// A second certificate for localhost that nobody trusts.
    QString strangerCertificatePath() const { return m_dir.filePath(QStringLiteral("stranger.pem")); }

    /// Publishes `program` as release `releaseVersion`, signed with the test key by the release
    /// script, and then `versionFile` as it is, under `prefix`.
    bool publish(const QString &prefix, const QByteArray &program, const QByteArray &versionFile,
        const QString &releaseVersion = QStringLiteral("2.0.10.1"));
    /// Publishes only a version file.
    bool publishVersionFile(const QString &prefix, const QByteArray &versionFile);
    /// A published file of the release under `prefix` ("manifest.txt", "KestrelPRO2.exe", ...).
    QByteArray releaseFile(const QString &prefix, const QString &name) const;
    /// Replaces (or with empty `bytes`, removes) a published file of the release.
    bool replaceReleaseFile(const QString &prefix, const QString &name, const QByteArray &bytes);
    bool removeReleaseFile(const QString &prefix, const QString &name);
    /// The key the published releases are signed with, and a second one nobody trusts.
    TestReleaseKey &signingKey() { return m_signing; }
    TestReleaseKey &strangerKey() { return m_stranger; }
    /// The request lines the server has seen, oldest first ("<path> <agent>").
    QList<QByteArray> requests() const;

    ~TestUpdateServer();

private:
    QString root() const { return m_dir.filePath(QStringLiteral("root")); }
    QString releaseDir(const QString &prefix) const;
    bool run(const QString &program, const QStringList &arguments);

    QTemporaryDir m_dir;
    TestReleaseKey m_signing;
    TestReleaseKey m_stranger;
    std::unique_ptr<QProcess> m_server;
    int m_port = 0;
    QString m_error;
};

} // namespace kestrel::test
