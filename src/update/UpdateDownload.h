#pragma once

#include "update/ReleaseSignature.h"
#include "update/UpdateServer.h"

#include <QFile>
#include <QObject>
#include <QPointer>

class QNetworkAccessManager;
class QNetworkReply;

namespace kestrel::update {

/// How a download ended.
struct UpdateDownloadResult
{
    enum class Outcome {
        Verified, ///< the complete program is in place and its signature checks
        Cancelled, ///< cancel() was called; nothing is left behind
        Failed, ///< see error; nothing is left behind
    };
    Outcome outcome = Outcome::Failed;
    QString error;
    QString programPath; ///< the verified program (Verified only)
};

/// Downloads the new program and its detached signature into the Update directory.
///
/// The program is written to "<Update>/kestrelpro2.part" and only after it is complete (exactly
/// its content length) and its Ed25519 signature checks is it renamed to "<Update>/kestrelpro2".
/// A reply without a content length, one that ends short of it or runs beyond it, a signature
/// that fails, or a cancel delete what was downloaded. Runs on the network manager's thread.
/// Give each update server configuration its own network manager: Qt keeps the TLS settings of
/// a host's first request for the later ones of the same manager.
class UpdateDownload final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateDownload)

public:
    /// The largest program accepted.
    static constexpr qint64 SizeLimit = qint64(1) << 30;

    UpdateDownload(QNetworkAccessManager *network, UpdateServer server, ReleaseSignature key, QString updateDir,
        QObject *parent = nullptr);
    ~UpdateDownload() override;

    /// "<Update>/kestrelpro2": where a verified program is left.
    QString programPath() const;
    QString partPath() const { return programPath() + QStringLiteral(".part"); }

    void start();
    /// Stops the download and deletes what was written; finished() follows with Cancelled.
    void cancel();

Q_SIGNALS:
    /// Bytes of the program received so far, of its content length.
    void progress(qint64 received, qint64 total);
    void finished(const kestrel::update::UpdateDownloadResult &result);

private:
    void onSignatureFinished();
    void onProgramHeaders();
    void onProgramData();
    void onProgramFinished();
    void fail(const QString &error);
    void finish(UpdateDownloadResult result);
    void removeFiles();

    QNetworkAccessManager *m_network;
    UpdateServer m_server;
    ReleaseSignature m_key;
    QString m_updateDir;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_signature;
    QFile m_file;
    qint64 m_total = -1;
    qint64 m_received = 0;
    bool m_done = false;
};

} // namespace kestrel::update
