#pragma once

#include <QDialog>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QTimer;

namespace kestrel::lang {
class StringTable;
}
namespace kestrel::dvr {
class DvrClient;
struct DvrEvent;
}

namespace kestrel::gui::config {

using namespace std::chrono_literals;

/// Where a DVR is reached: an IPv4 address in host byte order (0 or all bits set: not resolved)
/// and a port.
struct DvrEndpoint
{
    std::uint32_t ipv4 = 0;
    std::uint16_t port = 0;
};

/// How the DVR page tests the connection of a DVR it saves. The intervals are the product's
/// by default; tests shorten them. `locate` turns the address and port rows into the endpoint;
/// it may block (a name server query), so it runs on a worker thread. Empty: the DVR address
/// rules of the engine, with the program's settings.
struct ConnectionTestSetup
{
    std::chrono::milliseconds timeout = 180s; ///< the test gives up once more than this has passed
    std::chrono::milliseconds tick = 1s; ///< how often the elapsed time is checked
    std::chrono::milliseconds settle = 2s; ///< the pause between the result and closing the dialog
    std::chrono::milliseconds frame = 50ms; ///< one step of the progress animation
    std::function<DvrEndpoint(const QString &address, std::uint16_t port)> locate;
};

/// What a connection test found.
struct ConnectionTestResult
{
    bool loggedIn = false;
    QString mac6; ///< the DVR's MAC6 when logged in
    QString error; ///< why not: the login failure text or the time-out text; empty after Cancel
};

/// The modal "Attempting Connection" dialog: resolves the address off the window thread, logs
/// in with the given login ID and password, and closes itself with the result once the DVR
/// answered, the time ran out, or the operator pressed Cancel (a failure). The test session is
/// closed before the dialog returns. Window thread only.
class ConnectionTestDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionTestDialog)

public:
    ConnectionTestDialog(const ConnectionTestSetup &setup, const lang::StringTable &texts, const QString &detail,
        QWidget *parent = nullptr);
    ~ConnectionTestDialog() override;

    /// Runs the test modally and returns its result.
    ConnectionTestResult run(const QString &address, std::uint16_t port, const QString &loginId,
        const QString &password);

    /// The detail line: " Name : 'name' (group) \n IP Address/Host Name : address (port)".
    static QString detailText(const QString &nameTitle, const QString &name, const QString &group,
        const QString &addressTitle, const QString &address, const QString &port);

    void reject() override;

private:
    void onResolved(DvrEndpoint endpoint);
    void onEvent(const dvr::DvrEvent &event);
    void onTick();
    void finish(ConnectionTestResult result);

    ConnectionTestSetup m_setup;
    const lang::StringTable &m_texts;
    QProgressBar *m_progress;
    QTimer *m_animation;
    QTimer *m_ticker;
    std::unique_ptr<dvr::DvrClient> m_client;
    std::chrono::steady_clock::time_point m_started;
    QByteArray m_loginId;
    QByteArray m_password;
    ConnectionTestResult m_result;
    bool m_finished = false;
};

} // namespace kestrel::gui::config
