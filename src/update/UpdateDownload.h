#pragma once

#include "update/ReleaseSignature.h"
#include "update/ReleaseVerifier.h"
#include "update/UpdateServer.h"
#include "update/UpdateVersion.h"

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
        Verified, ///< the complete program and its signed manifest are in place and check
        Cancelled, ///< cancel() was called; nothing is left behind
        Failed, ///< see error; nothing is left behind
    };
    Outcome outcome = Outcome::Failed;
    QString error;
    QString programPath; ///< the verified program (Verified only)
};

/// Downloads the release manifest, its signature and the new program into the Update directory.
///
/// The manifest must check (ReleaseVerifier: signature, product, platform, a version above the
/// running one) before the program is asked for. The program is written to
/// "<Update>/kestrelpro2.part"; only after it is complete (exactly its content length, which is the
/// manifest's length) and the whole release checks over the bytes on disk are the manifest and its
/// signature written beside it and the program renamed to "<Update>/kestrelpro2", where the update
/// program checks them again. A reply without a content length, one that ends short of it or runs
/// beyond it, a release that does not check, or a cancel delete what was downloaded. Runs on the
/// network manager's thread.
/// Give each update server configuration its own network manager: Qt keeps the TLS settings of
/// a host's first request for the later ones of the same manager.
class UpdateDownload final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateDownload)

public:
    /// The largest program accepted.
    static constexpr qint64 SizeLimit = qint64(ReleaseManifest::ProgramSizeLimit);

    /// `current` is the running program's version: only a release above it is kept.
    UpdateDownload(QNetworkAccessManager *network, UpdateServer server, ReleaseSignature key, UpdateVersion current,
        QString updateDir, QObject *parent = nullptr);
    ~UpdateDownload() override;

    /// "<Update>/kestrelpro2": where a verified program is left.
    QString programPath() const;
    QString partPath() const { return programPath() + QStringLiteral(".part"); }
    /// "<Update>/manifest.txt" and "<Update>/manifest.txt.sig", beside a verified program.
    QString manifestPath() const;
    QString manifestSignaturePath() const;

    void start();
    /// Stops the download and deletes what was written; finished() follows with Cancelled.
    void cancel();

Q_SIGNALS:
    /// Bytes of the program received so far, of its content length.
    void progress(qint64 received, qint64 total);
    void finished(const kestrel::update::UpdateDownloadResult &result);

private:
    using SmallFileDone = void (UpdateDownload::*)();
    void fetchSmallFile(const QUrl &url, const QString &what, qint64 limit, SmallFileDone done);
    void onManifest();
    void onManifestSignature();
    void onProgramHeaders();
    void onProgramData();
    void onProgramFinished();
    bool keepManifest();
    void fail(const QString &error);
    void finish(UpdateDownloadResult result);
    void removeFiles();

    QNetworkAccessManager *m_network;
    UpdateServer m_server;
    ReleaseVerifier m_verifier;
    QString m_keyError; ///< why the release key cannot be used, if it cannot
    QString m_updateDir;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_small; ///< the small file being fetched
    QByteArray m_manifest;
    QByteArray m_manifestSignature;
    qint64 m_manifestLength = -1; ///< the program's length as the checked manifest names it
    QFile m_file;
    qint64 m_total = -1;
    qint64 m_received = 0;
    bool m_done = false;
};

} // namespace kestrel::update
