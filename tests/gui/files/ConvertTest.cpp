// "Convert to" of a backed-up copy: the room check with its directory question, the "Convert File"
// window, conversions both ways, Convert As, a cancel and a failure that leave no target.
#include "../../files/TestPlayerImage.h"
#include "files/SyntheticRecording.h"
#include "core/SizeText.h"
#include "gui/WidgetIds.h"
#include "gui/files/ConvertDialog.h"
#include "lang/StringTable.h"
#include "support/Sandbox.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

namespace kestrel::gui::filelist {
namespace {

// Fixture whose ConvertServices fakes record each question, opened folder and log entry, so the
// tests can check what the conversion asked and did. Sandbox supplies dir() and path().
class ConvertTest : public test::Sandbox
{
protected:
    void SetUp() override
    {
        // The source copy sits in a per-system backup folder, and the default target is named
        // beside it.
        QDir(dir().path()).mkpath(QStringLiteral("Backup/0A1B2C"));
        QDir(dir().path()).mkpath(QStringLiteral("other"));
        services.player = std::make_shared<files::test::FakeImageProvider>(image);
        // Free space is looked up by absolute directory path. Any directory not set in freeBytes
        // reports 1 << 40 bytes, which is room for every recording written here.
        services.freeSpace = [this](const QString &d) { return freeBytes.value(QDir(d).absolutePath(), qint64(1) << 40); };
        // Records "title|start" for each directory question. Answers are used front first, and an
        // empty string once they run out stands for the operator cancelling.
        services.chooseDirectory = [this](QWidget *, const QString &title, const QString &start) {
            asked.push_back(title + u'|' + start);
            return answers.isEmpty() ? QString() : answers.takeFirst();
        };
        services.openFolder = [this](const QUrl &folder) { opened.push_back(folder); };
        services.log = [this](const logs::ProgramLogEntry &e) { logged.push_back(e); };
        // A 1 ms interval keeps progress reporting frequent while the test runs.
        services.progressInterval = std::chrono::milliseconds(1);
    }

    /// A generated recording of about `size` bytes as a copy in the backup folder.
    QString recording(std::uint64_t size = 3 << 20)
    {
        files::RecordingShape shape;
        shape.approximateSize = size;
        const files::SyntheticRecording rec(7, QStringLiteral("L0000000001_M00"), shape);
        const QString file = path("Backup/0A1B2C/0A1B2C_L0000000001_M00.lk3");
        QString error;
        // On a failed write the test fails with the writer's error text, but the path is still
        // returned.
        EXPECT_TRUE(rec.writeTo(file, &error)) << error.toStdString();
        return file;
    }
    static QByteArray bytesOf(const QString &file)
    {
        QFile f(file);
        // An unreadable or missing file gives an empty array, so it never equals real content.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    /// Starts the command and runs the window's conversion to its end.
    bool convertToEnd(ConvertDialog *dialog)
    {
        // The window deletes itself when the conversion ends, and the QPointer turns null at that
        // moment; waiting for null is how the end is detected.
        QPointer<ConvertDialog> d = dialog;
        dialog->convert();
        // Gives false if the window still exists after 30 s.
        return test::waitFor([&] { return d.isNull(); }, std::chrono::seconds(30));
    }
    QStringList filesIn(const QString &folder) const
    {
        // Hidden files are listed too, so a leftover hidden partial target would show up in the
        // comparison.
        return QDir(path(folder)).entryList(QDir::Files | QDir::Hidden);
    }

    lang::StringTable texts;
    QWidget window;
    // An 8192-byte fake player image; a self-playing copy is this image followed by the recording.
    QByteArray image = files::test::fakeExecutableImage(8192);
    ConvertServices services;
    QHash<QString, qint64> freeBytes;
    QStringList answers;
    QStringList asked;
    std::vector<QUrl> opened;
    std::vector<logs::ProgramLogEntry> logged;
};

// With no chooseTarget set, convert() writes to the default target, and the exe then goes back to
// a plain file through Convert As.
TEST_F(ConvertTest, APlainCopyBecomesSelfPlayingAndBackByteForByte)
{
    const QString source = recording();
    const QByteArray original = bytesOf(source);
    ConvertDialog *dialog = startConversion(source, texts, services, &window);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialogId(dialog), 199);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    const QString exe = path("Backup/0A1B2C/0A1B2C_L0000000001_M00.exe");
    // The default target keeps the folder and base name and swaps .lk3 for .exe.
    EXPECT_EQ(dialog->target(), exe);
    EXPECT_EQ(dialog->text(),
        QStringLiteral("Source File :\n%1\n\nTarget File :\n%2\n\nFile Size : %3")
            .arg(source, exe, core::sizeText(original.size()).trimmed()));
    // The default free space of 1 << 40 far exceeds 3 MiB, so no directory question is asked.
    EXPECT_TRUE(asked.isEmpty()); // room enough: no question
    bool ended = false;
    QObject::connect(dialog, &ConvertDialog::conversionEnded, &window, [&ended](bool ok) { ended = ok; });
    ASSERT_TRUE(convertToEnd(dialog));
    EXPECT_TRUE(ended);
    const QByteArray selfPlaying = bytesOf(exe);
    // The self-playing copy is exactly the player image with the original bytes appended
    // unchanged.
    EXPECT_EQ(selfPlaying.size(), image.size() + original.size());
    EXPECT_TRUE(selfPlaying.left(image.size()) == image);
    EXPECT_TRUE(selfPlaying.mid(image.size()) == original);
    ASSERT_EQ(opened.size(), 1u);
    // After a success the folder holding the target is opened, not the file itself.
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(path("Backup/0A1B2C")));

