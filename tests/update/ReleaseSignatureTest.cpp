// The detached Ed25519 signature over a downloaded program.
#include "update/ReleaseSignature.h"

#include <QProcess>
#include <QTemporaryDir>

#include "TestInstall.h"

#include <gtest/gtest.h>

using kestrel::update::ReleaseSignature;

namespace {

// Each test gets its own temporary directory, and the openssl command-line tool runs in it to make
// keys and signatures, so openssl must be on PATH.
class ReleaseSignatureTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString file(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Marks the test failed if openssl does not finish within 30 s or exits nonzero, and reports
    // its error output.
    void openssl(const QStringList &args)
    {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral("openssl"), args);
        ASSERT_TRUE(p.waitForFinished(30000)) << "openssl did not run";
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    }
    // Signs the raw bytes with -rawin, as Ed25519 signs the whole message rather than a digest.
    // Each call overwrites the same "data" and "data.sig" files.
    QByteArray sign(const QString &key, const QByteArray &data)
    {
        kestrel::test::writeBytes(file("data"), data);
        openssl(
            { QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-rawin"), QStringLiteral("-inkey"),
                key, QStringLiteral("-in"), file("data"), QStringLiteral("-out"), file("data.sig") });
        return kestrel::test::readBytes(file("data.sig"));
    }
    // Writes the private key to `name` and its public half to `name`.pub, and returns the public
    // PEM text.
    QByteArray newKey(const char *name)
    {
        openssl({ QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
            QStringLiteral("-out"), file(name) });
        openssl({ QStringLiteral("pkey"), QStringLiteral("-in"), file(name), QStringLiteral("-pubout"),
            QStringLiteral("-out"), file(name) + QStringLiteral(".pub") });
        return kestrel::test::readBytes(file(name) + QStringLiteral(".pub"));
    }
};

TEST_F(ReleaseSignatureTest, OnlyTheKeysOwnSignatureOverTheExactBytesPasses)
{
    const QByteArray pub = newKey("k");
    const QByteArray otherPub = newKey("other");
    // The program is 200003 bytes, so the byte changed at offset 100000 sits well inside it.
    const QByteArray program = QByteArray(200000, 'p') + "end";
    const QByteArray signature = sign(file("k"), program);
    // An Ed25519 signature is exactly 64 bytes. The cases below cut it to 63 bytes or extend it to
    // 65.
    ASSERT_EQ(signature.size(), 64);
    QByteArray flippedProgram = program;
    flippedProgram[100000] = 'q';
    QByteArray flippedSignature = signature;
    // XOR with 1 flips only the lowest bit of byte 10.
    flippedSignature[10] = static_cast<char>(flippedSignature[10] ^ 1);

    const ReleaseSignature key(pub);
    ASSERT_TRUE(key.isValid()) << key.error().toStdString();
    struct Case
    {
        const char *name;
        const ReleaseSignature &key;
        QByteArray data;
        QByteArray signature;
        bool ok;
    };
    // The key from a second, independent pair must reject a signature made with the first.
    const ReleaseSignature other(otherPub);
    const Case cases[] = {
        { "good", key, program, signature, true },
        { "one byte of the program changed", key, flippedProgram, signature, false },
        { "program cut short", key, program.left(program.size() - 1), signature, false },
        { "one bit of the signature changed", key, program, flippedSignature, false },
        { "signature cut to 63 bytes", key, program, signature.left(63), false },
        { "signature with a byte more", key, program, signature + 'x', false },
        { "no signature", key, program, QByteArray(), false },
        { "another key", other, program, signature, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.key.verify(c.data, c.signature), c.ok);
    }
    // verifyFile reads the program from disk, so a missing file fails even with a good signature.
    kestrel::test::writeBytes(file("program"), program);
    EXPECT_TRUE(
        ReleaseSignature::fromKeyFile(file("k") + QStringLiteral(".pub")).verifyFile(file("program"), signature));
    EXPECT_FALSE(
        ReleaseSignature::fromKeyFile(file("k") + QStringLiteral(".pub")).verifyFile(file("missing"), signature));
}

// A P-256 EC public key is well-formed PEM but not Ed25519, so it must be refused, just like
// non-PEM bytes and a missing file.
TEST_F(ReleaseSignatureTest, KeysThatAreNotEd25519PublicKeysAreRefused)
{
    openssl({ QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-out"), file("ec") });
    openssl({ QStringLiteral("pkey"), QStringLiteral("-in"), file("ec"), QStringLiteral("-pubout"),
        QStringLiteral("-out"), file("ec.pub") });
    EXPECT_FALSE(ReleaseSignature::fromKeyFile(file("ec.pub")).isValid());
    EXPECT_FALSE(ReleaseSignature(QByteArray("not a key")).isValid());
    EXPECT_FALSE(ReleaseSignature::fromKeyFile(file("missing.pem")).isValid());
    // A refused key passes nothing.
    EXPECT_FALSE(ReleaseSignature(QByteArray("not a key")).verify("x", QByteArray(64, 'x')));
    // No file named: the built-in key.
    const ReleaseSignature builtIn = ReleaseSignature::fromKeyFile(QString());
    EXPECT_TRUE(builtIn.isValid()) << builtIn.error().toStdString();
    EXPECT_EQ(ReleaseSignature::builtInPublicKey().left(26), QByteArray("-----BEGIN PUBLIC KEY-----"));
}

} // namespace
