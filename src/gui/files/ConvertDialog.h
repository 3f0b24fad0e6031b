#pragma once

#include "logs/ProgramLogEntry.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class QLabel;
class QMessageBox;
class QPushButton;
class QUrl;

namespace kestrel::files {
class PlayerImageProvider;
class RecordingConverter;
} // namespace kestrel::files
namespace kestrel::lang {
class StringTable;
}

namespace kestrel::gui {
class PercentageBar;
}

namespace kestrel::gui::filelist {

/// What "Convert to" needs from the world, each replaceable in tests.
struct ConvertServices
{
    /// The playback program that heads a self-playing file (unset: "player.exe" beside the program).
    std::shared_ptr<const files::PlayerImageProvider> player;
    /// Free bytes of the volume holding a directory (unset: QStorageInfo); negative when unknown.
    std::function<qint64(const QString &dir)> freeSpace;
    /// Asks for another directory (title, start); empty when the operator cancels (unset: a
    /// directory dialog).
    std::function<QString(QWidget *parent, const QString &title, const QString &start)> chooseDirectory;
    /// Asks for another target (the proposed path, its extension without the dot); empty when
    /// cancelled (unset: a save dialog).
    std::function<QString(QWidget *parent, const QString &target, const QString &extension)> chooseTarget;
    /// Opens a folder for the operator after a successful conversion (unset: QDesktopServices).
    std::function<void(const QUrl &folder)> openFolder;
    /// Where file errors are recorded (unset: nowhere).
    std::function<void(const logs::ProgramLogEntry &)> log;
    /// How often the progress bar follows the conversion.
    std::chrono::milliseconds progressInterval { 1000 };
};

/// The "Convert File" window (dialog 199): the source, the target and the source's size, a
/// progress bar, and "Convert", "Convert As" and "Cancel". The conversion itself runs on a worker
/// (files::RecordingConverter), which writes under a temporary name and renames only a complete
/// target: a failed or cancelled conversion leaves no target and leaves an earlier file of that
/// name alone. A success opens the target's folder and closes the window; a failure is written to
/// the program log, shown as "Error", and closes the window. Cancel stops the worker and waits for
/// it. Lives on the GUI thread.
class ConvertDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConvertDialog)

public:
    ConvertDialog(const QString &source, const QString &target, qint64 sourceLength, const lang::StringTable &texts,
        ConvertServices services, QWidget *parent = nullptr);
    ~ConvertDialog() override;

    QString target() const { return m_target; }
    QString text() const;
    int percent() const;
    /// Bytes of the target written so far.
    std::uint64_t produced() const;
    bool isConverting() const;
    /// Whether the last conversion ended complete.
    bool succeeded() const { return m_succeeded; }
    QPushButton *convertButton() const { return m_convert; }
    QPushButton *convertAsButton() const { return m_convertAs; }
    QPushButton *cancelButton() const { return m_cancel; }
    QMessageBox *errorBox() const { return m_errorBox; }

    /// "Convert": starts the conversion to the target shown.
    void convert();
    /// "Convert As": asks for another target, then converts to it.
    void convertAs();
    /// "Cancel" (also Escape and closing the window): stops a running conversion, waiting for it.
    void reject() override;

Q_SIGNALS:
    /// The conversion ended (ok), before the window closes.
    void conversionEnded(bool ok);

private:
    void updateText();
    void onFinished(bool ok, quint64 produced, const QString &error);
    void showError(const QString &text);

    QString m_source;
    QString m_target;
    qint64 m_sourceLength;
    const lang::StringTable &m_texts;
    ConvertServices m_services;
    QLabel *m_text = nullptr;
    PercentageBar *m_bar = nullptr;
    QPushButton *m_convert = nullptr;
    QPushButton *m_convertAs = nullptr;
    QPushButton *m_cancel = nullptr;
    files::RecordingConverter *m_converter = nullptr;
    QTimer m_progress;
    bool m_cancelled = false;
    bool m_succeeded = false;
    QPointer<QMessageBox> m_errorBox;
};

/// "Convert to" on a backed-up copy: checks that the source's volume has room for the target,
/// asking for another directory ("Choose Destination Directory") while the chosen one has too
/// little; cancelling that question ends the command. Then opens the "Convert File" window, modal
/// to `window`. Returns the window (null when nothing opens). A source that cannot be converted is
/// shown as "Error" with the reason.
ConvertDialog *startConversion(const QString &source, const lang::StringTable &texts, const ConvertServices &services,
    QWidget *window);

} // namespace kestrel::gui::filelist
