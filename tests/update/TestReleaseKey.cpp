/*
 * Builds signed releases for the update tests by running openssl and the release signing script
 * inside the key's own temporary directory. create must succeed first, because sign, release and
 * edited all use the private key it writes there. Any tool that fails leaves its command line and
 * error output in the key's error text. release signs through the script under a new numbered
 * name, while edited rewrites a single manifest field and re-signs the result directly with
 * openssl.
 */
#include "TestReleaseKey.h"

#include <QFile>
#include <QProcess>

namespace kestrel::test {

namespace {
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}
} // namespace

// Fails on a 60 s timeout, a crash or a nonzero exit. In that case `error`, if not null, gets the
// command line followed by the tool's standard error.
bool runTool(const QString &program, const QStringList &arguments, const QString &dir, QString *error)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = program + u' ' + arguments.join(u' ') + QStringLiteral(": ")
                + QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

bool TestReleaseKey::create()
{
    return runTool(QStringLiteral("openssl"),
               { QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
                   QStringLiteral("-out"), privateKeyPath() },
               m_dir.path(), &m_error)
        && runTool(QStringLiteral("openssl"),
            { QStringLiteral("pkey"), QStringLiteral("-in"), privateKeyPath(), QStringLiteral("-pubout"),
                QStringLiteral("-out"), publicKeyPath() },
            m_dir.path(), &m_error);
}

QByteArray TestReleaseKey::sign(const QByteArray &data) const
{
    const QString in = m_dir.filePath(QStringLiteral("to-sign"));
    const QString out = m_dir.filePath(QStringLiteral("signature"));
    // Removing the old signature first means bytes read back can only come from this run.
    QFile::remove(out);
    if (!writeAll(in, data)
        || !runTool(QStringLiteral("openssl"),
            { QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-rawin"), QStringLiteral("-inkey"),
                privateKeyPath(), QStringLiteral("-in"), in, QStringLiteral("-out"), out },
            m_dir.path(), &m_error))
        return {};
    return readAll(out);
}

bool TestReleaseKey::signRelease(const QByteArray &program, const QString &version, const QString &outDir)
{
    // Both names carry the same number: release computes release-N from m_releases + 1, and the
    // increment here produces program-N. For the first release, that gives release-1 and
    // program-1.
    const QString programFile = m_dir.filePath(QStringLiteral("program-%1").arg(++m_releases));
    return writeAll(programFile, program)
        && runTool(QStringLiteral(KESTREL_SIGN_RELEASE_SCRIPT),
            { QStringLiteral("--key"), privateKeyPath(), programFile, version, outDir }, m_dir.path(), &m_error);
}

TestReleaseKey::Release TestReleaseKey::release(const QByteArray &program, const QString &version)
{
    const QString out = m_dir.filePath(QStringLiteral("release-%1").arg(m_releases + 1));
    if (!signRelease(program, version, out))
        return {};
    // These are the manifest and signature paths inside the script's output tree. An unreadable
    // file comes back empty.
    return { readAll(out + QStringLiteral("/kestrel2/v1/manifest.txt")),
        readAll(out + QStringLiteral("/kestrel2/v1/manifest.txt.sig")) };
}

TestReleaseKey::Release TestReleaseKey::edited(
    const Release &release, const QByteArray &field, const QByteArray &value) const
{
    const QByteArray manifest = withManifestField(release.manifest, field, value);
    return { manifest, sign(manifest) };
}

// Every line that begins with field= is replaced. If none does, the new line is inserted before
// the last piece of the split, which for text ending in a line break is the empty piece after it.
// For example, "a=1\nb=2\n" splits to ["a=1", "b=2", ""], and adding c=3 yields "a=1\nb=2\nc=3\n".
QByteArray withManifestField(const QByteArray &manifest, const QByteArray &field, const QByteArray &value)
{
    QList<QByteArray> lines = manifest.split('\n');
    bool replaced = false;
    for (QByteArray &line : lines) {
        if (line.startsWith(field + '=')) {
            line = field + '=' + value;
            replaced = true;
        }
    }
    if (!replaced)
        lines.insert(lines.size() - 1, field + '=' + value);
    return lines.join('\n');
}

} // namespace kestrel::test
