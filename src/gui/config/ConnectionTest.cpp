/*
 * Runs a one-off DVR login test inside a modal dialog. run resets the state, starts the progress
 * animation and the time-out ticker, resolves the address on a worker thread and then blocks in
 * exec. onResolved creates the DvrClient, and after that onEvent, onTick or reject end the test
 * through finish. finish sets m_finished first, so whichever handler reaches it first decides the
 * result and every later one returns at once. After the settle pause it releases the client and
 * closes the dialog, returning Accepted only when the login succeeded.
 */
#include "gui/config/ConnectionTest.h"

#include "core/EngineIntervals.h"
#include "dvr/AddressResolver.h"
#include "dvr/DvrClient.h"
#include "gui/WidgetIds.h"
#include "gui/config/ConfigurationDialog.h"
#include "gui/localise/TextCatalogue.h"
#include "lang/StringTable.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrel::gui::config {

namespace {

constexpr int TextAttempting = 20069, TextTimedOut = 20077;
constexpr int TextDisconnected = 20002, TextNotAuthorized = 20003, TextWrongPassword = 20004,
              TextConnectError = 20005, TextTooManyUsers = 20006;
constexpr int AnimationFrames = 9;
/// The key of the test session: it names no DVR of the directory.
constexpr int TestSessionKey = 0xFFFFFFF;

// Maps a connection event's detail code to the string-table text shown as the error. Any code not
// listed gets the generic connection-error text.
int failureText(std::int64_t detail)
{
    switch (detail) {
    case dvr::detail::Disconnected:
        return TextDisconnected;
    case dvr::detail::NotAuthorized:
        return TextNotAuthorized;
    case dvr::detail::TooManyUsers:
        return TextTooManyUsers;
    case dvr::detail::WrongPassword:
        return TextWrongPassword;
    default:
        return TextConnectError;
    }
}

// Both of the resolver's sentinel values count as not resolved.
bool resolved(std::uint32_t ipv4)
{
    return ipv4 != dvr::AddressResolver::Invalid && ipv4 != dvr::AddressResolver::QueryFailed;
}

} // namespace

ConnectionTestDialog::ConnectionTestDialog(
    const ConnectionTestSetup &setup, const lang::StringTable &texts, const QString &detail, QWidget *parent)
    : QDialog(parent)
    , m_setup(setup)
    , m_texts(texts)
    , m_progress(new QProgressBar(this))
    , m_animation(new QTimer(this))
    , m_ticker(new QTimer(this))
{
    setDialogId(this, ids::ConnectionTestDialog);
    setWindowTitle(localise::builtinText(ids::ConnectionTestDialog, 0));
    setModal(true);
    auto *label = new QLabel(texts.text(TextAttempting), this);
    auto *text = new QPlainTextEdit(detail, this);
    text->setReadOnly(true);
    text->setFocusPolicy(Qt::NoFocus);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Leaves room for three lines of text plus a margin; detailText produces two lines.
    text->setFixedHeight(text->fontMetrics().lineSpacing() * 3 + 12);
    // The minimum width comes from the widest detail line, measured in the edit's own font.
    int widest = 0;
    for (const QString &line : detail.split(QLatin1Char('\n')))
        widest = std::max(widest, text->fontMetrics().horizontalAdvance(line));
    text->setMinimumWidth(widest + 40); // the whole detail line without a scroll bar
    m_progress->setRange(0, AnimationFrames - 1);
    m_progress->setTextVisible(false);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton *cancel = buttons->button(QDialogButtonBox::Cancel);
    setControlId(cancel, ids::ConnectionTestCancel);
    connect(buttons, &QDialogButtonBox::rejected, this, &ConnectionTestDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_progress);
    layout->addWidget(text);
    layout->addWidget(buttons);

    // The animation runs back and forth over its frames.
    m_animation->setInterval(m_setup.frame);
    // step starts at +1 and flips at either end. Example with 9 frames: value 8 gives next 9,
    // which is out of range, so step becomes -1 and next is 7; at 0 the direction turns back up to
    // 1.
    connect(m_animation, &QTimer::timeout, this, [this, step = 1]() mutable {
        int next = m_progress->value() + step;
        if (next < 0 || next >= AnimationFrames) {
            step = -step;
            next = m_progress->value() + step;
        }
        m_progress->setValue(next);
    });
    m_ticker->setInterval(m_setup.tick);
    connect(m_ticker, &QTimer::timeout, this, &ConnectionTestDialog::onTick);
}

ConnectionTestDialog::~ConnectionTestDialog()
{
    if (m_client)
        m_client->disconnectFromDvr();
}

