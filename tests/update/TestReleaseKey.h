#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kestrel::test {

/// Runs `program` with `arguments` in `dir`; false (and `error` set) unless it ends with 0.
bool runTool(const QString &program, const QStringList &arguments, const QString &dir, QString *error);

/// A release key pair made with openssl for the tests, and releases signed with it by the release
/// script itself, so that the tests check what a real release looks like.
class TestReleaseKey
{
public:
    /// Makes a new Ed25519 key pair; false with a message in error() when openssl fails.
    bool create();
    QString error() const { return m_error; }

    QString privateKeyPath() const { return m_dir.filePath(QStringLiteral("release-key.pem")); }
    QString publicKeyPath() const { return m_dir.filePath(QStringLiteral("release-key.pub")); }

    /// The Ed25519 signature of `data` (64 bytes); empty when openssl fails.
    QByteArray sign(const QByteArray &data) const;
    /// scripts/sign-release.sh for `program` as `version` ("2.0.10.1") into `outDir`: the server's
    /// layout, outDir/kestrel2/v1/...
    bool signRelease(const QByteArray &program, const QString &version, const QString &outDir);

    /// The release script's manifest of `program` as `version`, and the manifest's signature.
    struct Release
    {
        QByteArray manifest;
        QByteArray signature;
    };
    Release release(const QByteArray &program, const QString &version);
    /// A manifest as `release()` made it, with the value of `field` replaced by `value` (the line
    /// added when the manifest has none), signed again with this key.
    Release edited(const Release &release, const QByteArray &field, const QByteArray &value) const;

private:
    QTemporaryDir m_dir;
    mutable QString m_error;
    int m_releases = 0;
};

/// `manifest` with the line "field=..." replaced by "field=value", or that line added.
QByteArray withManifestField(const QByteArray &manifest, const QByteArray &field, const QByteArray &value);

} // namespace kestrel::test
