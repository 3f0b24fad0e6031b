#pragma once

#include "update/UpdateServer.h"
#include "update/UpdateVersion.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

class QNetworkAccessManager;
class QNetworkReply;

namespace kestrel::update {

/// What one update check found.
struct UpdateCheckResult
{
    bool newer = false; ///< the server offers a newer version
    QByteArray serverText; ///< the server's version text (line breaks as blanks, trimmed)
    QString currentText; ///< this build's comparable text
    QString error; ///< why nothing was learnt (network, TLS, HTTP status); empty otherwise
};

/// One check of the update server: reads its version file (at most 1,024 bytes, one of 100 bytes
/// or more counts as no newer version), sends the one-line report request whose reply is not
/// read, and compares the versions. Runs on the thread of the given network manager; the result
/// comes with finished(), once.
/// Give each update server configuration its own network manager: Qt keeps the TLS settings of
/// a host's first request for the later ones of the same manager.
class UpdateCheck final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateCheck)

public:
    UpdateCheck(QNetworkAccessManager *network, UpdateServer server, UpdateVersion current, QObject *parent = nullptr);
    ~UpdateCheck() override;

    void start();

Q_SIGNALS:
    void finished(const kestrel::update::UpdateCheckResult &result);

private:
    void onVersionData();
    void onVersionFinished();
    void sendReport();
    void finish(UpdateCheckResult result);

    QNetworkAccessManager *m_network;
    UpdateServer m_server;
    UpdateVersion m_current;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_body;
    bool m_done = false;
};

} // namespace kestrel::update
