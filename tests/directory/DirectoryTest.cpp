/*
 * Tests DvrDirectory on the working copy of the configuration. SetUp prepares the DVR database and
 * begins a configuration, so inserts, updates, removals and disk changes go to that copy and queue
 * change entries in a PendingLog. A second DvrDirectory on the live target sees them only after
 * commitConfiguration. The helpers build editor rows from defaultRows with fixed credentials, and
 * add inserts a DVR once validateNew accepts it. The tests cover index reuse, validation order,
 * edits, names with quotes and Unicode, group matching, group-wide settings and disk letters.
 */
#include "directory/DvrDirectory.h"
#include "directory/GroupName.h"
#include "directory/SettingTexts.h"
#include "directory/SettingWords.h"
#include "lang/StringTable.h"
#include "logs/ProgramLog.h"
#include "store/DatabaseFiles.h"
#include "store/Table.h"
#include "support/FakeClock.h"
#include "support/Sandbox.h"

namespace kestrel::directory {
namespace {

class DirectoryTest : public test::Sandbox
{
protected:
    // The DVR database is prepared first, then a configuration is begun, which the WorkingCopy
    // target below writes into.
    void SetUp() override
    {
        ASSERT_TRUE(files.prepareDvrDatabase());
        ASSERT_TRUE(files.beginConfiguration());
    }

    // Starts from the defaults for the group and sets only name, address, login and password;
    // port, buffer and the other rows keep their default texts.
    DvrEditorRows rows(const QString &name, const QString &group, const QString &ip)
    {
        DvrEditorRows r = defaultRows(texts, group);
        r.name = name;
        r.address = ip;
        r.loginId = QStringLiteral("admin");
        r.password = QStringLiteral("1234");
        return r;
    }
    // Validates, then inserts and returns the new index; it returns -99 when insert yields no
    // value, so a failed add shows up in index checks.
    int add(const QString &name, const QString &group, const QString &ip)
    {
        const DvrEditorRows r = rows(name, group, ip);
        // validateNew is called a second time only to print the failure message.
        EXPECT_TRUE(dir.validateNew(r).ok()) << name.toStdString() << " " << dir.validateNew(r).message.toStdString();
        return dir.insert(r).value_or(-99);
    }

