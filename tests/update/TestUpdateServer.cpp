/*
 * Starts the tests' HTTPS update server and manages the files it serves. start() makes two
 * self-signed localhost certificates with openssl in a temporary directory, creates the trusted
 * and the stranger release keys, launches the python server over the root directory and reads its
 * port from the server's first line of output. The other methods map a prefix onto
 * root/prefix/kestrel2/v1 and write, read or delete release files there, and requests() reads
 * root/requests.log. url() has a port only after start() has succeeded. The destructor closes the
 * server's input, waits up to five seconds, then kills it.
 */
#include "TestUpdateServer.h"

#include <QDir>
#include <QFile>

namespace kestrel::test {

namespace {
// Creates any missing parent directories first, so a prefix's release directory need not exist
// yet; true only when every byte was written, and an empty `bytes` leaves an empty file behind.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}
} // namespace

// Runs inside the temporary directory, so relative output names such as cert.pem and key.pem land
// beside root.
bool TestUpdateServer::run(const QString &program, const QStringList &arguments)
{
    return runTool(program, arguments, m_dir.path(), &m_error);
}

bool TestUpdateServer::start()
{
    const QStringList certificate
        = { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
              QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
              QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
              QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1") };
    // Same arguments, different keys: cert.pem is what the server presents, while stranger.pem is
    // equally valid for localhost but belongs to no server, so a client that trusts only it fails
    // the handshake.
    if (!run(QStringLiteral("openssl"),
            certificate
                + QStringList { QStringLiteral("-keyout"), QStringLiteral("key.pem"), QStringLiteral("-out"),
                    QStringLiteral("cert.pem") })
        || !run(QStringLiteral("openssl"),
            certificate
                + QStringList { QStringLiteral("-keyout"), QStringLiteral("stranger-key.pem"), QStringLiteral("-out"),
                    QStringLiteral("stranger.pem") }))
        return false;
    // The || stops at the first key that fails, so the stranger key is not created when the
    // signing key fails.
    if (!m_signing.create() || !m_stranger.create()) {
        m_error = m_signing.error() + m_stranger.error();
        return false;
    }
    QDir().mkpath(root());
    m_server = std::make_unique<QProcess>();
    // The server's error output goes straight to the test's own, keeping standard output for the
    // port line alone.
    m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server->start(QStringLiteral("python3"),
        { QStringLiteral(KESTREL_UPDATE_SERVER_SCRIPT), QStringLiteral("--root"), root(), QStringLiteral("--cert"),
            m_dir.filePath(QStringLiteral("cert.pem")), QStringLiteral("--key"),
            m_dir.filePath(QStringLiteral("key.pem")) });
    if (!m_server->waitForStarted(10000)) {
        m_error = QStringLiteral("python3 does not start");
        return false;
    }
    // A read may deliver only part of the port line, so this waits until a whole line is buffered,
    // allowing 30 seconds per wait.
    while (!m_server->canReadLine()) {
        if (!m_server->waitForReadyRead(30000)) {
            m_error = QStringLiteral("the update server printed no port");
            return false;
        }
    }
    // "44321\n" gives 44321; a line that is not a number gives 0, and start() then fails.
    m_port = m_server->readLine().trimmed().toInt();
    return m_port > 0;
}

TestUpdateServer::~TestUpdateServer()
{
    if (m_server) {
        m_server->closeWriteChannel();
        if (!m_server->waitForFinished(5000)) {
            m_server->kill();
            m_server->waitForFinished(5000);
        }
    }
}

QUrl TestUpdateServer::url(const QString &prefix) const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1/%2").arg(m_port).arg(prefix));
}

QString TestUpdateServer::releaseDir(const QString &prefix) const
{
    // For prefix "short-3": root/short-3/kestrel2/v1, the layout the release script writes below
    // root/short-3.
    return root() + u'/' + prefix + QStringLiteral("/kestrel2/v1");
}

bool TestUpdateServer::publishVersionFile(const QString &prefix, const QByteArray &versionFile)
{
    return writeFile(releaseDir(prefix) + QStringLiteral("/version.txt"), versionFile);
}

bool TestUpdateServer::publish(
    const QString &prefix, const QByteArray &program, const QByteArray &versionFile, const QString &releaseVersion)
{
    // The script gets root/prefix and adds kestrel2/v1 itself, so the version file written next
    // lands beside the signed program.
    if (!m_signing.signRelease(program, releaseVersion, root() + u'/' + prefix)) {
        m_error = m_signing.error();
        return false;
    }
    return publishVersionFile(prefix, versionFile);
}

QByteArray TestUpdateServer::releaseFile(const QString &prefix, const QString &name) const
{
    QFile f(releaseDir(prefix) + u'/' + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool TestUpdateServer::replaceReleaseFile(const QString &prefix, const QString &name, const QByteArray &bytes)
{
    return writeFile(releaseDir(prefix) + u'/' + name, bytes);
}

bool TestUpdateServer::removeReleaseFile(const QString &prefix, const QString &name)
{
    return QFile::remove(releaseDir(prefix) + u'/' + name);
}

QList<QByteArray> TestUpdateServer::requests() const
{
    QFile f(root() + QStringLiteral("/requests.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The log's final newline yields an empty last entry; that entry and any blank lines are
    // dropped.
    QList<QByteArray> lines = f.readAll().split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

} // namespace kestrel::test
