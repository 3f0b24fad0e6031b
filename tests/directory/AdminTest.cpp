/*
 * Tests the admin command functions end to end against sandboxed databases. The fixture prepares
 * the DVR database, program log and file catalogue, and gives the Context a password callback fed
 * by the fixture's password field and an empty volume list. Each test runs commands through run
 * and checks the exit code, 0 for success and 2 for a refusal. It also checks the captured output,
 * the records a live DvrDirectory sees and the last program-log row. All commands share one
 * DatabaseFiles, clock, operator and log, so each check sees the effects of earlier commands.
 */
#include "core/VisibleText.h"
#include "directory/DvrDirectory.h"
#include "directory/SettingWords.h"
#include "directory/admin/AdminCommands.h"
#include "lang/StringTable.h"
#include "logs/CurrentOperator.h"
#include "logs/ProgramLog.h"
#include "store/DatabaseFiles.h"
#include "store/Table.h"
#include "support/FakeClock.h"
#include "support/Sandbox.h"

#include <QDir>

namespace kestrel::directory {
namespace {

class AdminTest : public test::Sandbox
{
protected:
    // All three databases must be ready before any command runs; a failed ASSERT in SetUp stops
    // the test.
    void SetUp() override
    {
        ASSERT_TRUE(files.prepareDvrDatabase());
        ASSERT_TRUE(files.prepareProgramLog());
        ASSERT_TRUE(files.prepareFileCatalogue());
        // Copies the fixture's password and reports success only when it is non-empty, so clearing
        // the field makes commands that need a password fail.
        ctx.password = [this](QString *p) {
            *p = password;
            return !password.isEmpty();
        };
        // Every call returns an empty list of mounted volumes.
        ctx.volumes = [] { return std::vector<backup::DiskTable::MountedVolume>{}; };
    }
    // Clears out and err first, so each check sees only this call's text. The streams write into
    // those strings and flush when destroyed at return, before the caller reads them.
    int run(int (*command)(const QStringList &, Context &, QTextStream &, QTextStream &), const QStringList &args)
    {
        out.clear();
        err.clear();
        QTextStream o(&out), e(&err);
        return command(args, ctx, o, e);
    }
    // Splits on plain spaces and drops empty parts, so an argument containing a space must be
    // appended separately, as the tests do for buffer and range texts.
    QStringList words(const char *text) { return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts); }
    // Opens a fresh handle and collects every program-log row in the order selectRows yields them;
    // the tests read back() as the entry just written.
    std::vector<store::ProgramLogRow> logRows()
    {
        std::vector<store::ProgramLogRow> rows;
        store::Database db = files.openProgramLog();
        for (auto &r : store::selectRows<store::ProgramLogRow>(db, store::ProgramLogRow::schema()))
            rows.push_back(r.row);
        return rows;
    }

