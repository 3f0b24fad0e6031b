#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrel::test {

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeBytes(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return !executable || f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

/// A portable install in a temporary directory: the old test program as `kestrelpro2`, the real
/// `kestrel-update` beside it, the `portable` marker, and the Update directory.
struct TestInstall
{
    QTemporaryDir dir;

    static QByteArray oldProgram() { return readBytes(QStringLiteral(KESTREL_FAKE_OLD_PROGRAM)); }
    static QByteArray newProgram() { return readBytes(QStringLiteral(KESTREL_FAKE_NEW_PROGRAM)); }

    explicit TestInstall(bool portable = true)
    {
        EXPECT_TRUE(writeBytes(program(), oldProgram(), true));
        EXPECT_TRUE(writeBytes(updater(), readBytes(QStringLiteral(KESTREL_UPDATE_BINARY)), true));
        if (portable) {
            EXPECT_TRUE(writeBytes(dir.filePath(QStringLiteral("portable")), QByteArray()));
        }
        EXPECT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Update")));
    }

    QString path() const { return dir.path(); }
    QString program() const { return dir.filePath(QStringLiteral("kestrelpro2")); }
    QString updater() const { return dir.filePath(QStringLiteral("kestrel-update")); }
    QString updateDir() const { return dir.filePath(QStringLiteral("Update")); }
    QString download() const { return updateDir() + QStringLiteral("/kestrelpro2"); }
    /// The release manifest and its signature the download leaves beside the program.
    QString manifest() const { return updateDir() + QStringLiteral("/manifest.txt"); }
    QString manifestSignature() const { return updateDir() + QStringLiteral("/manifest.txt.sig"); }
    /// Names the release key the install trusts in its kestrelpro2.conf, as a site does.
    bool trustKey(const QString &publicKeyPath) const
    {
        return writeBytes(
            dir.filePath(QStringLiteral("kestrelpro2.conf")), "[Update]\nPublicKey=" + publicKeyPath.toUtf8() + '\n');
    }
    /// Leaves `program` in the Update directory with a manifest and signature, as a download does;
    /// a null manifest or signature is left out.
    bool placeDownload(const QByteArray &program, const QByteArray &manifestText, const QByteArray &signature) const
    {
        return writeBytes(download(), program, true) && (manifestText.isNull() || writeBytes(manifest(), manifestText))
            && (signature.isNull() || writeBytes(manifestSignature(), signature));
    }
    /// What the test programs wrote when they were started, one line per start.
    QByteArray started() const { return readBytes(dir.filePath(QStringLiteral("started.log"))); }
};

} // namespace kestrel::test
