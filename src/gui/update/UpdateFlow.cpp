/*
 * Joins one UpdateChecker to the update dialog it triggers. The network manager and checker are Qt
 * children of this object, which is itself parented to the window. Copies of the server, key,
 * hand-over and version are kept for each dialog. A rejected dialog tells the checker to clear its
 * busy state, and a started update is forwarded as updateStarted. An accepted dialog leaves the
 * checker busy.
 */
#include "gui/update/UpdateFlow.h"

#include "gui/update/UpdateChecker.h"
#include "gui/update/UpdateDialog.h"
#include "update/UpdateCheck.h"

#include <QNetworkAccessManager>
#include <QWidget>

namespace kestrel::gui {

UpdateFlow::UpdateFlow(Setup setup, QWidget *window)
    : QObject(window)
    , m_window(window)
    , m_key(std::move(setup.key))
    , m_handOver(std::move(setup.handOver))
    , m_server(setup.server)
    , m_current(setup.current)
    , m_network(new QNetworkAccessManager(this))
    , m_checker(new UpdateChecker(m_network, std::move(setup.server), setup.current, setup.featuresOff, this))
{
    connect(m_checker, &UpdateChecker::updateFound, this, &UpdateFlow::openDialog);
}

UpdateFlow::~UpdateFlow() = default;

UpdateDialog *UpdateFlow::dialog() const
{
    return m_dialog;
}

void UpdateFlow::afterLogin(bool loggedIn, bool manager, int updateMode)
{
    m_checker->afterLogin(loggedIn, manager, updateMode);
}

void UpdateFlow::openDialog(const update::UpdateCheckResult &result)
{
    // m_dialog is a QPointer that turns null once the dialog is deleted on close, so a second
    // updateFound while a dialog exists is ignored.
    if (m_dialog)
        return;
    m_dialog = new UpdateDialog(m_network, m_server, m_key, m_handOver, m_current, result.serverText, m_window);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Cancel (or a failed download the operator closed) lets later logins check again.
    connect(m_dialog, &QDialog::rejected, m_checker, &UpdateChecker::dismissed);
    connect(m_dialog, &UpdateDialog::updateStarted, this, &UpdateFlow::updateStarted);
    // open() shows the dialog window-modal and returns at once, so the main window's event loop
    // keeps running.
    m_dialog->open();
}

} // namespace kestrel::gui