    test::FakeClock clock;
    // Members are built in declaration order. files needs clock, log needs files, clock and op,
    // and ctx needs files, texts, log and clock, so this order must be kept.
    store::DatabaseFiles files{dir(), settings(), clock};
    lang::StringTable texts;
    logs::CurrentOperator op;
    logs::ProgramLog log{files, clock, op};
    // The remaining members start empty; SetUp then assigns the password and volumes callbacks.
    Context ctx{files, texts, log, clock, {}, {}, {}, {}};
    QString password = QStringLiteral("s3cret");
    QString out, err;
    // Reads the live DVR table, where each successful command's changes are present once it
    // returns.
    DvrDirectory live{files, DvrDirectory::Target::Live, texts};
};

TEST_F(AdminTest, DvrsAreAddedEditedListedAndRemovedThroughTheConfigurationCopy)
{
    // A bare number is refused as a buffer size, and the error lists the accepted buffer texts,
    // among them 60 KBytes.
    ASSERT_EQ(run(runDvrCommand, words("add Gate --group Yard --address 10.0.0.7 --user admin --backup Manual "
                                       "--weekdays Sunday,Tuesday --buffer 50")),
              2); // "50" is not a buffer text
    EXPECT_TRUE(err.contains(QStringLiteral("60 KBytes"))) << err.toStdString();
    // The buffer text contains a space, so it is appended whole rather than passed through words.
    QStringList add = words("add Gate --group Yard --address 10.0.0.7 --user admin --backup Manual --weekdays Sunday,Tuesday");
    add << QStringLiteral("--buffer") << QStringLiteral("50 KBytes");
    ASSERT_EQ(run(runDvrCommand, add), 0) << err.toStdString();
    auto gate = live.findByName(QStringLiteral("Gate"));
    ASSERT_TRUE(gate);
    // The stored password comes from the context callback, not from any argument.
    EXPECT_EQ(gate->pwd, password);
    // No --port was given, so the default 2710 is stored.
    EXPECT_EQ(gate->port, 2710);
    EXPECT_EQ(words::bits(gate->backup), 0x3C0A0000u);
    // The 50 KBytes buffer is stored as block size index 3 inside the config word.
    EXPECT_EQ(words::blockSizeIndex(words::bits(gate->config)), 3);
    EXPECT_EQ(logRows().back().desc, QStringLiteral("NEW DVR"));

    // The same name again is refused with the editor's text; nothing changes.
    ASSERT_EQ(run(runDvrCommand, words("add gate --group Other --address 10.0.0.8 --user admin")), 2);
    // The name check ignores letter case, and the refusal quotes the name as typed.
    EXPECT_TRUE(err.startsWith(QStringLiteral("Not allowed setup: Name\n\ngate"))) << err.toStdString();
    // No password, no DVR.
    password.clear();
    // With the password cleared the callback fails, so Dock is refused and the table still holds
    // only Gate.
    ASSERT_EQ(run(runDvrCommand, words("add Dock --group Yard --address 10.0.0.9 --user admin")), 2);
    EXPECT_EQ(live.all().size(), 1u);

    // An edit keeps the password unless asked, and keeps the disks.
    ASSERT_EQ(run(runDvrCommand, words("edit Gate --port 0 --description front --range 1\u00a0Week")), 2);
    // Here the DVR is chosen by index 0, and the range is appended as one argument with a plain
    // space.
    QStringList edit = words("edit 0 --port 0 --description front --range");
    edit << QStringLiteral("1 Week");
    ASSERT_EQ(run(runDvrCommand, edit), 0) << err.toStdString();
    gate = live.read(0);
    EXPECT_EQ(gate->desc, QStringLiteral("front"));
    // The password field was cleared before this edit, yet the stored password is unchanged.
    EXPECT_EQ(gate->pwd, QStringLiteral("s3cret"));
    // 1 Week is stored as range index 7.
    EXPECT_EQ(words::rangeIndex(words::bits(gate->backup)), 7);

    ASSERT_EQ(run(runDvrCommand, {QStringLiteral("list")}), 0);
    // The row shows index, name, group, address and port, then the backup mode and range.
    EXPECT_TRUE(out.contains(QStringLiteral("0  Gate  Yard  10.0.0.7  2710  N/A  -  Manual / 1 Week"))) << out.toStdString();

    // Group lookup ignores case: yard finds Yard.
    ASSERT_EQ(run(runGroupCommand, words("rename yard Depot")), 0) << err.toStdString();
    EXPECT_EQ(live.read(0)->group, QStringLiteral("Depot"));
    // A group may not be renamed to a DVR's name.
    ASSERT_EQ(run(runGroupCommand, words("rename Depot Gate")), 2); // a DVR's name

    ASSERT_EQ(run(runDvrCommand, words("remove Gate")), 0);
    EXPECT_TRUE(live.all().empty());
    // Removal writes its own program-log entry.
    EXPECT_EQ(logRows().back().desc, QStringLiteral("Delete DVR"));
}

TEST_F(AdminTest, DvrAddRefusesAddressesTheResolutionRefusesAndAsksForTheGroup)
{
    // The program's own resolver decides (the context gives no check of its own).
    struct Case
    {
        const char *address;
        bool accepted;
    };
    const Case cases[] = {
        { "300.1.1.1", false }, // first part above 255
        { "1.2.3", false }, // three parts
        { "1.2.3.300", false }, // fourth part above 255: all bits, no DVR's address
        { "no-such-dvr.invalid", false }, // a host name nothing resolves
        { "10.0.0.7", true },
        { "localhost", true },
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        const QString name = QStringLiteral("Cam%1").arg(n++);
        const QString address = QString::fromLatin1(c.address);
        // Arguments are built one by one, so each address is passed exactly as written.
        const int rc = run(runDvrCommand,
            { QStringLiteral("add"), name, QStringLiteral("--group"), QStringLiteral("Yard"),
                QStringLiteral("--address"), address, QStringLiteral("--user"), QStringLiteral("admin") });
        EXPECT_EQ(rc, c.accepted ? 0 : 2) << err.toStdString();
        const std::optional<store::DvrRow> added = live.findByName(name);
        EXPECT_EQ(added.has_value(), c.accepted);
        if (!c.accepted) {
            // A refused address gets this exact text: a title line, a blank line, then the
            // address.
            EXPECT_EQ(err, QStringLiteral("Not allowed setup: IP Address/Host Name\n\n%1\n").arg(address));
        } else if (added) {
            EXPECT_EQ(added->ip, address);
        }
    }

    // An edit is held to the same rule.
    ASSERT_EQ(run(runDvrCommand, words("edit Cam4 --address 1.2.3")), 2);
    EXPECT_TRUE(err.startsWith(QStringLiteral("Not allowed setup: IP Address/Host Name"))) << err.toStdString();
    ASSERT_TRUE(live.findByName(QStringLiteral("Cam4")));
    EXPECT_EQ(live.findByName(QStringLiteral("Cam4"))->ip, QStringLiteral("10.0.0.7"));

    // Without --group the operator is told what is missing, not that a group name is wrong.
    const QStringList withoutGroup[] = { words("add Dock --address 10.0.0.9 --user admin"),
        { QStringLiteral("add"), QStringLiteral("Dock"), QStringLiteral("--group"), QStringLiteral(" "),
            QStringLiteral("--address"), QStringLiteral("10.0.0.9"), QStringLiteral("--user"),
            QStringLiteral("admin") } };
    // A missing --group and a group made only of a space are both reported as a required option,
    // and Dock is never added.
    for (const QStringList &args : withoutGroup) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        ASSERT_EQ(run(runDvrCommand, args), 2);
        EXPECT_TRUE(err.contains(QStringLiteral("--group GROUP is required"))) << err.toStdString();
    }
    EXPECT_FALSE(live.findByName(QStringLiteral("Dock")).has_value());
}

