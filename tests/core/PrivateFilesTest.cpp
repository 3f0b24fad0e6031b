/*
 * Tests PrivateFiles, judged by the mode bits lstat reports. The first test builds a tree of files
 * and directories with loose modes plus two symbolic links, then tightens the root. It compares
 * every mode and the returned counts, expects a second pass to change nothing, and expects a
 * missing root to give an error. The second test creates nested directories under an open umask
 * and expects each to get owner-only access.
 */
#include "core/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kestrel::core {
namespace {

// Returns the permission and special bits (mask 07777) of the path itself, not of a link target,
// since lstat is used. It returns 0 when lstat fails, so a missing path reads as mode 0.
mode_t modeOf(const QString &path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Creates the directory with its parents, or an empty file, then sets the mode exactly with chmod
// so the umask plays no part. A failed ASSERT here returns only from this helper, not from the
// test.
void make(const QString &path, mode_t mode, bool directory)
{
    if (directory)
        ASSERT_TRUE(QDir().mkpath(path));
    else {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

TEST(PrivateFiles, TighteningTakesOtherUsersAccessFromEveryOwnFileAndDirectoryButFollowsNoLink)
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("data"));
    // Each row gives a path relative to root, its mode before tightening and the mode expected
    // after; the empty name is root itself.
    struct Entry
    {
        const char *name;
        mode_t before, after;
        bool directory;
    };
    const Entry entries[] = {
        { "", 0755, 0700, true },
        { "KESTRELDVR.MDB", 0644, 0600, false },
        { "KESTRELLOG.MDB-wal", 0666, 0600, false },
        { "DATABASE.SALT", 0600, 0600, false }, // already private: not counted
        { "Update", 0777, 0700, true },
        { "Update/kestrelpro2", 0755, 0700, false }, // stays executable for its owner
        { "Language", 0750, 0700, true },
        { "Language/a", 0711, 0700, true },
        { "Language/a/Deutsch.ini", 0604, 0600, false },
    };
    // Rows list parents before children, so each make finds its directory already there.
    for (const Entry &e : entries)
        make(root + u'/' + QLatin1String(e.name), e.before, e.directory);
    make(tmp.filePath(QStringLiteral("outside")), 0644, false);
    // Two links inside root point at a file outside the tree and back at the temporary directory,
    // which holds root. Tightening must leave both targets untouched.
    ASSERT_TRUE(QFile::link(tmp.filePath(QStringLiteral("outside")), root + QStringLiteral("/link")));
    ASSERT_TRUE(QFile::link(tmp.path(), root + QStringLiteral("/dirlink")));

    const PrivateFiles::Tightening t = PrivateFiles::tighten(root);
    EXPECT_EQ(t.error, QString());
    // previousMode is root's own mode before the change: 0755, from the first row.
    EXPECT_EQ(t.previousMode, mode_t(0755));
    // Only entries whose mode changed are counted. That is root, Update, Language and Language/a
    // for directories, and the two database files, kestrelpro2 and Deutsch.ini for files.
    EXPECT_EQ(t.directories, 4);
    EXPECT_EQ(t.files, 4);
    for (const Entry &e : entries)
        EXPECT_EQ(modeOf(root + u'/' + QLatin1String(e.name)), e.after) << e.name;
    EXPECT_EQ(modeOf(tmp.filePath(QStringLiteral("outside"))), mode_t(0644)) << "the link is not followed";

    // A tree that is already private must report no change on a second pass.
    const PrivateFiles::Tightening again = PrivateFiles::tighten(root);
    EXPECT_FALSE(again.changed());
    EXPECT_FALSE(PrivateFiles::tighten(tmp.filePath(QStringLiteral("missing"))).error.isEmpty());
}

TEST(PrivateFiles, DirectoriesAreMadePrivateWhateverTheMask)
{
    QTemporaryDir tmp;
    // With umask 0, a directory requested as 0777 would stay open to everyone, so 0700 shows that
    // makeDirectory sets the mode itself. The old mask is restored before the checks.
    const mode_t saved = ::umask(0);
    const QString deep = tmp.filePath(QStringLiteral("a/b/c"));
    EXPECT_TRUE(PrivateFiles::makeDirectory(deep));
    ::umask(saved);
    EXPECT_EQ(modeOf(deep), mode_t(0700));
    // The intermediate directory a, made on the way to c, is held to the same rule.
    EXPECT_EQ(modeOf(tmp.filePath(QStringLiteral("a"))), mode_t(0700));
    EXPECT_TRUE(PrivateFiles::makeDirectory(deep)) << "an existing directory is fine";
}

} // namespace
} // namespace kestrel::core