    // Back to a plain file: "Convert As" names it elsewhere.
    const QString back = path("other/again.lk3");
    // Convert As is offered the default plain target beside the exe and the "lk3" extension. It
    // returns a path in another folder instead.
    services.chooseTarget = [&](QWidget *, const QString &target, const QString &extension) {
        EXPECT_EQ(target, path("Backup/0A1B2C/0A1B2C_L0000000001_M00.lk3"));
        EXPECT_EQ(extension, QStringLiteral("lk3"));
        return back;
    };
    // With the source removed, a write to the default location would show at the final existence
    // check.
    QFile::remove(source);
    dialog = startConversion(exe, texts, services, &window);
    ASSERT_TRUE(dialog);
    QPointer<ConvertDialog> d = dialog;
    dialog->convertAs();
    // Convert As disables its own button while running, and the shown text switches to the chosen
    // target.
    EXPECT_FALSE(dialog->convertAsButton()->isEnabled());
    EXPECT_TRUE(dialog->text().contains(back));
    ASSERT_TRUE(test::waitFor([&] { return d.isNull(); }, std::chrono::seconds(30)));
    // Converting back strips the player image and restores the original bytes.
    EXPECT_TRUE(bytesOf(back) == original);
    EXPECT_FALSE(QFile::exists(source)); // only the chosen target was written
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], QUrl::fromLocalFile(path("other")));
    EXPECT_TRUE(logged.empty());
}

TEST_F(ConvertTest, ACancelledConversionLeavesNoTarget)
{
    // Large enough that the cancel comes while the worker is still copying.
    const QString source = recording(std::uint64_t(256) << 20);
    ConvertDialog *dialog = startConversion(source, texts, services, &window);
    ASSERT_TRUE(dialog);
    QPointer<ConvertDialog> d = dialog;
    dialog->convert();
    EXPECT_FALSE(dialog->convertButton()->isEnabled());
    // The cancel is sent only once some output has been produced, so it lands mid-copy.
    ASSERT_TRUE(test::waitFor([&] { return dialog->produced() > 0; }, std::chrono::seconds(30)));
    ASSERT_TRUE(dialog->isConverting());
    dialog->cancelButton()->click();
    // succeeded() is already false right after the click, before the window closes.
    EXPECT_FALSE(dialog->succeeded());
    ASSERT_TRUE(test::waitFor([&] { return d.isNull(); }));
    // Only the source remains: no partial target, hidden or not, is left behind.
    EXPECT_EQ(filesIn(QStringLiteral("Backup/0A1B2C")), QStringList { QStringLiteral("0A1B2C_L0000000001_M00.lk3") });
    EXPECT_TRUE(opened.empty());
    // A cancel by the operator writes no log entry.
    EXPECT_TRUE(logged.empty()); // the operator's cancel is no error
}