TEST_F(AdminTest, DisksAreAddedAssignedAndKeptWhileAssigned)
{
    ASSERT_EQ(run(runDvrCommand, words("add Gate --group Yard --address 10.0.0.7 --user admin")), 0) << err.toStdString();
    // path gives a location inside the sandbox; the folder must exist before it is added as a
    // disk.
    const QString folder = path("backups");
    QDir().mkpath(folder);
    ASSERT_EQ(run(runDiskCommand, {QStringLiteral("add"), folder}), 0) << err.toStdString();
    // The first disk added gets letter C.
    EXPECT_TRUE(out.startsWith(QStringLiteral("C: "))) << out.toStdString();
    ASSERT_EQ(run(runDiskCommand, words("assign D Gate")), 2); // no disk D
    // The letter is accepted in lower case and with a trailing colon.
    ASSERT_EQ(run(runDiskCommand, words("assign c: Gate")), 0) << err.toStdString();
    // The assignment is stored as the disk letter in the DVR's manager field.
    EXPECT_EQ(live.read(0)->manager, QStringLiteral("C"));
    EXPECT_EQ(logRows().back().desc, QStringLiteral("Set backup disk"));
    // A disk still assigned to a DVR cannot be removed, and the refusal names that DVR.
    ASSERT_EQ(run(runDiskCommand, words("remove C")), 2);
    EXPECT_TRUE(err.contains(QStringLiteral("Gate")));
    ASSERT_EQ(run(runDiskCommand, {QStringLiteral("list")}), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("Gate"))) << out.toStdString();
    ASSERT_EQ(run(runDiskCommand, words("unassign C Gate")), 0);
    EXPECT_TRUE(live.read(0)->manager.isEmpty());
    ASSERT_EQ(run(runDiskCommand, words("remove C")), 0) << err.toStdString();

    // The catalogue of a DVR whose MAC is not known yet holds nothing.
    ASSERT_EQ(run(runFilesCommand, {QStringLiteral("Gate")}), 2);
    // The six-hex-digit 0A1B2C is accepted, and the listing ends with a count of 0 files.
    ASSERT_EQ(run(runFilesCommand, {QStringLiteral("0A1B2C")}), 0);
    EXPECT_TRUE(out.endsWith(QStringLiteral("0 files\n")));
}

