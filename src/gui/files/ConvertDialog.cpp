/*
 * Runs the "Convert File" window and the command that opens it. startConversion fills in unset
 * services, dry-runs a RecordingConversion to learn the target's size, and asks for another
 * directory until the volume has room. It then shows a window-modal ConvertDialog that deletes
 * itself on close. The dialog starts the RecordingConverter, polls its byte counters on a timer to
 * move the bar, and handles its finished signal. m_cancelled tells that handler to ignore an end
 * that follows Cancel or destruction.
 */
#include "gui/files/ConvertDialog.h"

#include "core/SizeText.h"
#include "files/PlayerImageProvider.h"
#include "files/RecordingCommand.h"
#include "files/RecordingConversion.h"
#include "files/RecordingConverter.h"
#include "gui/WidgetIds.h"
#include "gui/localise/Localiser.h"
#include "gui/main/PercentageBar.h"
#include "lang/StringTable.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStorageInfo>
#include <QUrl>
#include <QVBoxLayout>

namespace kestrel::gui::filelist {

namespace {

// Numbers given to the window and its controls through setDialogId and setControlId.
constexpr int DialogNumber = 199, TextNumber = 4000, BarNumber = 4001, ConvertNumber = 4002, ConvertAsNumber = 4003,
              CancelNumber = 2;
// StringTable keys for the texts of the window, the error boxes and the log entry.
constexpr int TextFileSize = 20021, TextChooseDirectory = 20193, TextSource = 20194, TextTarget = 20195,
              TextError = 20134, TextCannotOpen = 20230, TextFileError = 20161;

/// The services with every unset one filled by the real thing.
ConvertServices withDefaults(ConvertServices s)
{
    // The services arrive by value, so the caller's set is left as it was. Only empty members are
    // replaced, which lets any single one be overridden on its own.
    if (!s.player)
        s.player = std::make_shared<files::DefaultPlayerImageProvider>(files::defaultPlayerImagePath());
    if (!s.freeSpace) {
        s.freeSpace = [](const QString &dir) {
            const QStorageInfo volume(dir);
            // An invalid volume gives -1, which startConversion treats as unknown and accepts
            // without asking for another directory.
            return volume.isValid() ? volume.bytesAvailable() : qint64(-1);
        };
    }
    if (!s.chooseDirectory) {
        s.chooseDirectory = [](QWidget *parent, const QString &title, const QString &start) {
            return QFileDialog::getExistingDirectory(parent, title, start);
        };
    }
    if (!s.chooseTarget) {
        s.chooseTarget = [](QWidget *parent, const QString &target, const QString &extension) {
            QFileDialog dialog(parent, QString(), target,
                QStringLiteral("*.%1 (*.%1);;*.* (*)").arg(extension));
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setDefaultSuffix(extension);
            dialog.selectFile(target);
            // Cancelling, or a dialog that returns no file, gives an empty string, which convertAs
            // treats as giving up.
            return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                ? dialog.selectedFiles().front()
                : QString();
        };
    }
    if (!s.openFolder)
        s.openFolder = [](const QUrl &folder) { QDesktopServices::openUrl(folder); };
    return s;
}

QMessageBox *showErrorBox(QWidget *parent, const lang::StringTable &texts, const QString &text)
{
    // The box is shown modeless with open rather than exec, and it deletes itself when closed.
    // Plain text keeps paths and error strings from being read as markup.
    auto *box = new QMessageBox(QMessageBox::Information, texts.text(TextError), text, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("convertError"));
    box->open();
    return box;
}

} // namespace

ConvertDialog::ConvertDialog(const QString &source, const QString &target, qint64 sourceLength,
    const lang::StringTable &texts, ConvertServices services, QWidget *parent)
    : QDialog(parent)
    , m_source(source)
    , m_target(target)
    , m_sourceLength(sourceLength)
    , m_texts(texts)
    , m_services(withDefaults(std::move(services)))
    , m_converter(new files::RecordingConverter(this))
{
    setDialogId(this, DialogNumber);
    setWindowTitle(QStringLiteral("Convert File"));
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("convertText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setControlId(m_text, TextNumber);
    m_bar = new PercentageBar(this);
    setControlId(m_bar, BarNumber);
    m_bar->setMinimumHeight(18);
    m_convert = new QPushButton(QStringLiteral("Convert"), this);
    setControlId(m_convert, ConvertNumber);
    m_convert->setDefault(true);
    m_convertAs = new QPushButton(QStringLiteral("Convert As"), this);
    setControlId(m_convertAs, ConvertAsNumber);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    setControlId(m_cancel, CancelNumber);
    connect(m_convert, &QPushButton::clicked, this, &ConvertDialog::convert);
    connect(m_convertAs, &QPushButton::clicked, this, &ConvertDialog::convertAs);
    connect(m_cancel, &QPushButton::clicked, this, &ConvertDialog::reject);
    connect(m_converter, &files::RecordingConverter::finished, this, &ConvertDialog::onFinished);
    // The timer runs only between a successful start and either the finished signal or reject.
    m_progress.setInterval(m_services.progressInterval);
    connect(&m_progress, &QTimer::timeout, this, [this] {
        const std::uint64_t total = m_converter->total();
        // Example: 30 bytes produced of a 120-byte total shows 25. A total of 0 shows 0 instead of
        // dividing by zero.
        m_bar->setPercent(total ? int(m_converter->produced() * 100 / total) : 0);
    });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_convert);
    buttons->addWidget(m_convertAs);
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize); // fitted to the text
    updateText();
}

