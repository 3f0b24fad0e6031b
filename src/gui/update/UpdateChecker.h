#pragma once

#include "update/UpdateCheck.h"
#include "update/UpdateServer.h"
#include "update/UpdateVersion.h"

#include <QObject>

#include <memory>

class QNetworkAccessManager;

namespace kestrel::gui {

/// The update checks of the windowed program: the automatic one after a manager logs in with the
/// update mode "Start Up", and the About box's "Check for update". While a check runs, and after
/// one has found a newer version until its dialog is dismissed, no other check starts and the
/// About box hides its button. With the build's update switch off nothing ever starts.
/// Lives on the main thread; the requests run on the network manager's thread (the same).
class UpdateChecker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateChecker)

public:
    /// The update mode of the options that checks after every login.
    static constexpr int UpdateModeStartUp = 1;

    UpdateChecker(QNetworkAccessManager *network, update::UpdateServer server, update::UpdateVersion current,
        bool featuresOff, QObject *parent = nullptr);
    ~UpdateChecker() override;

    /// True while a check runs or a found update has not been dismissed.
    bool busy() const { return m_busy; }
    /// Whether the About box shows "Check for update" (control 4003).
    bool aboutButtonVisible(bool loggedIn, bool manager) const;
    /// At the end of every login: starts the automatic check when the features are on, the user
    /// is a manager and logged in, no check is busy and the update mode is "Start Up".
    bool afterLogin(bool loggedIn, bool manager, int updateMode);
    /// The About box's check. False when it cannot start (busy, or the features are off).
    bool checkNow();
    /// The update dialog was cancelled: later logins check again.
    void dismissed();

Q_SIGNALS:
    /// A newer version exists: open the update dialog with this result.
    void updateFound(const kestrel::update::UpdateCheckResult &result);
    /// The About box's check found nothing newer (or could not ask): "No new updates are available."
    void nothingFromAbout();

private:
    void start(bool fromAbout);
    void onFinished(const update::UpdateCheckResult &result, bool fromAbout);

    QNetworkAccessManager *m_network;
    update::UpdateServer m_server;
    update::UpdateVersion m_current;
    bool m_featuresOff;
    bool m_busy = false;
    std::unique_ptr<update::UpdateCheck> m_check;
};

} // namespace kestrel::gui