TEST_F(ConvertTest, AFailedConversionIsLoggedShownAndLeavesNoTarget)
{
    const QString source = recording();
    // The chosen target lies "inside" a file: its directory cannot be made.
    QFile blocker(path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    services.chooseTarget = [&](QWidget *, const QString &, const QString &) { return path("blocker/x.exe"); };
    ConvertDialog *dialog = startConversion(source, texts, services, &window);
    ASSERT_TRUE(dialog);
    QPointer<ConvertDialog> d = dialog;
    dialog->convertAs();
    ASSERT_TRUE(test::waitFor([&] { return d.isNull(); }));
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].type, QStringLiteral("EL__F___"));
    EXPECT_EQ(logged[0].description, QStringLiteral("File Error"));
    EXPECT_FALSE(logged[0].remark.isEmpty());
    // The error box is a child of the parent window, found by its object name.
    auto *box = window.findChild<QMessageBox *>(QStringLiteral("convertError"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Error"));
    // The box repeats the logged remark.
    EXPECT_TRUE(box->text().contains(logged[0].remark));
    EXPECT_EQ(filesIn(QStringLiteral("Backup/0A1B2C")), QStringList { QStringLiteral("0A1B2C_L0000000001_M00.lk3") });
}

TEST_F(ConvertTest, TooLittleRoomAsksForAnotherDirectoryUntilOneHasRoomOrTheOperatorGivesUp)
{
    const QString source = recording();
    const QString backup = QDir(path("Backup/0A1B2C")).absolutePath();
    const QString full = QDir(path("other")).absolutePath();
    const QString roomy = dir().path();
    // Both the backup folder (1000 bytes) and "other" (5000 bytes) are far below the 3 MiB
    // recording. roomy is not a key, so it gets the default large value.
    freeBytes[backup] = 1000;
    freeBytes[full] = 5000;
    struct Case
    {
        const char *what;
        QStringList answers;
        int questions;
        QString targetDir; ///< empty: no window opens
    };
    // Trace of case two: the first question starts at the backup folder and the answer is full;
    // full lacks room, so a second question starts there and gets no answer, which cancels, and no
    // window is made.
    for (const Case &c : std::initializer_list<Case> {
             { "cancelled at once", {}, 1, {} },
             { "a full directory, then cancelled", { full }, 2, {} },
             { "a full directory, then one with room", { full, roomy }, 2, roomy },
         }) {
        SCOPED_TRACE(c.what);
        answers = c.answers;
        asked.clear();
        ConvertDialog *dialog = startConversion(source, texts, services, &window);
        EXPECT_EQ(asked.size(), c.questions);
        // Every question carries the same title; the first starts at the source's folder.
        EXPECT_EQ(asked.value(0), QStringLiteral("Choose Destination Directory|") + backup);
        if (c.questions > 1) {
            // A repeat question starts at the directory that was just rejected.
            EXPECT_EQ(asked.value(1), QStringLiteral("Choose Destination Directory|") + full);
        }
        if (c.targetDir.isEmpty()) {
            EXPECT_FALSE(dialog);
            continue;
        }
        ASSERT_TRUE(dialog);
        // The target keeps the .exe name but moves to the chosen directory.
        EXPECT_EQ(dialog->target(), QDir(c.targetDir).filePath(QStringLiteral("0A1B2C_L0000000001_M00.exe")));
        // The window is never run here, so the test deletes it itself.
        delete dialog;
    }
}

TEST_F(ConvertTest, ASourceThatCannotBeConvertedIsShownAndOpensNothing)
{
    const QString source = recording();
    struct Case
    {
        const char *what;
        QString file;
        QByteArray player;
    };
    const QString text = path("notes.exe");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 600 'x' bytes carry an .exe name but are not a self-playing copy.
    f.write(QByteArray(600, 'x'));
    f.close();
    for (const Case &c : std::initializer_list<Case> {
             { "no usable player image", source, QByteArray("not a program") },
             { "a self-playing name over a plain file", text, image },
         }) {
        SCOPED_TRACE(c.what);
        // Each case installs its own player image; "not a program" cannot serve as one.
        services.player = std::make_shared<files::test::FakeImageProvider>(c.player);
        EXPECT_FALSE(startConversion(c.file, texts, services, &window));
        QMessageBox *box = window.findChild<QMessageBox *>(QStringLiteral("convertError"));
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->text().startsWith(QStringLiteral("Couldn't open source file: \n\n"))) << box->text().toStdString();
        // Deleting the box keeps the next case's findChild from finding a stale one.
        delete box;
    }
    // A missing source fails with no window and no message box at all.
    EXPECT_FALSE(startConversion(path("missing.lk3"), texts, services, &window)); // gone: nothing at all
    EXPECT_FALSE(window.findChild<QMessageBox *>(QStringLiteral("convertError")));
}

} // namespace
} // namespace kestrel::gui::filelist
