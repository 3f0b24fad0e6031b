/*
 * Shows the current and offered versions. For a replaceable install it also offers an Update
 * button that starts a signed download. A package-managed install gets only an explanation and
 * Cancel. startDownload swaps the version group and question for a status text and progress bar,
 * and owns the UpdateDownload, refusing a second one while it exists. onFinished either hands over
 * to the update program, accepts and emits updateStarted, or restores the versions and the Update
 * button with the error in the status text. reject cancels any running download before closing.
 */
#include "gui/update/UpdateDialog.h"

#include "gui/WidgetIds.h"
#include "update/UpdateVersion.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrel::gui {

namespace {
// Numbers a language file uses for this dialog and its controls.
constexpr int DialogNumber = 188;
constexpr int CancelNumber = 2;
constexpr int CurrentLabelNumber = 4001;
constexpr int NewLabelNumber = 4002;
constexpr int QuestionNumber = 4003;
constexpr int CurrentVersionNumber = 4004;
constexpr int NewVersionNumber = 4005;
constexpr int StatusNumber = 4006;
constexpr int UpdateNumber = 4007;
constexpr int ProgressNumber = 4008;
constexpr int GroupNumber = 4010;
} // namespace

UpdateDialog::UpdateDialog(QNetworkAccessManager *network, update::UpdateServer server, update::ReleaseSignature key,
    update::UpdateHandOver handOver, update::UpdateVersion current, const QByteArray &serverText, QWidget *parent)
    : QDialog(parent)
    , m_network(network)
    , m_server(std::move(server))
    , m_key(std::move(key))
    , m_handOver(std::move(handOver))
    , m_currentVersion(current)
{
    setWindowTitle(QStringLiteral("New updates are available!"));
    setDialogId(this, DialogNumber);

    m_group = new QGroupBox(this);
    setControlId(m_group, GroupNumber);
    m_currentLabel = new QLabel(QStringLiteral("Current Version:"), m_group);
    setControlId(m_currentLabel, CurrentLabelNumber);
    m_current = new QLabel(current.displayText(), m_group);
    m_current->setObjectName(QStringLiteral("currentVersion"));
    setControlId(m_current, CurrentVersionNumber);
    m_newLabel = new QLabel(QStringLiteral("New Version:"), m_group);
    setControlId(m_newLabel, NewLabelNumber);
    // The new version's text is derived from the server's raw answer bytes, not from a parsed
    // version.
    m_new = new QLabel(update::UpdateVersion::displayTextOf(serverText), m_group);
    m_new->setObjectName(QStringLiteral("newVersion"));
    setControlId(m_new, NewVersionNumber);
    auto *versions = new QFormLayout(m_group);
    versions->addRow(m_currentLabel, m_current);
    versions->addRow(m_newLabel, m_new);

    // Decided once here; it picks the question text, whether the question gets a control id, and
    // whether Update is in the button box.
    const bool replaceable = update::isReplaceable(m_handOver.installKind());
    m_question = new QLabel(replaceable ? QStringLiteral("Do you want to update now?")
                                        : QStringLiteral("This program was installed by the package manager. "
                                                         "Update the kestrelpro2 package to install the new version."),
        this);
    m_question->setObjectName(QStringLiteral("question"));
    m_question->setWordWrap(true);
    if (replaceable)
        setControlId(m_question, QuestionNumber);

    // Created with the download text but hidden until startDownload shows it.
    m_status = new QLabel(QStringLiteral("Downloading... Please wait a minute!!"), this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    setControlId(m_status, StatusNumber);
    m_status->hide();
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    setControlId(m_progress, ProgressNumber);
    // The range 0 to 100 matches the percentages onProgress computes.
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->hide();

    auto *buttons = new QDialogButtonBox(this);
    // The button box shows every button it holds: a package-managed install gets no Update in it.
    m_update = new QPushButton(QStringLiteral("Update"), this);
    m_update->setObjectName(QStringLiteral("update"));
    setControlId(m_update, UpdateNumber);
    if (replaceable) {
        buttons->addButton(m_update, QDialogButtonBox::AcceptRole);
        m_update->setDefault(true);
    } else {
        m_update->hide();
    }
    m_cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    setControlId(m_cancel, CancelNumber);
    // Clicking Update does not close the dialog, because the box's accepted signal is not
    // connected.
    connect(m_update, &QPushButton::clicked, this, &UpdateDialog::startDownload);
    // Goes to the overridden reject, as do Escape and closing the window, so every way out stops a
    // running download.
    connect(m_cancel, &QPushButton::clicked, this, &UpdateDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_group);
    layout->addWidget(m_question);
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

UpdateDialog::~UpdateDialog() = default;

void UpdateDialog::startDownload()
{
    // A second press while a download exists is ignored.
    if (m_download)
        return;
    // A new attempt clears the last failure, so failure() is empty while it runs.
    m_failure.clear();
    m_group->hide();
    m_question->hide();
    m_update->setEnabled(false);
    m_update->hide();
    // The text is set again because a failed attempt left its error message here.
    m_status->setText(QStringLiteral("Downloading... Please wait a minute!!"));
    m_status->show();
    m_progress->setValue(0);
    m_progress->show();
    m_download = std::make_unique<update::UpdateDownload>(
        m_network, m_server, m_key, m_currentVersion, m_handOver.updateDir());
    connect(m_download.get(), &update::UpdateDownload::progress, this, &UpdateDialog::onProgress);
    // The connection is queued, so m_download.reset() in onFinished deletes the download only
    // after its emit has returned.
    connect(m_download.get(), &update::UpdateDownload::finished, this, &UpdateDialog::onFinished, Qt::QueuedConnection);
    m_download->start();
}

void UpdateDialog::onProgress(qint64 received, qint64 total)
{
    // An unknown total (0 or less) leaves the bar as it is. The product is taken in qint64 before
    // dividing, so for example 512 of 2048 bytes gives 51200 / 2048 = 25 without overflowing int
    // on large files.
    if (total > 0)
        m_progress->setValue(static_cast<int>(received * 100 / total));
}

void UpdateDialog::onFinished(const update::UpdateDownloadResult &result)
{
    m_download.reset();
    // A cancelled download shows nothing.
    if (result.outcome == update::UpdateDownloadResult::Outcome::Cancelled)
        return;
    QString error;
    // The update program starts only after the download is Verified; a failed start fills `error`.
    if (result.outcome == update::UpdateDownloadResult::Outcome::Verified && m_handOver.start(&error)) {
        // The dialog closes before the signal, so receivers that end the main window find it
        // already accepted.
        accept();
        Q_EMIT updateStarted();
        return;
    }
    // Nothing was started; the operator may try again or cancel.
    m_failure = result.outcome == update::UpdateDownloadResult::Outcome::Verified ? error : result.error;
    // Restores the view from before the download, with the error kept in the status label, so
    // Update can be pressed again.
    m_progress->hide();
    m_status->setText(QStringLiteral("The update could not be installed: %1").arg(m_failure));
    m_group->show();
    m_update->setEnabled(true);
    m_update->show();
}

// Cancels first, then destroys the download, so nothing it started keeps running after the dialog
// closes.
void UpdateDialog::reject()
{
    if (m_download)
        m_download->cancel();
    m_download.reset();
    QDialog::reject();
}

} // namespace kestrel::gui
