#include "update/UpdateCheck.h"

#include "update/UpdateRequest.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace kestrel::update {

UpdateCheck::UpdateCheck(QNetworkAccessManager *network, UpdateServer server, UpdateVersion current, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_server(std::move(server))
    , m_current(current)
{
}

UpdateCheck::~UpdateCheck()
{
    if (m_reply)
        m_reply->abort();
}

void UpdateCheck::start()
{
    if (!m_server.isUsable()) {
        // Still reported through the event loop, like every other result.
        QMetaObject::invokeMethod(
            this,
            [this] {
                finish({ false, {}, m_current.comparableText(), m_server.error });
            },
            Qt::QueuedConnection);
        return;
    }
    m_reply = m_network->get(updateRequest(m_server, m_server.versionFileUrl(), "KestrelPRO2"));
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdateCheck::onVersionData);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateCheck::onVersionFinished);
}

void UpdateCheck::onVersionData()
{
    m_body += m_reply->read(UpdateVersion::VersionFileReadLimit - m_body.size());
    // What lies beyond the read limit is never looked at.
    if (m_body.size() >= UpdateVersion::VersionFileReadLimit)
        m_reply->abort();
}

void UpdateCheck::onVersionFinished()
{
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    UpdateCheckResult result;
    result.currentText = m_current.comparableText();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool cutByLimit = m_body.size() >= UpdateVersion::VersionFileReadLimit;
    if (reply->error() != QNetworkReply::NoError && !cutByLimit) {
        result.error = reply->errorString();
    } else if (status != 200) {
        result.error = QStringLiteral("the update server answered %1").arg(status);
    } else {
        if (!cutByLimit)
            m_body += reply->read(UpdateVersion::VersionFileReadLimit - m_body.size());
        result.serverText = UpdateVersion::serverText(m_body);
        result.newer = UpdateVersion::isNewer(m_body, m_current);
    }
    // Every check that reached the server reports itself, whatever the version file said.
    if (status != 0)
        sendReport();
    finish(std::move(result));
}

void UpdateCheck::sendReport()
{
    // The reply is not read and a failure has no effect; the manager outlives this check.
    QNetworkReply *report = m_network->get(updateRequest(m_server, m_server.reportUrl(), "KestrelPRO2"));
    QObject::connect(report, &QNetworkReply::finished, report, &QObject::deleteLater);
}

void UpdateCheck::finish(UpdateCheckResult result)
{
    if (m_done)
        return;
    m_done = true;
    Q_EMIT finished(result);
}

} // namespace kestrel::update