// The flag is set before the child converter is destroyed, so onFinished ignores any end reported
// while the converter shuts down.
ConvertDialog::~ConvertDialog()
{
    // The converter (a child) stops its worker and waits for it; its temporary file goes with it.
    m_cancelled = true;
}

QString ConvertDialog::text() const
{
    return m_text->text();
}

int ConvertDialog::percent() const
{
    return m_bar->percent();
}

std::uint64_t ConvertDialog::produced() const
{
    return m_converter->produced();
}

bool ConvertDialog::isConverting() const
{
    return m_converter->isRunning();
}

void ConvertDialog::updateText()
{
    m_text->setText(QStringLiteral("%1 :\n%2\n\n%3 :\n%4\n\n%5 : %6")
                        .arg(m_texts.text(TextSource), QDir::toNativeSeparators(m_source), m_texts.text(TextTarget),
                            QDir::toNativeSeparators(m_target), m_texts.text(TextFileSize),
                            core::sizeText(m_sourceLength).trimmed()));
}

void ConvertDialog::convert()
{
    // A second request while a conversion runs does nothing. The buttons are disabled by then, but
    // convert is also public.
    if (isConverting())
        return;
    QString error;
    // When the start fails, the buttons stay as they were, so the operator can try again.
    if (!m_converter->start(m_source, m_target, *m_services.player, &error)) {
        showError(m_texts.text(TextCannotOpen) + QStringLiteral("\n\n") + error);
        return;
    }
    m_convert->setEnabled(false);
    m_convertAs->setEnabled(false);
    m_cancelled = false;
    m_bar->setPercent(0);
    m_progress.start();
}

void ConvertDialog::convertAs()
{
    if (isConverting())
        return;
    // A target of "D:/out/clip.xyz" passes "xyz", without the dot, to the chooser.
    const QString extension = QFileInfo(m_target).suffix();
    const QString chosen = m_services.chooseTarget(this, m_target, extension);
    if (chosen.isEmpty())
        return;
    m_target = chosen;
    updateText();
    m_convertAs->setEnabled(false);
    convert();
}

void ConvertDialog::reject()
{
    if (isConverting()) {
        m_cancelled = true;
        m_converter->cancel(); // waits for the worker; its end arrives later and is ignored
    }
    m_progress.stop();
    QDialog::reject();
}

void ConvertDialog::onFinished(bool ok, quint64 produced, const QString &error)
{
    Q_UNUSED(produced)
    m_progress.stop();
    // An end after Cancel or destruction changes nothing: no success flag, no signal, no folder
    // and no message.
    if (m_cancelled)
        return;
    m_succeeded = ok;
    if (ok) {
        m_bar->setPercent(100);
        Q_EMIT conversionEnded(true);
        // The folder holding the target is opened, not the target itself. The window then closes
        // through accept.
        m_services.openFolder(QUrl::fromLocalFile(QFileInfo(m_target).absolutePath()));
        accept();
        return;
    }
    if (m_services.log) {
        logs::ProgramLogEntry e;
        e.type = logs::logtype::conversionFileError();
        e.description = m_texts.text(TextFileError);
        e.remark = error;
        m_services.log(e);
    }
    Q_EMIT conversionEnded(false);
    // The window closes; the message outlives it, on the main window.
    showErrorBox(parentWidget(), m_texts, m_texts.text(TextFileError) + QStringLiteral("\n\n") + error);
    accept();
}

void ConvertDialog::showError(const QString &text)
{
    // A window has only one error box at a time: a later start failure replaces the text of the
    // box that is open. The QPointer becomes null once that box is closed and deleted.
    if (m_errorBox) {
        m_errorBox->setText(text);
        return;
    }
    m_errorBox = showErrorBox(this, m_texts, text);
}

ConvertDialog *startConversion(
    const QString &source, const lang::StringTable &texts, const ConvertServices &given, QWidget *window)
{
    const QFileInfo info(source);
    // A missing source opens nothing and shows no message.
    if (!info.exists())
        return nullptr;
    const ConvertServices services = withDefaults(given);
    // The size of the result: a dry check of the conversion (source readable, player image usable).
    files::RecordingConversion check;
    QString error;
    const QString proposed = files::RecordingConversion::defaultTarget(source);
    // prepare works out check.total(), the target's size, without writing anything. A failure
    // shows the reason on the main window and opens nothing.
    if (!check.prepare(source, proposed, *services.player, &error)) {
        showErrorBox(window, texts, texts.text(TextCannotOpen) + QStringLiteral("\n\n") + error);
        return nullptr;
    }
    // Room for the whole target; otherwise the operator names another directory, or gives up.
    QString directory = info.absolutePath();
    // The loop runs until the volume has room or its free space is unknown. Example: 500 MB free
    // for a 700 MB target asks for another directory, starting in the current one; an empty answer
    // ends the command.
    for (;;) {
        const qint64 free = services.freeSpace(directory);
        if (free < 0 || std::uint64_t(free) >= check.total())
            break;
        const QString picked = services.chooseDirectory(window, texts.text(TextChooseDirectory), directory);
        if (picked.isEmpty())
            return nullptr;
        directory = picked;
    }
    // The target keeps the proposed file name and takes only the chosen directory.
    const QString target = QDir(directory).filePath(QFileInfo(proposed).fileName());
    auto *dialog = new ConvertDialog(source, target, info.size(), texts, services, window);
    // The dialog owns itself and is deleted when it closes. WindowModal blocks only the window it
    // belongs to.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    localise::localiseDialog(dialog, texts);
    dialog->show();
    return dialog;
}

} // namespace kestrel::gui::filelist