TEST_F(AdminTest, NamesAreShownAsDataInEveryListAndMessage)
{
    // Each case pairs a raw name with the escaped form every command must print; the DVR's group
    // is that name plus G.
    const struct {
        QString name;  ///< as typed or imported
        QString shown; ///< as every command writes it
    } cases[] = {
        {QStringLiteral("Gate\x1b]0;owned\x07"), QStringLiteral("Gate\\x1b]0;owned\\x07")},
        {QStringLiteral("Dock\x1b[2J"), QStringLiteral("Dock\\x1b[2J")},
        {QStringLiteral(u"Yard\u009b" "2J"), QStringLiteral("Yard\\u009b2J")},
        {QStringLiteral("Shed\x7f"), QStringLiteral("Shed\\x7f")},
        {QStringLiteral(u"gpj.\u202eexe"), QStringLiteral("gpj.\\u202eexe")},
        {QStringLiteral(u"\u2067Lobby\u2069"), QStringLiteral("\\u2067Lobby\\u2069")},
        {QStringLiteral("Камера Вход"), QStringLiteral("Камера Вход")},
        {QStringLiteral("出入口"), QStringLiteral("出入口")},
    };
    const QString folder = path("backups");
    QDir().mkpath(folder);
    // One backup folder becomes disk C, shared by every case.
    ASSERT_EQ(run(runDiskCommand, {QStringLiteral("add"), folder}), 0) << err.toStdString();
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        const QString address = QStringLiteral("10.0.0.%1").arg(++n);
        ASSERT_EQ(run(runDvrCommand, {QStringLiteral("add"), c.name, QStringLiteral("--group"), c.name + u'G',
                                      QStringLiteral("--address"), address, QStringLiteral("--user"),
                                      QStringLiteral("admin")}),
                  0)
            << err.toStdString();
        // The add confirmation prints the index and the escaped name in quotes.
        EXPECT_EQ(out, QStringLiteral("added DVR %1 \"%2\"\n").arg(n - 1).arg(c.shown));
        ASSERT_EQ(run(runDvrCommand, {QStringLiteral("list")}), 0);
        // In the list the escaped text fills both the name and group columns, the group followed
        // by G.
        EXPECT_TRUE(out.contains(QStringLiteral("%1  %2  %3G  %4").arg(n - 1).arg(c.shown, c.shown, address)))
            << out.toStdString();
        ASSERT_EQ(run(runGroupCommand, {QStringLiteral("list")}), 0);
        EXPECT_TRUE(out.contains(c.shown + QStringLiteral("G\n"))) << out.toStdString();
        // The raw name is passed, so the disk command must find the DVR by it and then echo it
        // escaped.
        ASSERT_EQ(run(runDiskCommand, {QStringLiteral("assign"), QStringLiteral("C"), c.name}), 0) << err.toStdString();
        EXPECT_TRUE(out.contains(c.shown)) << out.toStdString();
        ASSERT_EQ(run(runDiskCommand, {QStringLiteral("list")}), 0);
        EXPECT_TRUE(out.contains(c.shown)) << out.toStdString();
        // A refusal quotes the name as data too.
        ASSERT_EQ(run(runDvrCommand, {QStringLiteral("add"), c.name, QStringLiteral("--group"), QStringLiteral("X"),
                                      QStringLiteral("--address"), QStringLiteral("10.9.9.9"), QStringLiteral("--user"),
                                      QStringLiteral("admin")}),
                  2);
        // Adding the same name again fails on the name, and the error quotes it escaped.
        EXPECT_TRUE(err.contains(c.shown)) << err.toStdString();
    }
    // Nothing any command wrote can steer a terminal.
    for (const QString &text : {out, err}) {
        // Only the last command's out and err are left to scan; apart from line ends, none of
        // their characters may be hidden.
        for (const QChar ch : text) {
            if (ch != u'\n') {
                EXPECT_FALSE(core::isHiddenCharacter(ch.unicode()));
            }
        }
    }
}

} // namespace
} // namespace kestrel::directory