QString ConnectionTestDialog::detailText(const QString &nameTitle, const QString &name, const QString &group,
    const QString &addressTitle, const QString &address, const QString &port)
{
    return QStringLiteral(" %1 : '%2' (%3) \n %4 : %5 (%6)").arg(nameTitle, name, group, addressTitle, address, port);
}

ConnectionTestResult ConnectionTestDialog::run(
    const QString &address, std::uint16_t port, const QString &loginId, const QString &password)
{
    // The login ID and password are kept as Latin-1 bytes for connectTo.
    m_loginId = loginId.toLatin1();
    m_password = password.toLatin1();
    // All test state is reset before each run. m_started is the zero point that onTick measures
    // the time-out from.
    m_result = {};
    m_finished = false;
    m_started = std::chrono::steady_clock::now();
    m_progress->setValue(0);
    m_animation->start();
    m_ticker->start();

    // The address may need a name server: resolved on a worker thread, the result comes back here.
    auto endpoint = std::make_shared<DvrEndpoint>();
    // locate is copied into the lambda so the worker touches no member of the dialog. The endpoint
    // is shared, so it outlives both the thread and the dialog, whichever ends first.
    const auto locate = m_setup.locate;
    QThread *worker = QThread::create([locate, endpoint, address, port] {
        if (locate)
            *endpoint = locate(address, port);
    });
    // Tied to this dialog: a resolution that ends after the dialog has gone is dropped.
    connect(worker, &QThread::finished, this, [this, endpoint] { onResolved(*endpoint); });
    // The thread object deletes itself once it ends, whether or not the dialog still exists.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();

    // exec returns when finish's delayed done runs, and by then m_result holds the outcome.
    exec();
    return m_result;
}

void ConnectionTestDialog::onResolved(DvrEndpoint endpoint)
{
    // A test already ended by Cancel or by the time-out ignores a late resolution.
    if (m_finished)
        return;
    if (!resolved(endpoint.ipv4)) {
        finish({ false, {}, m_texts.text(TextConnectError) });
        return;
    }
    // The client's own login deadline lies past the test's, so the test's time-out decides.
    core::EngineIntervals intervals;
    // Example: with the default 180 s timeout the client's connect timeout becomes 361 s. Because
    // 2t + 1 s always exceeds t, onTick fires first.
    intervals.connectTimeout = m_setup.timeout * 2 + 1s;
    m_client = std::make_unique<dvr::DvrClient>(TestSessionKey, intervals);
    connect(m_client.get(), &dvr::DvrClient::dvrEvent, this, &ConnectionTestDialog::onEvent);
    // If connectTo fails at once, the test ends without waiting for an event.
    if (!m_client->connectTo(endpoint.ipv4, endpoint.port, m_loginId, m_password))
        finish({ false, {}, m_texts.text(TextWrongPassword) });
}

void ConnectionTestDialog::onEvent(const dvr::DvrEvent &event)
{
    // Only connection events count, and nothing counts after the result is set.
    if (m_finished || event.eventClass != dvr::EventClass::Connection)
        return;
    // A LoggedIn event that arrives without login info is not taken as success, and the test keeps
    // waiting.
    if (event.code == dvr::code::LoggedIn && m_client && m_client->loginInfo()) {
        finish({ true, m_client->loginInfo()->mac6(), {} });
        return;
    }
    // A None code ends the test as a failure, with its detail choosing the text through
    // failureText. Other codes are ignored.
    if (event.code == dvr::code::None)
        finish({ false, {}, m_texts.text(failureText(event.detail)) });
}

void ConnectionTestDialog::onTick()
{
    // The elapsed time is checked once per tick, so the time-out is seen up to one tick late. With
    // 180 s and a 1 s tick, the first tick after 180 s have passed ends the test.
    if (!m_finished && std::chrono::steady_clock::now() - m_started > m_setup.timeout)
        finish({ false, {}, m_texts.text(TextTimedOut) });
}

void ConnectionTestDialog::reject()
{
    // Cancel ends the test as a failure without a reason; the dialog stays until the pause is over.
    if (!m_finished)
        finish({ false, {}, {} });
}

void ConnectionTestDialog::finish(ConnectionTestResult result)
{
    // m_finished is set first so every other handler returns. The ticker stops here, but the
    // animation keeps running through the settle pause.
    m_finished = true;
    m_result = std::move(result);
    m_ticker->stop();
    // A short pause with the events still flowing before the dialog closes.
    QTimer::singleShot(m_setup.settle, this, [this] {
        m_animation->stop();
        if (m_client) {
            // The client raises its events from inside its socket's notifications: released later.
            m_client->disconnectFromDvr();
            m_client.release()->deleteLater();
        }
        // The exec result follows the test result: Accepted only for a successful login.
        done(m_result.loggedIn ? QDialog::Accepted : QDialog::Rejected);
    });
}

} // namespace kestrel::gui::config
