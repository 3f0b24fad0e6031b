#include "update/UpdateDownload.h"

#include "update/InstallLocation.h"
#include "update/UpdateRequest.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <unistd.h>

namespace kestrel::update {

namespace {
constexpr qint64 SignatureReadLimit = 1024;
}

UpdateDownload::UpdateDownload(
    QNetworkAccessManager *network, UpdateServer server, ReleaseSignature key, QString updateDir, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_server(std::move(server))
    , m_key(std::move(key))
    , m_updateDir(std::move(updateDir))
{
    while (m_updateDir.endsWith(u'/'))
        m_updateDir.chop(1);
}

UpdateDownload::~UpdateDownload()
{
    if (m_done)
        return;
    // Gone before it ended: nothing half-downloaded stays, and nobody is told any more.
    if (m_reply) {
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

void UpdateDownload::start()
{
    if (!m_server.isUsable())
        return fail(m_server.error);
    if (!m_key.isValid())
        return fail(m_key.error());
    // An earlier program left here is never run: what is installed is what this download verifies.
    removeFiles();
    if (!QDir().mkpath(m_updateDir))
        return fail(QStringLiteral("Cannot Create File %1").arg(partPath()));
    m_reply = m_network->get(updateRequest(m_server, m_server.signatureUrl(), "Marrow"));
    connect(m_reply, &QNetworkReply::finished, this, &UpdateDownload::onSignatureFinished);
}

void UpdateDownload::onSignatureFinished()
{
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    if (m_done)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError)
        return fail(QStringLiteral("the signature could not be downloaded: %1").arg(reply->errorString()));
    if (status != 200)
        return fail(QStringLiteral("the signature could not be downloaded: the server answered %1").arg(status));
    m_signature = reply->read(SignatureReadLimit);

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
    if (m_done || !m_reply || m_total >= 0)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        return; // reported when the reply finishes
    bool ok = false;
    const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (!ok || length <= 0)
        return fail(QStringLiteral("the server sent the program without its length"));
    if (length > SizeLimit)
        return fail(QStringLiteral("the program is larger than %1 bytes").arg(SizeLimit));
    m_total = length;
    Q_EMIT progress(0, m_total);
}

void UpdateDownload::onProgramData()
{
    if (m_done || !m_reply)
        return;
    if (m_total < 0)
        onProgramHeaders();
    if (m_done || m_total < 0)
        return;
    const QByteArray data = m_reply->readAll();
    m_received += data.size();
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
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError)
        return fail(QStringLiteral("the download failed: %1").arg(reply->errorString()));
    if (status != 200)
        return fail(QStringLiteral("the download failed: the server answered %1").arg(status));
    m_reply = reply; // read what is left through the same checks
    onProgramData();
    m_reply = nullptr;
    if (m_done)
        return;
    if (m_total < 0)
        return fail(QStringLiteral("the server sent the program without its length"));
    if (m_received != m_total)
        return fail(QStringLiteral("the download ended after %1 of %2 bytes").arg(m_received).arg(m_total));
    const bool written = m_file.flush() && ::fsync(m_file.handle()) == 0;
    m_file.close();
    if (!written)
        return fail(QStringLiteral("the program could not be written to %1").arg(partPath()));
    if (!m_key.verifyFile(partPath(), m_signature))
        return fail(QStringLiteral("the downloaded program's signature does not check"));
    if (!QFile::rename(partPath(), programPath()))
        return fail(QStringLiteral("Cannot Create File %1").arg(programPath()));
    finish({ UpdateDownloadResult::Outcome::Verified, {}, programPath() });
}

void UpdateDownload::cancel()
{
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
    finish({ UpdateDownloadResult::Outcome::Cancelled, {}, {} });
}

void UpdateDownload::fail(const QString &error)
{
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
    if (m_file.isOpen())
        m_file.close();
    QFile::remove(partPath());
    QFile::remove(programPath());
}

void UpdateDownload::finish(UpdateDownloadResult result)
{
    m_done = true;
    Q_EMIT finished(result);
}

} // namespace kestrel::update
