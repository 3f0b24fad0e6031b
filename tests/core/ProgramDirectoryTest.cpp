/*
 * Tests how ProgramDirectory chooses its path and how Settings reads its config file from it.
 * resolve prefers an explicit path, then KESTREL_HOME, then a KestrelPRO2 folder under
 * XDG_DATA_HOME, and the result is cleaned and ends in a slash. Each environment variable is unset
 * after its check, so the next case sees the next source.
 */
#include "core/ProgramDirectory.h"
#include "core/Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace kestrel::core {
namespace {

TEST(ProgramDirectory, ExplicitDirectoryWinsOverEnvironmentAndEndsWithSlash)
{
    QTemporaryDir tmp;
    qputenv("KESTREL_HOME", QByteArray("/nonexistent/home"));
    // The a/.. segment is folded away, giving tmp/data/ even though a does not exist.
    const auto dir = ProgramDirectory::resolve(tmp.path() + QStringLiteral("/a/../data"));
    EXPECT_EQ(dir.path(), tmp.path() + QStringLiteral("/data/"));
    EXPECT_EQ(ProgramDirectory::resolve({}).path(), QStringLiteral("/nonexistent/home/"));
    qunsetenv("KESTREL_HOME");

    qputenv("XDG_DATA_HOME", tmp.path().toUtf8());
    EXPECT_EQ(ProgramDirectory::resolve({}).path(), tmp.path() + QStringLiteral("/KestrelPRO2/"));
    qunsetenv("XDG_DATA_HOME");

    // tmp/data was never created before, so this shows ensureExists makes it.
    EXPECT_TRUE(dir.ensureExists());
    EXPECT_TRUE(QDir(dir.path()).exists());
}

TEST(Settings, FileOverridesSomeKeysAndKeepsTheOtherDefaults)
{
    QTemporaryDir tmp;
    const auto dir = ProgramDirectory::at(tmp.path());
    // With no kestrelpro2.conf present, load returns the built-in default program password.
    EXPECT_EQ(Settings::load(dir).programPassword, QStringLiteral("TORVAKE8316"));

    QFile f(dir.file(QStringLiteral("kestrelpro2.conf")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file sets only LogPassword and two DynamicDns keys; every other key keeps its default.
    f.write("[Database]\nLogPassword=other\n[DynamicDns]\nPort=5353\nServer=127.0.0.1\n");
    f.close();
    const Settings s = Settings::load(dir);
    EXPECT_EQ(s.logPassword, QStringLiteral("other"));
    EXPECT_EQ(s.programPassword, QStringLiteral("TORVAKE8316"));
    EXPECT_EQ(s.ddnsPort, 5353);
    EXPECT_EQ(s.ddnsServer, QStringLiteral("127.0.0.1"));
}

} // namespace
} // namespace kestrel::core
