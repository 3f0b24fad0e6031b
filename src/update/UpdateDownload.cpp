/*
 * Drives one download as a chain of replies: the manifest, then its signature, each through
 * fetchSmallFile with a size cap, then the program streamed into the .part file. Each step runs
 * from reply signals on the network manager's thread, and m_reply holds the one reply in flight.
 * m_done is set by finish(), which is reached through fail(), cancel() or a verified end, and the
 * later handlers return on it. fail() and cancel() abort the reply and remove the part, program
 * and manifest files, so only the Verified path leaves files behind.
 */
#include "update/UpdateDownload.h"

#include "update/InstallLocation.h"
#include "update/UpdateRequest.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>

#include <utility>

#include <unistd.h>

namespace kestrel::update {

namespace {
// The signature file's cap: fetchSmallFile keeps at most one byte more than this, and that extra
// byte is what marks the file as too large.
constexpr qint64 SignatureReadLimit = 1024;

std::string_view view(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()));
}
/// Why a finished reply brought nothing to use (a network error, a status other than 200);
/// empty when it did.
QString failureOf(const QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::NoError)
        return reply->errorString();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status == 200 ? QString() : QStringLiteral("the server answered %1").arg(status);
}

} // namespace

UpdateDownload::UpdateDownload(QNetworkAccessManager *network, UpdateServer server, ReleaseSignature key,
    UpdateVersion current, QString updateDir, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_server(std::move(server))
    , m_verifier(key.key(), current.release())
    , m_updateDir(std::move(updateDir))
{
    // The path builders add one '/', so trailing slashes are dropped to avoid "dir//kestrelpro2".
    while (m_updateDir.endsWith(u'/'))
        m_updateDir.chop(1);
    // The key's error is only kept here; start() reports it through fail(), so it ends like any
    // other failed download.
    m_keyError = key.error();
}

UpdateDownload::~UpdateDownload()
{
    // A finished download leaves its files as they are (a verified program stays in place); only
    // one destroyed before it ended is cleaned up.
    if (m_done)
        return;
    // Gone before it ended: nothing half-downloaded stays, and nobody is told any more.
    if (m_reply) {
        // Disconnecting first keeps the aborted reply's signals from reaching an object that is
        // being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    removeFiles();
}

QString UpdateDownload::programPath() const
{
    return m_updateDir + u'/' + QString::fromLatin1(ProgramFileName);
}

QString UpdateDownload::manifestPath() const
{
    return m_updateDir + u'/' + QString::fromLatin1(ReleaseManifest::FileName);
}

QString UpdateDownload::manifestSignaturePath() const
{
    return m_updateDir + u'/' + QString::fromLatin1(ReleaseManifest::SignatureFileName);
}

void UpdateDownload::start()
{
    if (!m_server.isUsable())
        return fail(m_server.error);
    if (!m_keyError.isEmpty())
        return fail(m_keyError);
    // An earlier program left here is never run: what is installed is what this download verifies.
    removeFiles();
    if (!QDir().mkpath(m_updateDir))
        return fail(QStringLiteral("Cannot Create File %1").arg(partPath()));
    fetchSmallFile(m_server.manifestUrl(), QStringLiteral("the release manifest"), qint64(ReleaseManifest::SizeLimit),
        &UpdateDownload::onManifest);
}

void UpdateDownload::fetchSmallFile(const QUrl &url, const QString &what, qint64 limit, SmallFileDone done)
{
    // Both small files share m_small, so it is cleared before each fetch, and onManifest copies
    // the manifest out before the signature's fetch clears it.
    m_small.clear();
    QNetworkReply *reply = m_network->get(updateRequest(m_server, url, "Marrow"));
    m_reply = reply;
    // Never more than the limit is kept, whatever the server sends.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, what, limit] {
        if (m_done || reply != m_reply)
            return;
        // Reading at most limit + 1 bytes: with a limit of 1024, a 1025th byte makes m_small 1025
        // long, which fails, and nothing further is buffered.
        m_small += reply->read(limit + 1 - m_small.size());
        if (m_small.size() > limit)
            fail(QStringLiteral("%1 is larger than %2 bytes").arg(what).arg(limit));
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, what, limit, done] {
        // A reply that is no longer m_reply (replaced or given up) is ignored.
        if (reply != m_reply)
            return;
        // Cleared before `done` runs, since `done` may start the next fetch and set m_reply again.
        m_reply = nullptr;
        reply->deleteLater();
        if (m_done)
            return;
        if (const QString why = failureOf(reply); !why.isEmpty())
            return fail(QStringLiteral("%1 could not be downloaded: %2").arg(what, why));
        // Bytes that arrived without a readyRead being handled are read here under the same cap.
        m_small += reply->read(limit + 1 - m_small.size());
        if (m_small.size() > limit)
            return fail(QStringLiteral("%1 is larger than %2 bytes").arg(what).arg(limit));
        (this->*done)();
    });
}

void UpdateDownload::onManifest()
{
    m_manifest = m_small;
    fetchSmallFile(m_server.manifestSignatureUrl(), QStringLiteral("the release manifest's signature"),
        SignatureReadLimit, &UpdateDownload::onManifestSignature);
}

void UpdateDownload::onManifestSignature()
{
    m_manifestSignature = m_small;
    // Nothing of the program is asked for before its manifest checks: an older release, one for
    // another product or platform, or an unsigned one is refused here.
    const ReleaseVerifier::Result checked = m_verifier.checkManifest(view(m_manifest), view(m_manifestSignature));
    if (!checked.ok)
        return fail(QString::fromStdString(checked.error));
    // Kept so that onProgramHeaders can compare the server's content length with the length the
    // checked manifest names.
    m_manifestLength = static_cast<qint64>(checked.manifest.length);

    m_file.setFileName(partPath());
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("Cannot Create File %1").arg(partPath()));
    m_reply = m_network->get(updateRequest(m_server, m_server.programUrl(), "Marrow"));
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &UpdateDownload::onProgramHeaders);
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdateDownload::onProgramData);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateDownload::onProgramFinished);
}

