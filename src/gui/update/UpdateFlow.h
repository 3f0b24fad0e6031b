#pragma once

#include "update/ReleaseSignature.h"
#include "update/UpdateHandOver.h"
#include "update/UpdateServer.h"
#include "update/UpdateVersion.h"

#include <QObject>
#include <QPointer>

class QNetworkAccessManager;
class QWidget;

namespace kestrel::update {
struct UpdateCheckResult;
}

namespace kestrel::gui {

class UpdateChecker;
class UpdateDialog;

/// The whole update path of the windowed program: the checks (after a manager's login, from the
/// About box), the update dialog when one finds a newer version, and the hand-over to the update
/// program. Owns the network manager both use. Lives on the main thread.
class UpdateFlow final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateFlow)

public:
    struct Setup
    {
        update::UpdateServer server;
        update::ReleaseSignature key;
        update::UpdateHandOver handOver;
        update::UpdateVersion current;
        bool featuresOff = false; ///< the build's update switch
    };

    /// `window` parents the update dialog.
    UpdateFlow(Setup setup, QWidget *window);
    ~UpdateFlow() override;

    /// For the About box's "Check for update".
    UpdateChecker *checker() const { return m_checker; }
    /// At the end of every login (see UpdateChecker::afterLogin).
    void afterLogin(bool loggedIn, bool manager, int updateMode);
    /// The open update dialog, if any.
    UpdateDialog *dialog() const;

Q_SIGNALS:
    /// The update program runs: the main window closes now, without asking for a password.
    void updateStarted();

private:
    void openDialog(const update::UpdateCheckResult &result);

    QWidget *m_window;
    update::ReleaseSignature m_key;
    update::UpdateHandOver m_handOver;
    update::UpdateServer m_server;
    update::UpdateVersion m_current;
    QNetworkAccessManager *m_network;
    UpdateChecker *m_checker;
    QPointer<UpdateDialog> m_dialog;
};

} // namespace kestrel::gui
