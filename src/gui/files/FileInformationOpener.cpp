/*
 * Opens a recording on a worker thread and, once the worker ends, either shows its information
 * window, reports an index failure, or shows nothing, all on the GUI thread. Each open() stamps a
 * shared Job with a fresh generation number. The worker writes only into that job. finish() then
 * compares the number with m_generation, so any open overtaken by a later open() or close() is
 * dropped. On success the job's reader moves into m_reader and stays open until the dialog
 * finishes or close() runs. Workers stay listed in m_threads until they end, and the destructor
 * waits for the ones still listed.
 */
#include "gui/files/FileInformationOpener.h"

#include "files/RecordingReader.h"
#include "gui/files/FileInformationDialog.h"
#include "gui/localise/Localiser.h"
#include "lang/StringTable.h"

#include <QMessageBox>
#include <QThread>

#include <algorithm>

namespace kestrel::gui::filelist {

namespace {
constexpr int TextIndexFailure = 32003, TextFileError = 20161;
}

// Shared by the worker lambda and the finished handler through a shared_ptr, so it lives until
// both are done. The reader is created here on the calling thread and leaves the job only when its
// file is to be shown.
struct FileInformationOpener::Job
{
    std::uint64_t generation = 0;
    Dvr dvr;
    QString path;
    std::unique_ptr<files::RecordingReader> reader = std::make_unique<files::RecordingReader>();
    files::RecordingReader::OpenResult result = files::RecordingReader::OpenResult::CannotOpen;
    QString reason;
};

FileInformationOpener::FileInformationOpener(const lang::StringTable &texts, QWidget *window, QObject *parent)
    : QObject(parent)
    , m_texts(texts)
    , m_window(window)
{
}

FileInformationOpener::~FileInformationOpener()
{
    // A QThread must not be destroyed while it runs, and each listed worker is still writing into
    // its job, so each one is waited for before it is deleted.
    for (QThread *t : m_threads) {
        t->wait();
        delete t;
    }
    // QPointer is already null when the dialog deleted itself on close (WA_DeleteOnClose), so only
    // a window still shown is deleted here.
    if (m_dialog)
        delete m_dialog.data();
}

void FileInformationOpener::open(const Dvr &dvr, const QString &path)
{
    // close() releases the previous window and file and moves the generation on. The increment
    // below then gives this job a number no earlier job holds. For example, with m_generation at
    // 4, close() makes it 5 and this job gets 6.
    close();
    auto job = std::make_shared<Job>();
    job->generation = ++m_generation;
    job->dvr = dvr;
    job->path = path;
    m_opening = true;
    // The worker only touches the job; the answer is taken on this thread once it has ended.
    QThread *thread = QThread::create([job] { job->result = job->reader->open(job->path, &job->reason); });
    m_threads.push_back(thread);
    // The connection's context object is this, so the handler runs on the GUI thread after the
    // worker's body has returned. The thread has ended, so it can leave the list and be deleted
    // later, before finish() reads the job.
    connect(thread, &QThread::finished, this, [this, thread, job] {
        m_threads.erase(std::remove(m_threads.begin(), m_threads.end(), thread), m_threads.end());
        thread->deleteLater();
        finish(job);
    });
    thread->start();
}

void FileInformationOpener::close()
{
    ++m_generation; // an open under way is no longer wanted
    m_opening = false;
    if (m_dialog) {
        // m_dialog is cleared before d->close(), so the dialog's finished handler sees a different
        // pointer and returns without touching m_reader.
        FileInformationDialog *d = m_dialog;
        m_dialog = nullptr;
        d->close();
        d->deleteLater();
    }
    if (m_reader) {
        m_reader->close();
        m_reader.reset();
    }
}

void FileInformationOpener::finish(const std::shared_ptr<Job> &job)
{
    // An overtaken job: its reader is closed here on the GUI thread and goes away with the job,
    // and settled is not emitted.
    if (job->generation != m_generation) {
        job->reader->close();
        return;
    }
    m_opening = false;
    using Result = files::RecordingReader::OpenResult;
    if (job->result == Result::IndexFailure) {
        job->reader->close();
        if (m_log) {
            logs::ProgramLogEntry e;
            e.type = logs::logtype::recordingIndexFailure();
            e.dvrName = job->dvr.name;
            e.dvrAddress = job->dvr.address;
            e.dvrMac = job->dvr.mac6;
            e.description = m_texts.text(TextFileError);
            e.remark = QStringLiteral("%1 - %2: %3").arg(job->path, m_texts.text(TextIndexFailure), job->reason);
            m_log(e);
        }
        // As the DVR's own messages read: its name quoted, then the text.
        const QString text = QStringLiteral("'%1' \n%2").arg(job->dvr.name, m_texts.text(TextIndexFailure));
        // The message box deletes itself when closed, which nulls the QPointer. A failure while it
        // is still up replaces its text instead of stacking a second box.
        if (m_message) {
            m_message->setText(text);
        } else {
            m_message = new QMessageBox(QMessageBox::Information, job->dvr.name, text, QMessageBox::Ok, m_window);
            // The DVR name is shown as plain text and never read as markup.
            m_message->setTextFormat(Qt::PlainText);
            m_message->setAttribute(Qt::WA_DeleteOnClose);
            m_message->show();
        }
        Q_EMIT settled();
        return;
    }
    // A file that opened but reports a zero video channel mask is treated like one that failed:
    // nothing is shown, but settled still fires.
    if (job->result != Result::Opened || job->reader->information().videoChannelMask == 0) {
        job->reader->close();
        Q_EMIT settled();
        return;
    }
    // The reader is moved out of the job so the file stays open for as long as the dialog is
    // shown.
    m_reader = std::move(job->reader);
    auto *dialog = new FileInformationDialog(m_reader->information(), m_texts, m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The main window takes no input while the window is shown, as while any of its dialogs is.
    dialog->setWindowModality(Qt::WindowModal);
    localise::localiseDialog(dialog, m_texts);
    // The identity check keeps a dialog that close() or a newer open() has already replaced from
    // releasing the newer file.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (m_dialog != dialog)
            return;
        m_dialog = nullptr;
        if (m_reader) {
            m_reader->close();
            m_reader.reset();
        }
        if (m_window)
            m_window->activateWindow();
    });
    m_dialog = dialog;
    dialog->show();
    Q_EMIT settled();
}

} // namespace kestrel::gui::filelist
