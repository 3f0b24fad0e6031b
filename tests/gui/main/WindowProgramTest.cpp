// The program with its window, as a process on the offscreen platform: an empty program directory
// starts in built-in English, and a second start hands over to the running window and ends.
#include "support/Sandbox.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace kestrel::gui {
namespace {

class WindowProgram : public test::Sandbox
{
protected:
    QString dataDir() const { return path("program"); }
    void start(QProcess &p)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config")); // the profile of this test only
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KESTRELPRO2_BINARY), { QStringLiteral("--data-dir"), dataDir() });
    }
};

TEST_F(WindowProgram, EmptyDirectoryStartsAndASecondStartEnds)
{
    QProcess first;
    start(first);
    ASSERT_TRUE(first.waitForStarted());
    // The first start prepares the directory and keeps running with its window.
    ASSERT_TRUE(test::waitFor(
        [&] {
            return QDir(dataDir()).exists(QStringLiteral("Language"))
                && QDir(dataDir()).exists(QStringLiteral("Update"))
                && QFile::exists(dataDir() + QStringLiteral("/KESTRELFILE.MDB"));
        },
        std::chrono::seconds(30)));
    EXPECT_FALSE(first.waitForFinished(500)) << first.readAllStandardError().toStdString();

    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30000));
}

} // namespace
} // namespace kestrel::gui
