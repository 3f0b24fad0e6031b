#pragma once

#include "gui/files/FileInformationDialog.h"
#include "logs/ProgramLogEntry.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QMessageBox;
class QThread;
class QWidget;

namespace kestrel::files {
class RecordingReader;
}
namespace kestrel::lang {
class StringTable;
}

namespace kestrel::gui::filelist {


/// "File Information" of a backed-up copy: opens the recording on a worker thread (indexing a
/// one-hour file reads its whole index) and, when it is ready, shows its window modal to the
/// main window, keeping the file open until the window closes. One file is open at a time: a new
/// request closes the window of the previous one, and the answer of an open that was overtaken
/// is dropped. A damaged file shows "Failure the file index!" in a message box captioned with the
/// DVR's name and writes the reason to the program log; a file that cannot be opened, or that
/// holds no video, shows nothing. Lives on the GUI thread.
class FileInformationOpener final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileInformationOpener)

public:
    /// The DVR a copy belongs to, for the message and the log.
    struct Dvr
    {
        QString name;
        QString address;
        QString mac6;
    };
    using LogWriter = std::function<void(const logs::ProgramLogEntry &)>;

    FileInformationOpener(const lang::StringTable &texts, QWidget *window, QObject *parent = nullptr);
    ~FileInformationOpener() override;

    /// Where index failures are recorded (unset: nowhere).
    void setLogWriter(LogWriter writer) { m_log = std::move(writer); }

    /// Opens `path` of `dvr`; the window or message follows when the worker is done.
    void open(const Dvr &dvr, const QString &path);
    /// Closes the window and the file; an open under way is dropped.
    void close();

    bool isOpening() const { return m_opening; }
    /// Workers not yet ended (an overtaken open still reading its file counts).
    int workers() const { return int(m_threads.size()); }
    FileInformationDialog *dialog() const { return m_dialog; }
    QMessageBox *messageBox() const { return m_message; }
    /// Whether the file of the window shown is held open.
    bool holdsFile() const { return m_reader != nullptr; }

Q_SIGNALS:
    /// An open ended: the window is shown, the failure reported, or nothing was to be shown.
    void settled();

private:
    struct Job;
    void finish(const std::shared_ptr<Job> &job);

    const lang::StringTable &m_texts;
    QWidget *m_window;
    LogWriter m_log;
    std::uint64_t m_generation = 0;
    bool m_opening = false;
    std::vector<QThread *> m_threads; ///< workers still running (waited for at destruction)
    std::unique_ptr<files::RecordingReader> m_reader;
    QPointer<FileInformationDialog> m_dialog;
    QPointer<QMessageBox> m_message;
};

} // namespace kestrel::gui::filelist