    test::FakeClock clock;
    store::DatabaseFiles files{Sandbox::dir(), settings(), clock};
    lang::StringTable texts;
    logs::PendingLog pending{clock};
    // Passing the pending log makes every change queue an entry there instead of writing it at
    // once.
    DvrDirectory dir{files, DvrDirectory::Target::WorkingCopy, texts, &pending};
};

TEST_F(DirectoryTest, IndexesReuseTheLowestFreeNumberAndOrderStartsEqual)
{
    EXPECT_EQ(dir.nextFreeIndex(), 0);
    EXPECT_EQ(add(QStringLiteral("A"), QStringLiteral("G"), QStringLiteral("10.0.0.1")), 0);
    EXPECT_EQ(add(QStringLiteral("B"), QStringLiteral("G"), QStringLiteral("10.0.0.2")), 1);
    EXPECT_EQ(add(QStringLiteral("C"), QStringLiteral("G"), QStringLiteral("10.0.0.3")), 2);
    EXPECT_EQ(add(QStringLiteral("D"), QStringLiteral("G"), QStringLiteral("10.0.0.4")), 3);
    EXPECT_EQ(dir.nextFreeIndex(), 4);
    // Removing index 2 leaves a gap, which the next insert fills before it uses 4.
    ASSERT_TRUE(dir.remove(2));
    EXPECT_EQ(dir.nextFreeIndex(), 2);
    EXPECT_EQ(add(QStringLiteral("E"), QStringLiteral("G"), QStringLiteral("10.0.0.5")), 2);
    const auto e = dir.read(2);
    ASSERT_TRUE(e);
    // A new record's order equals its index, here the reused 2.
    EXPECT_EQ(e->order, 2);
    EXPECT_EQ(e->state, 0);
    EXPECT_TRUE(e->manager.isEmpty());
    EXPECT_EQ(e->mac, QStringLiteral("000000"));
    EXPECT_EQ(e->port, 2710);
    // Change entries wait for the configuration's OK: 5 inserts and one deletion.
    ASSERT_EQ(pending.entries().size(), 6u);
    EXPECT_EQ(pending.entries()[4].description, QStringLiteral("Delete DVR"));
    EXPECT_EQ(pending.entries()[4].dvrName, QStringLiteral("C"));
    EXPECT_EQ(pending.entries()[5].description, QStringLiteral("NEW DVR"));
    EXPECT_EQ(pending.entries()[5].type, QStringLiteral("CD____J_"));
    // Nothing reached the live database yet.
    DvrDirectory live(files, DvrDirectory::Target::Live, texts);
    EXPECT_TRUE(live.all().empty());
    // Commit brings the working table to live: four DVRs, since one of the five added was removed.
    ASSERT_TRUE(files.commitConfiguration());
    EXPECT_EQ(live.all().size(), 4u);
}

TEST_F(DirectoryTest, ValidationOfANewRecordNamesTheFirstFailingRow)
{
    add(QStringLiteral("Gate"), QStringLiteral("Head Office"), QStringLiteral("192.168.1.10"));
    struct Case
    {
        // Each case sets every checked field and the row expected to fail, or None when all pass.
        const char *name, *group, *ip, *login, *password, *port;
        EditorRow row;
    } cases[] = {
        {"", "G", "10.1.1.1", "a", "b", "2710", EditorRow::Name},
        {"  ", "G", "10.1.1.1", "a", "b", "2710", EditorRow::Name},
        {"North Yard", "northyard", "10.1.1.1", "a", "b", "2710", EditorRow::Name}, // own group, blanks/case
        {"GATE", "G", "10.1.1.1", "a", "b", "2710", EditorRow::Name},               // another DVR's name
        {"head office", "G", "10.1.1.1", "a", "b", "2710", EditorRow::Name},        // a group's name
        {"headoffice", "Head Office", "10.1.1.1", "a", "b", "2710", EditorRow::Name}, // its own group
        {"HeadOffice", "G", "10.1.1.1", "a", "b", "2710", EditorRow::None}, // only the typed name is normalised
        {"X", "G", "bad host!", "a", "b", "2710", EditorRow::Address},
        {"X", "G", "dvr.example.net\n", "a", "b", "2710", EditorRow::Address}, // a line end after a good name
        {"X", "G", "192.168.1.10", "a", "b", "2710", EditorRow::Address},           // another DVR's address and port
        {"X", "G", "192.168.1.10", "a", "b", "0", EditorRow::Address},              // 0 is the default port
        {"X", "G", "192.168.1.10", "a", "b", "2711", EditorRow::None},              // another port of that address
        {"X", "G", "10.1.1.1", " ", "b", "2710", EditorRow::LoginId},
        {"X", "G", "10.1.1.1", "123456789", "b", "2710", EditorRow::LoginId},       // longer than the DVR takes
        {"X", "G", "10.1.1.1", "a", "", "2710", EditorRow::Password},
        {"X", "G", "10.1.1.1", "a", "b", "", EditorRow::Port},
        {"X", "G", "10.1.1.1", "a", "b", "70000", EditorRow::Port},
        {"X", "G", "10.1.1.1", "a", "b", "http", EditorRow::Port},
        {"X", "", "10.1.1.1", "a", "b", "2710", EditorRow::Group},
        {"X", "G", "dvr-7.example.net", "a", "b", "0", EditorRow::None},
    };
    // Each case starts again from rows, so only the listed fields differ from a valid record.
    for (const Case &c : cases) {
        DvrEditorRows r = rows(QString::fromUtf8(c.name), QString::fromUtf8(c.group), QString::fromUtf8(c.ip));
        r.loginId = QString::fromUtf8(c.login);
        r.password = QString::fromUtf8(c.password);
        r.port = QString::fromUtf8(c.port);
        // The Validation's row names the first failing field, and ok holds only when that row is
        // None.
        const Validation v = dir.validateNew(r);
        EXPECT_EQ(v.row, c.row) << c.name << " / " << c.ip << " / " << c.port;
        if (!v.ok()) {
            // A refusal message starts with the fixed heading and the row's title, followed by two
            // CR LF line ends.
            EXPECT_TRUE(v.message.startsWith(QStringLiteral("Not allowed setup: ") + rowTitle(c.row, texts)
                                             + QStringLiteral("\r\n\r\n")))
                << v.message.toStdString();
        }
    }
}

TEST_F(DirectoryTest, AnEditedRecordMayKeepItsOwnNameAndAddressButNotTakeAnothers)
{
    const int a = add(QStringLiteral("Alpha"), QStringLiteral("G"), QStringLiteral("10.0.0.1"));
    add(QStringLiteral("Beta"), QStringLiteral("G2"), QStringLiteral("10.0.0.2"));
    // rowsOf turns the stored record back into editor rows, so an unchanged record must validate
    // against itself.
    DvrEditorRows r = dir.rowsOf(*dir.read(a));
    EXPECT_TRUE(dir.validateEdit(a, r).ok()) << dir.validateEdit(a, r).message.toStdString();
    r.address = QStringLiteral("10.0.0.2");
    EXPECT_EQ(dir.validateEdit(a, r).row, EditorRow::Address);
    // Another port of that address: a second DVR behind the same router.
    r.port = QStringLiteral("2711");
    EXPECT_TRUE(dir.validateEdit(a, r).ok()) << dir.validateEdit(a, r).message.toStdString();
    r.port = QStringLiteral("2710");
    r.address = QStringLiteral("10.0.0.1");
    r.name = QStringLiteral("beta");
    // Names clash regardless of case: beta matches Beta.
    EXPECT_EQ(dir.validateEdit(a, r).row, EditorRow::Name);
    r.name = QStringLiteral("G2");
    // G2 is Beta's group, and a DVR may not take a group's name.
    EXPECT_EQ(dir.validateEdit(a, r).row, EditorRow::Name);

    // An update keeps INDEX, disks, state and order; a port of 0 is stored as 2710.
    ASSERT_TRUE(dir.assignDisk(a, u'E'));
    r = dir.rowsOf(*dir.read(a));
    r.description = QStringLiteral("front gate");
    r.port = QStringLiteral("0");
    // 50 KBytes is stored as a block size of 53248 bytes.
    r.bufferSize = QStringLiteral("50 KBytes");
    ASSERT_TRUE(dir.update(a, r));
    const auto back = dir.read(a);
    EXPECT_EQ(back->manager, QStringLiteral("E"));
    EXPECT_EQ(back->order, a);
    EXPECT_EQ(back->port, 2710);
    EXPECT_EQ(back->desc, QStringLiteral("front gate"));
    EXPECT_EQ(words::blockSizeBytes(words::blockSizeIndex(words::bits(back->config))), 53248);
}

TEST_F(DirectoryTest, NamesWithQuotesPercentSignsAndAnyUnicodeAreStoredAndFound)
{
    // Quotes, percent and underscore signs, non-Latin letters with an emoji, and SQL-like text
    // must all be stored and matched as plain data.
    const QString odd[] = {QStringLiteral("O'Brien's \"yard\""), QStringLiteral("100% gate_%"),
                           QStringLiteral("Süd-Tor 東京 🎥"), QStringLiteral("x'); DROP TABLE DVR_TABLE; --")};
    int ip = 1;
    for (const QString &name : odd) {
        // Each name gets its own group and address, so only name handling is under test.
        const int i = add(name, name + QStringLiteral(" group"), QStringLiteral("10.9.0.%1").arg(ip++));
        ASSERT_GE(i, 0) << name.toStdString();
        EXPECT_EQ(dir.read(i)->name, name);
        EXPECT_EQ(dir.findByName(name)->index, i);
        EXPECT_EQ(dir.dvrsOfGroup(name + QStringLiteral(" group")).size(), 1u);
    }
    // Unicode case folding: the same name in other letter case clashes, and finds the record.
    EXPECT_EQ(dir.validateNew(rows(QStringLiteral("SÜD-TOR 東京 🎥"), QStringLiteral("G"), QStringLiteral("10.9.9.9"))).row,
              EditorRow::Name);
    EXPECT_TRUE(dir.findByName(QStringLiteral("süd-tor 東京 🎥")));
    // '%' and '_' are not patterns: nothing else matches.
    EXPECT_FALSE(dir.findByName(QStringLiteral("100X gateY%")));
    // Still four records: none of the odd names was refused or duplicated.
    EXPECT_EQ(dir.all().size(), 4u);
}

TEST_F(DirectoryTest, GroupsCollapseBySameGroupNameAndCanBeRenamedMovedAndSet)
{
    const int a = add(QStringLiteral("A"), QStringLiteral("Head Office"), QStringLiteral("10.0.0.1"));
    const int b = add(QStringLiteral("B"), QStringLiteral("Depot"), QStringLiteral("10.0.0.2"));
    const int c = add(QStringLiteral("C"), QStringLiteral("HEAD OFFICE"), QStringLiteral("10.0.0.3"));
    const int d = add(QStringLiteral("D"), QStringLiteral("headoffice"), QStringLiteral("10.0.0.4"));
    // Each group is listed once, under the spelling added first. C and D join Head Office because
    // sameGroupName ignores case and blanks.
    EXPECT_EQ(dir.groups(), (std::vector<QString>{QStringLiteral("Head Office"), QStringLiteral("Depot")}));
    EXPECT_TRUE(sameGroupName(QStringLiteral("Head Office"), QStringLiteral("headoffice")));
    EXPECT_FALSE(sameGroupName(QStringLiteral("Head Office"), QStringLiteral("Head Offices")));

    // SQL selections by group use the engine's case-insensitive comparison of the plain name.
    EXPECT_EQ(dir.dvrsOfGroup(QStringLiteral("head office")).size(), 2u);
    // renameGroup returns the number of records changed, and D keeps headoffice.
    EXPECT_EQ(dir.renameGroup(QStringLiteral("head office"), QStringLiteral("Main")), 2);
    EXPECT_EQ(dir.read(a)->group, QStringLiteral("Main"));
    EXPECT_EQ(dir.read(c)->group, QStringLiteral("Main"));
    EXPECT_EQ(dir.read(d)->group, QStringLiteral("headoffice"));
    // Moving D into Depot gives that group two DVRs, B and D.
    ASSERT_TRUE(dir.moveToGroup(d, QStringLiteral("Depot")));
    EXPECT_EQ(dir.dvrsOfGroup(QStringLiteral("depot")).size(), 2u);

    // Both words are written to every DVR in Depot and the count 2 is returned; A in Main keeps
    // its default backup word.
    EXPECT_EQ(dir.applyGroupSettings(QStringLiteral("Depot"), 0x540A0008u, 0x03000006u), 2);
    EXPECT_EQ(words::bits(dir.read(b)->backup), 0x540A0008u);
    EXPECT_EQ(words::bits(dir.read(d)->config), 0x03000006u);
    EXPECT_EQ(words::bits(dir.read(a)->backup), 0xBC000000u);
}

TEST_F(DirectoryTest, DiskLettersStayInAscendingOrderAndEachChangeIsLogged)
{
    const int a = add(QStringLiteral("A"), QStringLiteral("G"), QStringLiteral("10.0.0.1"));
    // Letters are kept sorted, so D added after F still comes first.
    ASSERT_TRUE(dir.assignDisk(a, u'F'));
    ASSERT_TRUE(dir.assignDisk(a, u'D'));
    EXPECT_EQ(dir.read(a)->manager, QStringLiteral("DF"));
    // A lower-case e is stored in upper case.
    ASSERT_TRUE(dir.assignDisk(a, u'e'));
    EXPECT_EQ(dir.read(a)->manager, QStringLiteral("DEF"));
    const std::size_t before = pending.entries().size();
    ASSERT_TRUE(dir.assignDisk(a, u'E'));
    EXPECT_EQ(dir.read(a)->manager, QStringLiteral("DEF"));
    EXPECT_EQ(pending.entries().size(), before); // nothing changed, nothing logged
    // The third argument becomes the remark of the logged entry.
    ASSERT_TRUE(dir.unassignDisk(a, u'E', QStringLiteral("/mnt/backup")));
    EXPECT_EQ(dir.read(a)->manager, QStringLiteral("DF"));
    EXPECT_EQ(pending.entries().back().description, QStringLiteral("Set backup disk"));
    EXPECT_EQ(pending.entries().back().remark, QStringLiteral("/mnt/backup"));
    EXPECT_FALSE(dir.assignDisk(a, u'B'));  // A and B are never backup disks
    // Any non-letter is refused too.
    EXPECT_FALSE(dir.assignDisk(a, u'%'));
    // Lookup by disk letter ignores case; after E is unassigned, no DVR holds it.
    EXPECT_EQ(dir.dvrsOfDisk(u'd').size(), 1u);
    EXPECT_TRUE(dir.dvrsOfDisk(u'E').empty());
}

} // namespace
} // namespace kestrel::directory
