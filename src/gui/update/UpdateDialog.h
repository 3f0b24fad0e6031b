#pragma once

#include "update/ReleaseSignature.h"
#include "update/UpdateDownload.h"
#include "update/UpdateHandOver.h"
#include "update/UpdateServer.h"
#include "update/UpdateVersion.h"

#include <QDialog>

#include <memory>

class QGroupBox;
class QLabel;
class QNetworkAccessManager;
class QProgressBar;
class QPushButton;

namespace kestrel::gui {

/// "New updates are available!" (dialog 188): the current and the new version, Update and
/// Cancel. Update downloads the new program with progress, and only a complete download whose
/// signed release manifest checks (a version above `current` among others) is handed to the update
/// program; the owner then closes the main window.
/// Cancel stops the download, deletes what came and starts nothing. For a package-managed install
/// the dialog says to update the package instead and offers no Update.
/// Lives on the main thread; the download runs on the given network manager's (same) thread.
class UpdateDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateDialog)

public:
    UpdateDialog(QNetworkAccessManager *network, update::UpdateServer server, update::ReleaseSignature key,
        update::UpdateHandOver handOver, update::UpdateVersion current, const QByteArray &serverText,
        QWidget *parent = nullptr);
    ~UpdateDialog() override;

    /// The download's outcome once it ended with a failure (shown in the dialog), else empty.
    QString failure() const { return m_failure; }

Q_SIGNALS:
    /// The update program runs: the main window ends now, without asking.
    void updateStarted();

protected:
    void reject() override;

private:
    void startDownload();
    void onProgress(qint64 received, qint64 total);
    void onFinished(const update::UpdateDownloadResult &result);

    QNetworkAccessManager *m_network;
    update::UpdateServer m_server;
    update::ReleaseSignature m_key;
    update::UpdateHandOver m_handOver;
    update::UpdateVersion m_currentVersion;
    std::unique_ptr<update::UpdateDownload> m_download;
    QString m_failure;

    QGroupBox *m_group;
    QLabel *m_currentLabel;
    QLabel *m_current;
    QLabel *m_newLabel;
    QLabel *m_new;
    QLabel *m_question;
    QLabel *m_status;
    QProgressBar *m_progress;
    QPushButton *m_update;
    QPushButton *m_cancel;
};

} // namespace kestrel::gui