void UpdateDownload::onProgramHeaders()
{
    // metaDataChanged can fire more than once and onProgramData calls this too; once m_total is
    // set the length has been accepted and is not checked again.
    if (m_done || !m_reply || m_total >= 0)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // m_total stays -1, so onProgramData writes nothing, and onProgramFinished reports the status
    // through failureOf.
    if (status != 200)
        return; // reported when the reply finishes
    bool ok = false;
    const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    // The content length is required and must equal the manifest's: a manifest naming 5,000,000
    // bytes and a header of 4,999,999 fails before any byte is written.
    if (!ok || length <= 0)
        return fail(QStringLiteral("the server sent the program without its length"));
    if (length > SizeLimit)
        return fail(QStringLiteral("the program is larger than %1 bytes").arg(SizeLimit));
    if (length != m_manifestLength)
        return fail(QStringLiteral("the server sent a program of %1 bytes, the release manifest names %2")
                        .arg(length)
                        .arg(m_manifestLength));
    m_total = length;
    Q_EMIT progress(0, m_total);
}

void UpdateDownload::onProgramData()
{
    if (m_done || !m_reply)
        return;
    // Data can come before metaDataChanged is handled, so the headers are checked first; without
    // an accepted length nothing is written.
    if (m_total < 0)
        onProgramHeaders();
    if (m_done || m_total < 0)
        return;
    const QByteArray data = m_reply->readAll();
    m_received += data.size();
    // m_received counts every byte read, so one byte beyond the content length fails before it is
    // written.
    if (m_received > m_total)
        return fail(QStringLiteral("the server sent more than the program's length"));
    if (m_file.write(data) != data.size())
        return fail(QStringLiteral("the program could not be written to %1").arg(partPath()));
    Q_EMIT progress(m_received, m_total);
}

void UpdateDownload::onProgramFinished()
{
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    if (m_done)
        return;
    if (const QString why = failureOf(reply); !why.isEmpty())
        return fail(QStringLiteral("the download failed: %1").arg(why));
    // onProgramData returns at once on a null m_reply, so the reply is restored for this one call.
    m_reply = reply; // read what is left through the same checks
    onProgramData();
    m_reply = nullptr;
    if (m_done)
        return;
    // m_total still -1 means the headers never passed, even though the reply ended without error.
    if (m_total < 0)
        return fail(QStringLiteral("the server sent the program without its length"));
    if (m_received != m_total)
        return fail(QStringLiteral("the download ended after %1 of %2 bytes").arg(m_received).arg(m_total));
    // The buffer is flushed and synced to disk before the file is checked, so the hash is taken
    // over what is stored.
    const bool written = m_file.flush() && ::fsync(m_file.handle()) == 0;
    m_file.close();
    if (!written)
        return fail(QStringLiteral("the program could not be written to %1").arg(partPath()));
    // The same check the update program makes before it installs the program.
    const ReleaseVerifier::Result checked = m_verifier.checkRelease(
        view(m_manifest), view(m_manifestSignature), QFile::encodeName(partPath()).toStdString());
    if (!checked.ok)
        return fail(QString::fromStdString(checked.error));
    // The manifest first, the program last: a program in place always has its manifest beside it.
    if (!keepManifest())
        return fail(QStringLiteral("Cannot Create File %1").arg(manifestPath()));
    // QFile::rename does not replace an existing file; start() removed any earlier program, so the
    // target is free.
    if (!QFile::rename(partPath(), programPath()))
        return fail(QStringLiteral("Cannot Create File %1").arg(programPath()));
    finish({ UpdateDownloadResult::Outcome::Verified, {}, programPath() });
}

bool UpdateDownload::keepManifest()
{
    // Each file goes through QSaveFile, which writes a temporary and renames it on commit, so a
    // failed write leaves nothing under that name; if the signature fails after the manifest,
    // fail() removes both.
    const std::pair<QString, const QByteArray *> files[]
        = { { manifestPath(), &m_manifest }, { manifestSignaturePath(), &m_manifestSignature } };
    for (const auto &[path, bytes] : files) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit())
            return false;
    }
    return true;
}

void UpdateDownload::cancel()
{
    if (m_done)
        return;
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        // Disconnected before abort() so the aborted reply's finished signal does not run
        // onProgramFinished and report a failure.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    removeFiles();
    finish({ UpdateDownloadResult::Outcome::Cancelled, {}, {} });
}

void UpdateDownload::fail(const QString &error)
{
    // A second failure, such as one from readyRead followed by one from finished, is dropped so
    // finished() is emitted only once.
    if (m_done)
        return;
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    removeFiles();
    finish({ UpdateDownloadResult::Outcome::Failed, error, {} });
}

void UpdateDownload::removeFiles()
{
    // The open write handle is closed before the files go; removing a file that does not exist is
    // simply ignored.
    if (m_file.isOpen())
        m_file.close();
    QFile::remove(partPath());
    QFile::remove(programPath());
    QFile::remove(manifestPath());
    QFile::remove(manifestSignaturePath());
}

void UpdateDownload::finish(UpdateDownloadResult result)
{
    // This is the flag that the reply handlers, fail(), cancel() and the destructor check.
    m_done = true;
    Q_EMIT finished(result);
}

} // namespace kestrel::update
