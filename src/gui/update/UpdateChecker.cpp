/*
 * Runs at most one update check at a time, guarded by m_busy. start sets m_busy, and only
 * onFinished (with nothing newer) or dismissed clears it. Both entry points refuse while the
 * features are off or a check is busy. afterLogin also requires a logged-in manager and the mode
 * UpdateModeStartUp. The running check is owned here and released when its result arrives.
 */
#include "gui/update/UpdateChecker.h"

namespace kestrel::gui {

UpdateChecker::UpdateChecker(QNetworkAccessManager *network, update::UpdateServer server, update::UpdateVersion current,
    bool featuresOff, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_server(std::move(server))
    , m_current(current)
    , m_featuresOff(featuresOff)
{
}

UpdateChecker::~UpdateChecker() = default;

bool UpdateChecker::aboutButtonVisible(bool loggedIn, bool manager) const
{
    return !m_featuresOff && loggedIn && manager && !m_busy;
}

bool UpdateChecker::afterLogin(bool loggedIn, bool manager, int updateMode)
{
    if (m_featuresOff || !manager || !loggedIn || m_busy || updateMode != UpdateModeStartUp)
        return false;
    start(false);
    return true;
}

bool UpdateChecker::checkNow()
{
    if (m_featuresOff || m_busy)
        return false;
    start(true);
    return true;
}

void UpdateChecker::dismissed()
{
    m_busy = false;
}

void UpdateChecker::start(bool fromAbout)
{
    m_busy = true;
    m_check = std::make_unique<update::UpdateCheck>(m_network, m_server, m_current);
    // The connection is queued, so onFinished runs after the check's emit has returned and
    // m_check.reset() deletes the check outside its own signal.
    connect(
        m_check.get(), &update::UpdateCheck::finished, this,
        [this, fromAbout](const update::UpdateCheckResult &result) { onFinished(result, fromAbout); },
        Qt::QueuedConnection);
    m_check->start();
}

void UpdateChecker::onFinished(const update::UpdateCheckResult &result, bool fromAbout)
{
    m_check.reset();
    if (result.newer) {
        // Stays busy until the dialog is dismissed.
        Q_EMIT updateFound(result);
        return;
    }
    m_busy = false;
    // Only the About box's check reports "nothing newer"; the automatic check after login stays
    // silent.
    if (fromAbout)
        Q_EMIT nothingFromAbout();
}

} // namespace kestrel::gui
