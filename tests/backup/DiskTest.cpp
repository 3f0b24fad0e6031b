/*
 * Drives the backup disk code against a sandbox of fake volumes: the fixture supplies DiskTable
 * with a mutable mount list and a space function that derives free bytes from the files actually
 * written. The tests cover these pieces: letter assignment and drive typing; BackupSpace choosing
 * a disk and freeing room; AgeDeletion pruning old copies; CopyStart placing or resuming a file;
 * and DiskMonitor and MountWatcher reacting to changes in a mountinfo text file. Each test sets
 * `mounted` and `capacity` before calling `refresh()`, because the table only reads them then.
 * Catalogue entries are created in the order the tests call `addCopy`, so `cat.entry(i)` matches
 * that order.
 */
#include "backup/AgeDeletion.h"
#include "backup/BackupSpace.h"
#include "backup/CopyStart.h"
#include "backup/DiskMonitor.h"
#include "backup/DiskTable.h"
#include "backup/FileCatalogue.h"
#include "backup/MountWatcher.h"
#include "directory/SettingWords.h"
#include "lang/StringTable.h"
#include "logs/CurrentOperator.h"
#include "logs/ProgramLog.h"
#include "store/DatabaseFiles.h"
#include "store/Table.h"
#include "support/FakeClock.h"
#include "support/Sandbox.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <map>

#include <unistd.h>

namespace kestrel::backup {
namespace {

const QString Mac = QStringLiteral("0A1B2C");

class DiskTest : public test::Sandbox
{
protected:
    // Every test needs the DVR database, the program log and this DVR's file catalogue in place
    // before any table or catalogue object opens them.
    void SetUp() override
    {
        ASSERT_TRUE(files.prepareDvrDatabase());
        ASSERT_TRUE(files.prepareProgramLog());
        ASSERT_TRUE(files.prepareFileCatalogue(Mac));
    }

    // Creates the directory under the sandbox and returns it with a trailing slash, the form in
    // which roots are compared throughout.
    QString volume(const char *name)
    {
        const QString root = path("vol/") + QLatin1String(name) + u'/';
        QDir().mkpath(root);
        return root;
    }
    /// A volume reports capacity − bytes of the files below it as available.
    DiskSpace space(const QString &root)
    {
        // A root missing from `capacity` returns a default DiskSpace, which is invalid, so tests
        // can make a disk report no usable size. With capacity 10000 and 9500 bytes of files
        // below, availableBytes is 500.
        DiskSpace s;
        if (!capacity.count(root))
            return s;
        std::uint64_t used = 0;
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            used += static_cast<std::uint64_t>(QFileInfo(it.next()).size());
        s.valid = true;
        s.totalBytes = capacity[root];
        s.availableBytes = s.totalFreeBytes = capacity[root] - used;
        return s;
    }
    DiskTable table()
    {
        // The mount list is read through the lambda on every refresh, so tests change `mounted`
        // between refreshes. The sysfs root points at a path that does not exist, so nothing of
        // the host's block devices is consulted. A new table over the same `files` sees letters
        // stored by an earlier one.
        return DiskTable(
            files, [this] { return mounted; }, QStringLiteral("/nonexistent-sys"),
            [this](const QString &root) { return space(root); });
    }
    QString copyPath(const QString &root, const QString &mac, int i) const
    {
        // i = 3 gives root + "Backup/0A1B2C/0A1B2C_REC000000000003.lk3", the number padded to 12
        // digits.
        return root + QStringLiteral("Backup/") + mac + u'/' + mac + QStringLiteral("_REC%1.lk3").arg(i, 12, 10, QLatin1Char('0'));
    }
    /// A finished copy of `bytes` bytes, recorded in the catalogue.
    void addCopy(FileCatalogue &cat, const QString &file, int day, int bytes)
    {
        // Writes real bytes so that `space()` counts them as used, then records the entry as
        // started and ended so it is a finished copy.
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'r'));
        f.close();
        BackupFileEntry e;
        // The last 15 characters of the base name: "REC000000000003" for a path built by copyPath.
        e.name = QFileInfo(file).completeBaseName().right(15);
        // Day 0 is 1 December at 10:00, day 11 is 12 December, and each recording lasts one
        // minute.
        e.begin = QDateTime(QDate(2026, 12, 1).addDays(day), QTime(10, 0));
        e.end = e.begin.addSecs(60);
        e.size = bytes;
        e.localPath = file;
        const int pos = cat.beginCopy(e, 0);
        cat.recordCopyEnd(e, pos, false, bytes);
    }
    // Returns every program log row in storage order, so `back()` is the latest entry.
    std::vector<store::ProgramLogRow> logRows()
    {
        std::vector<store::ProgramLogRow> out;
        store::Database db = files.openProgramLog();
        for (auto &r : store::selectRows<store::ProgramLogRow>(db, store::ProgramLogRow::schema()))
            out.push_back(r.row);
        return out;
    }

    // Declaration order matters: `clock` must exist before `files`, and `files`, `clock` and `op`
    // before `log`, since each is passed to the later constructor.
    test::FakeClock clock;
    store::DatabaseFiles files{dir(), settings(), clock};
    lang::StringTable texts;
    logs::CurrentOperator op;
    logs::ProgramLog log{files, clock, op};
    // Volumes the fake mount table reports, as root, file system type and device.
    std::vector<DiskTable::MountedVolume> mounted;
    // Total bytes per root; free space is this minus the bytes of files under the root.
    std::map<QString, std::uint64_t> capacity;
};

TEST_F(DiskTest, ALetterAlwaysMeansTheSamePlace)
{
    const QString a = volume("a"), b = volume("b"), c = volume("c");
    // Letters are handed out from C in list order: a gets C, b (nfs4) gets D.
    mounted = {{a, "ext4", "/dev/sdz1"}, {b, "nfs4", "srv:/x"}};
    {
        DiskTable t = table();
        t.refresh();
        ASSERT_EQ(t.disks().size(), 2u);
        EXPECT_EQ(t.find(u'C')->root, a);
        EXPECT_EQ(t.find(u'D')->root, b);
        EXPECT_EQ(t.find(u'D')->type, DriveType::Remote);
        EXPECT_TRUE(t.find(u'C')->present);
    }
    // Volume a goes away, c arrives: a keeps its letter while absent, c takes the next one.
    mounted = {{b, "nfs4", "srv:/x"}, {c, "tmpfs", "tmpfs"}};
    // A fresh table over the same database keeps C bound to a even though a is no longer mounted.
    // It marks C not present and gives c the next free letter, E.
    DiskTable t = table();
    t.refresh();
    ASSERT_EQ(t.disks().size(), 3u);
    EXPECT_FALSE(t.find(u'C')->present);
    EXPECT_EQ(t.find(u'E')->root, c);
    EXPECT_EQ(t.find(u'E')->type, DriveType::RamDisk);

    // A folder of the operator: its own letter, its volume's type, the same letter when added again.
    QDir().mkpath(b + QStringLiteral("cams/"));
    // A folder gets the next letter after E, is stored with a trailing slash and inherits the
    // Remote type of volume b.
    const auto f = t.addFolder(b + QStringLiteral("cams"));
    ASSERT_TRUE(f);
    EXPECT_EQ(*f, u'F');
    EXPECT_EQ(t.find(u'F')->root, b + QStringLiteral("cams/"));
    EXPECT_EQ(t.find(u'F')->type, DriveType::Remote);
    EXPECT_TRUE(t.find(u'F')->present);
    // Adding the same folder again, with or without the trailing slash, returns its existing
    // letter rather than a new one.
    EXPECT_EQ(*t.addFolder(b + QStringLiteral("cams/")), u'F');
    // A folder that does not exist and a relative path both yield no letter.
    EXPECT_FALSE(t.addFolder(b + QStringLiteral("missing")));
    EXPECT_FALSE(t.addFolder(QStringLiteral("relative/path")));
    // The longest matching root wins: a path inside cams maps to F, and any other path on b maps
    // to D.
    EXPECT_EQ(t.diskOfPath(b + QStringLiteral("cams/Backup/x"))->letter, u'F');
    EXPECT_EQ(t.diskOfPath(b + QStringLiteral("other"))->letter, u'D');

    // The folder disappears with its volume.
    mounted = {{c, "tmpfs", "tmpfs"}};
    // With b unmounted, the folder inside it is marked not present as well.
    t.refresh();
    EXPECT_FALSE(t.find(u'F')->present);
    ASSERT_TRUE(t.remove(u'F'));
    // Removal is persisted: a table freshly built from the same database no longer has F.
    DiskTable again = table();
    again.refresh();
    EXPECT_EQ(again.find(u'F'), nullptr);
}

TEST_F(DiskTest, DriveTypesComeFromTheFileSystemAndSysfs)
{
    const QString sys = path("sys");
    // A fake sysfs: class/block entries are links into devices. sdb carries removable=1, and sdb1
    // is a partition below sdb, so both /dev/sdb and /dev/sdb1 come out Removable. sda has no
    // entry and comes out Fixed.
    QDir().mkpath(sys + QStringLiteral("/devices/sdb/sdb1"));
    QDir().mkpath(sys + QStringLiteral("/class/block"));
    QFile::link(sys + QStringLiteral("/devices/sdb"), sys + QStringLiteral("/class/block/sdb"));
    QFile::link(sys + QStringLiteral("/devices/sdb/sdb1"), sys + QStringLiteral("/class/block/sdb1"));
    const auto write = [](const QString &file, const char *text) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write(sys + QStringLiteral("/devices/sdb/removable"), "1\n");
    write(sys + QStringLiteral("/devices/sdb/sdb1/partition"), "1\n");
    struct Case
    {
        const char *fs, *device;
        DriveType type;
    } cases[] = {
        {"ext4", "/dev/sdb1", DriveType::Removable}, {"vfat", "/dev/sdb", DriveType::Removable},
        {"ext4", "/dev/sda1", DriveType::Fixed},     {"xfs", "/dev/mapper/vg-x", DriveType::Fixed},
        {"nfs", "srv:/e", DriveType::Remote},        {"cifs", "//srv/e", DriveType::Remote},
        {"fuse.sshfs", "u@h:", DriveType::Remote},   {"iso9660", "/dev/sr0", DriveType::CdRom},
        {"udf", "/dev/sr1", DriveType::CdRom},       {"tmpfs", "tmpfs", DriveType::RamDisk},
        {"ramfs", "ramfs", DriveType::RamDisk},
    };
    // Each case streams its file system and device on failure so the failing row can be
    // identified.
    for (const Case &c : cases)
        EXPECT_EQ(driveTypeOf(c.fs, c.device, sys), c.type) << c.fs << " " << c.device;
    EXPECT_EQ(driveTypeTextId(DriveType::RamDisk), 20085);
    EXPECT_TRUE(isPseudoFileSystem("proc"));
    EXPECT_FALSE(isPseudoFileSystem("ext4"));
}

TEST_F(DiskTest, TheFirstAssignedDiskWithRoomIsChosenAndAbsentDisksAreSkipped)
{
    const QString d = volume("d"), f = volume("f"), g = volume("g");
    mounted = {{d, "ext4", "/dev/x1"}, {f, "ext4", "/dev/x2"}};
    capacity = {{d, 1000}, {f, 10000}};
    DiskTable t = table();
    // After this refresh `mounted` is cleared without another refresh, so C and D stay known to
    // the table. g gets a capacity but was never mounted, so it has no letter at all.
    t.refresh(); // d → C, f → D
    mounted.clear();
    capacity[g] = 50000;
    FileCatalogue cat(files, clock, Mac);
    BackupSpace space(t, log, texts);
    BackupSpace::Request r;
    r.dvr = {QStringLiteral("Gate"), QStringLiteral("10.0.0.1"), Mac};
    r.letters = QStringLiteral("CD");
    r.backupWord = 0xB0000000u;
    r.needed = 2000;
    // C (d) has 1000 free, less than 2000, so it is passed over for D (f) with 10000.
    EXPECT_EQ(space.ChooseBackupDisk(r, cat), f);
    r.needed = 500;
    // When 500 bytes are needed, C comes first in the letter order and has room, so d wins.
    EXPECT_EQ(space.ChooseBackupDisk(r, cat), d);
    r.letters = QStringLiteral("EXD"); // E, X: no such disks
    // Letters with no disk are skipped silently and D is used.
    EXPECT_EQ(space.ChooseBackupDisk(r, cat), f);
    r.letters.clear();
    // No letters means no candidate disk, so the result is empty.
    EXPECT_FALSE(space.ChooseBackupDisk(r, cat));
}

TEST_F(DiskTest, FreeingSpaceDeletesThisDvrsOldestCopiesOnItsDisksOnlyAndStopsWhenThereIsRoom)
{
    const QString d = volume("d"), e = volume("e");
    mounted = {{d, "ext4", "/dev/x1"}, {e, "ext4", "/dev/x2"}};
    capacity = {{d, 10000}, {e, 10000}};
    DiskTable t = table();
    t.refresh(); // d → C, e → D
    FileCatalogue cat(files, clock, Mac);
    addCopy(cat, copyPath(e, Mac, 0), 0, 3000);  // oldest, but on a disk not assigned
    addCopy(cat, copyPath(d, Mac, 1), 1, 3000);
    addCopy(cat, copyPath(d, Mac, 2), 2, 3000);
    addCopy(cat, copyPath(d, Mac, 3), 3, 3000);
    const QString other = copyPath(d, QStringLiteral("FFEEDD"), 9); // another DVR's copy on the same disk
    QDir().mkpath(QFileInfo(other).path());
    QFile o(other);
    ASSERT_TRUE(o.open(QIODevice::WriteOnly));
    o.write(QByteArray(500, 'o'));
    o.close();

    BackupSpace space(t, log, texts);
    BackupSpace::Request r;
    r.dvr = {QStringLiteral("Gate"), QStringLiteral("10.0.0.1"), Mac};
    r.letters = QStringLiteral("C");
    // Used on d is 3 × 3000 + 500 = 9500, so 500 is free. Deleting copy 1 leaves 3500, still short
    // of 4000; deleting copy 2 leaves 6500, so the loop stops there.
    r.needed = 4000; // 10000 − 9500 used: two copies must go

    r.backupWord = 0xA0000000u; // File Delete "Manual": nothing is touched
    // With deletion set to manual there is no room and no disk is returned, and the copies stay.
    EXPECT_FALSE(space.ChooseBackupDisk(r, cat));
    EXPECT_TRUE(QFile::exists(copyPath(d, Mac, 1)));

    r.backupWord = 0x90000000u; // "Auto-Delete Disk Full"
    EXPECT_EQ(space.ChooseBackupDisk(r, cat), d);
    EXPECT_FALSE(QFile::exists(copyPath(d, Mac, 1)));
    EXPECT_FALSE(QFile::exists(copyPath(d, Mac, 2)));
    EXPECT_TRUE(QFile::exists(copyPath(d, Mac, 3)));
    // The oldest copy is on e, whose letter D is not in `r.letters`, so it survives. The 500-byte
    // file in another DVR's directory also survives.
    EXPECT_TRUE(QFile::exists(copyPath(e, Mac, 0)));
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_EQ(cat.entry(0)->state, BackupFileEntry::Copied);
    EXPECT_EQ(cat.entry(1)->state, BackupFileEntry::Deleted);
    EXPECT_EQ(cat.entry(2)->state, BackupFileEntry::Deleted);
    EXPECT_EQ(cat.entry(3)->state, BackupFileEntry::Copied);
    const auto rows = logRows();
    // One log row per deleted copy, oldest first; its remark carries the deleted file's path.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].desc, QStringLiteral("Automatic Delete"));
    EXPECT_EQ(rows[0].type, QStringLiteral("CL__B___"));
    EXPECT_EQ(rows[0].remark, copyPath(d, Mac, 1));
}

TEST_F(DiskTest, AgeDeletionRemovesCopiesOlderThanTheRangeButNeverTheRunningOne)
{
    clock.set(QDateTime(QDate(2026, 12, 20), QTime(12, 0)));
    const QString d = volume("d");
    FileCatalogue cat(files, clock, Mac);
    for (int day = 0; day < 12; ++day) // recordings of 1 to 12 December
        addCopy(cat, copyPath(d, Mac, day), day, 10);
    AgeDeletion::Settings s;
    s.dvr = {QStringLiteral("Gate"), QStringLiteral("10.0.0.1"), Mac};
    s.diskRoots = { d };

    // "Infinite" deletes nothing; "Manual" neither.
    s.backupWord = 0xB0000000u;
    // An invalid cut-off date means nothing is deleted by age.
    EXPECT_FALSE(AgeDeletion::cutOff(s, clock.now().date()).isValid());
    s.backupWord = 0xA0000007u;
    EXPECT_FALSE(AgeDeletion::cutOff(s, clock.now().date()).isValid());

    // One week, automatic: copies of recordings before 13 December go, except the running one.
    s.backupWord = 0xB0000007u;
    // 20 December minus seven days gives 13 December. All twelve recordings (1 to 12 December)
    // fall before it.
    EXPECT_EQ(AgeDeletion::cutOff(s, clock.now().date()), QDate(2026, 12, 13));
    AgeDeletion age(cat, log, texts, clock);
    QSignalSpy done(&age, &AgeDeletion::finished);
    const QString running = copyPath(d, Mac, 3);
    // The lambda reports the file currently being copied. Day 3 is excluded, so 12 − 1 = 11 copies
    // are deleted.
    ASSERT_TRUE(age.start(s, [running] { return running; }));
    ASSERT_TRUE(test::waitFor([&] { return done.count() == 1; }));
    // The first argument of `finished` is the number of copies deleted.
    EXPECT_EQ(done.at(0).at(0).toInt(), 11);
    EXPECT_TRUE(QFile::exists(running));
    for (int day = 0; day < 12; ++day) {
        if (day != 3) {
            EXPECT_FALSE(QFile::exists(copyPath(d, Mac, day))) << day;
            EXPECT_EQ(cat.entry(day)->state, BackupFileEntry::Deleted) << day;
        }
    }
    EXPECT_EQ(cat.entry(3)->state, BackupFileEntry::Copied);
    EXPECT_EQ(logRows().back().desc, QStringLiteral("Delete"));

    // "User Select": before DVR_TIME's date; the running copy has ended and goes now.
    s.backupWord = 0xB0000010u;
    s.dvrTime = QDateTime(QDate(2026, 12, 5), QTime(15, 0));
    // The cut-off is the date part of dvrTime, 5 December. The only copy left is day 3 (4
    // December), which is earlier.
    EXPECT_EQ(AgeDeletion::cutOff(s, clock.now().date()), QDate(2026, 12, 5));
    // An empty callback means no copy is running, so day 3 is now deleted too and the count is 1.
    ASSERT_TRUE(age.start(s, {}));
    ASSERT_TRUE(test::waitFor([&] { return done.count() == 2; }));
    EXPECT_EQ(done.at(1).at(0).toInt(), 1);
    EXPECT_FALSE(QFile::exists(running));
}

TEST_F(DiskTest, TheAgeRuleDeletesOnlyThisDvrsCopiesInItsDirectoryOfABackupDisk)
{
    clock.set(QDateTime(QDate(2026, 12, 20), QTime(12, 0)));
    const QString d = volume("d"), e = volume("e");
    const QString outside = path("keep/");
    QDir().mkpath(outside);
    // Disk E's directory of this DVR is a link to a folder outside every backup disk.
    QDir().mkpath(e + QStringLiteral("Backup"));
    // After this link, writes to e's Backup/0A1B2C directory land in `keep/`, outside every backup
    // disk.
    ASSERT_TRUE(QFile::link(outside, e + QStringLiteral("Backup/") + Mac));

    FileCatalogue cat(files, clock, Mac);
    struct Case
    {
        QString path;
        bool deleted;
        const char *why;
    };
    const std::vector<Case> cases = {
        { copyPath(d, Mac, 0), true, "this DVR's copy on a backup disk" },
        { path("keep/precious.txt"), false, "not on a backup disk" },
        { d + QStringLiteral("Backup/") + Mac + QStringLiteral("/../../../keep/") + Mac + QStringLiteral("_up.lk3"),
            false, "leaves the directory through .." },
        { copyPath(e, Mac, 1), false, "its directory is a link that leads elsewhere" },
        { copyPath(d, QStringLiteral("0B0B0B"), 2), false, "another DVR's directory" },
        { d + QStringLiteral("Backup/") + Mac + QStringLiteral("/notes.txt"), false, "not named as a copy" },
    };
    // Every case becomes a finished copy dated 1 to 6 December, all before the one-week cut-off of
    // 13 December, so only the location rules decide what goes.
    for (std::size_t i = 0; i < cases.size(); ++i)
        addCopy(cat, cases[i].path, static_cast<int>(i), 10);
    // A copy that is a link itself would be removed as a link: it is left alone too.
    const QString target = path("keep/target.lk3");
    // The link target must exist so that the link resolves to a regular file.
    QFile(target).open(QIODevice::WriteOnly);
    const QString link = d + QStringLiteral("Backup/") + Mac + u'/' + Mac + QStringLiteral("_LINK.lk3");
    ASSERT_TRUE(QFile::link(target, link));
    BackupFileEntry linked;
    linked.name = QStringLiteral("LINK");
    linked.begin = QDateTime(QDate(2026, 12, 1), QTime(10, 0));
    linked.size = 10;
    linked.localPath = link;
    // The link gets a catalogue entry of its own, recorded the same way addCopy records one, but
    // without writing bytes through it.
    cat.recordCopyEnd(linked, cat.beginCopy(linked, 0), false, 10);

    AgeDeletion::Settings s;
    s.dvr = { QStringLiteral("Gate"), QStringLiteral("10.0.0.1"), Mac };
    s.backupWord = 0xB0000007u; // one week, automatic: everything here is older
    s.diskRoots = { d, e };
    AgeDeletion age(cat, log, texts, clock);
    QSignalSpy done(&age, &AgeDeletion::finished);
    ASSERT_TRUE(age.start(s, {}));
    ASSERT_TRUE(test::waitFor([&] { return done.count() == 1; }));
    // Of the six cases plus the link, only the first is deleted.
    EXPECT_EQ(done.at(0).at(0).toInt(), 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].why);
        const QString &p = cases[i].path;
        EXPECT_EQ(QFileInfo::exists(p), !cases[i].deleted);
        EXPECT_EQ(cat.entry(static_cast<int>(i))->state,
            cases[i].deleted ? BackupFileEntry::Deleted : BackupFileEntry::Copied);
        // Each refused path leaves a "File Error" log row whose remark begins with that path.
        if (!cases[i].deleted) {
            const auto rows = logRows();
            EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const store::ProgramLogRow &r) {
                return r.desc == QStringLiteral("File Error") && r.type == QStringLiteral("EL__M___")
                    && r.remark.startsWith(p);
            }));
        }
    }
    // The link itself stays a link, and the file it points to is untouched.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFile::exists(target));
}

TEST_F(DiskTest, ACopyStartPlacesANewSelfPlayingFileOrResumesTheOldOne)
{
    const QString d = volume("d");
    mounted = {{d, "ext4", "/dev/x1"}};
    capacity = {{d, 1 << 20}};
    DiskTable t = table();
    t.refresh();
    FileCatalogue cat(files, clock, Mac);
    BackupSpace space(t, log, texts);
    // A 1024-byte image starting with "MZ" serves as the self-playing head of the copy.
    QByteArray image = QByteArray("MZ") + QByteArray(1022, 'p');
    // The image source is called during prepare; it ignores its QString pointer argument.
    CopyStart start(space, cat, log, texts, [&image](QString *) { return image; });
    CopyStart::Request req;
    req.dvr = {QStringLiteral("Gate"), QStringLiteral("10.0.0.1"), Mac};
    req.letters = QStringLiteral("C");
    req.backupWord = 0xF0000000u; // automatic, self-playing

    BackupFileEntry e;
    e.name = QStringLiteral("CH01_0930_00001");
    e.begin = QDateTime(QDate(2026, 12, 1), QTime(9, 30));
    e.size = 5000;
    CopyStart::Result r = start.prepare(e, req);
    ASSERT_EQ(r.outcome, CopyStart::Result::Ready);
    EXPECT_EQ(r.path, d + QStringLiteral("Backup/0A1B2C/0A1B2C_CH01_0930_00001.exe"));
    // The needed space is the recording plus the head: 5000 + 1024 = 6024. The file is pre-sized
    // to exactly that.
    EXPECT_EQ(r.needed, 6024);
    EXPECT_EQ(r.headerSize, 1024);
    // localSize counts bytes already in the local file: just the head, since e.copied is 0.
    EXPECT_EQ(e.localSize, 1024);
    EXPECT_EQ(QFileInfo(r.path).size(), 6024);
    // `r.fd` is an open descriptor returned to the caller, which must close it; the entry stays
    // Copying until the copy is recorded as ended.
    EXPECT_EQ(cat.entry(r.catalogueIndex)->state, BackupFileEntry::Copying);
    ::close(r.fd);

    // Stopped after 2000 bytes: resumed in the same file with the head length read back from it
    // (the image's own length field says 1024 at offset 28).
    image[28] = 0;
    // Bytes 28 to 31 read as a little-endian 32-bit value give 0 + 4 × 256 = 1024.
    image[29] = 4;
    image[30] = 0;
    image[31] = 0;
    QFile f(r.path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.write(image);
    f.close();
    e.copied = 2000;
    r = start.prepare(e, req);
    ASSERT_EQ(r.outcome, CopyStart::Result::Ready);
    EXPECT_EQ(r.headerSize, 1024);
    // The head length read from the file plus the bytes copied so far: 1024 + 2000 = 3024.
    EXPECT_EQ(e.localSize, 3024);
    EXPECT_EQ(cat.size(), 1); // the earlier entry of this file was replaced
    ::close(r.fd);

    // A resumed file that vanished starts again from zero; a disk without room halts the backup.
    QFile::remove(r.path);
    req.backupWord = 0xA0000000u; // LK3, File Delete "Manual"
    // Changing the word to LK3 with manual deletion means no old copies can be removed to make
    // room. With capacity 100 there is no room, so prepare logs the failure with the disk letter
    // as remark.
    capacity[d] = 100;
    r = start.prepare(e, req);
    EXPECT_EQ(r.outcome, CopyStart::Result::NoDisk);
    // Because the recorded file is gone, the resume offset is reset before the disk is sought.
    EXPECT_EQ(e.copied, 0);
    EXPECT_EQ(logRows().back().desc, QStringLiteral("There is no enough space to backup file."));
    EXPECT_EQ(logRows().back().type, QStringLiteral("ER__M___"));
    EXPECT_EQ(logRows().back().remark, QStringLiteral("C"));

    // A DVR name that would leave the backup directory is refused and logged.
    capacity[d] = 1 << 20;
    // A name containing "../" would put the target outside this DVR's backup directory, so prepare
    // refuses it.
    e.name = QStringLiteral("../../x");
    r = start.prepare(e, req);
    EXPECT_EQ(r.outcome, CopyStart::Result::Refused);
    EXPECT_EQ(logRows().back().desc, QStringLiteral("File Error"));
}

TEST_F(DiskTest, ACopyStartKeepsNothingOfAnOlderFileBehindTheBytesItWillWrite)
{
    const QString d = volume("d");
    mounted = { { d, "ext4", "/dev/x1" } };
    capacity = { { d, 1 << 20 } };
    DiskTable t = table();
    t.refresh();
    FileCatalogue cat(files, clock, Mac);
    BackupSpace space(t, log, texts);
    // No image source is given, since these LK3 copies take no self-playing head.
    CopyStart start(space, cat, log, texts, {});
    CopyStart::Request req;
    req.dvr = { QStringLiteral("Gate"), QStringLiteral("10.0.0.1"), Mac };
    req.letters = QStringLiteral("C");
    req.backupWord = 0xB0000000u; // automatic, LK3

    const QString file = d + QStringLiteral("Backup/0A1B2C/0A1B2C_CH01_0930_00001.lk3");
    // Truncates first so each case starts from exactly `bytes` on disk, independent of what the
    // previous case left.
    const auto leave = [&](const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    const auto contents = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    struct Case
    {
        const char *label;
        QByteArray onDisk; ///< what the file holds before the start
        qint64 recorded; ///< bytes the catalogue says are copied (0: a new copy)
        qint64 resumedFrom; ///< where the copy goes on
    };
    const Case cases[] = {
        { "a new copy over a longer old file", QByteArray(9000, 'g'), 0, 0 },
        { "a new copy over a shorter old file", QByteArray(3000, 'g'), 0, 0 },
        { "a resumed copy whose file runs on past its offset", QByteArray(2000, 'a') + QByteArray(7000, 'g'), 2000,
            2000 },
        { "a resumed copy whose file lost bytes: started again", QByteArray(1000, 'a'), 4000, 0 },
    };
    // Whether shorter or longer before, the file always ends at 5000 bytes. Bytes before the
    // resume point are kept, and every byte after it reads as zero.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        leave(c.onDisk);
        BackupFileEntry e;
        e.name = QStringLiteral("CH01_0930_00001");
        e.begin = QDateTime(QDate(2026, 12, 1), QTime(9, 30));
        e.size = 5000;
        // Only a resumed copy carries a local path and a copied count; a new copy leaves both at
        // their defaults.
        if (c.recorded > 0) {
            e.localPath = file;
            e.copied = c.recorded;
        }
        const CopyStart::Result r = start.prepare(e, req);
        ASSERT_EQ(r.outcome, CopyStart::Result::Ready);
        ::close(r.fd);
        EXPECT_EQ(r.path, file);
        EXPECT_EQ(e.copied, c.resumedFrom);
        const QByteArray now = contents();
        EXPECT_EQ(now.size(), 5000); // reserved to the recording's size, not a byte more
        EXPECT_EQ(now.left(c.resumedFrom), c.onDisk.left(c.resumedFrom));
        EXPECT_EQ(now.mid(c.resumedFrom), QByteArray(5000 - c.resumedFrom, '\0')) << "old bytes survive";
    }
}

TEST_F(DiskTest, ADiskWhoseVolumeGoesAwayIsReportedGoneAndThenBack)
{
    const QString usb = volume("usb");
    QDir().mkpath(usb + QStringLiteral("cams"));
    mounted = {{usb, "vfat", "/dev/sdz1"}};
    capacity = {{usb, 1 << 20}};
    DiskTable t = table();
    t.refresh();
    // The folder becomes D. Because it lies inside the usb volume, it should go and come back with
    // that volume.
    ASSERT_TRUE(t.addFolder(usb + QStringLiteral("cams"))); // D, inside the volume C
    const QString info = path("mountinfo");
    const auto write = [&info](const QString &mountPoint) {
        QFile f(info);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
        if (!mountPoint.isEmpty())
            f.write("40 22 8:17 / " + QFile::encodeName(mountPoint) + " rw - vfat /dev/sdz1 rw\n");
    };
    // mountinfo lists mount points without the trailing slash that table roots carry.
    write(usb.chopped(1));
    MountWatcher watcher(info);
    DiskMonitor monitor(t, watcher);
    QSignalSpy gone(&monitor, &DiskMonitor::diskGone);
    QSignalSpy back(&monitor, &DiskMonitor::diskBack);

    // Both fakes must agree: the table reads `mounted` while the watcher reads the file.
    mounted.clear();
    write({});
    watcher.checkNow();
    // One signal each for the volume C and the folder D. The second argument of `diskGone` is the
    // disk's root.
    ASSERT_EQ(gone.count(), 2);
    EXPECT_EQ(gone.at(0).at(0).value<QChar>(), u'C');
    EXPECT_EQ(gone.at(1).at(1).toString(), usb + QStringLiteral("cams/"));
    EXPECT_FALSE(t.find(u'C')->present);

    mounted = {{usb, "vfat", "/dev/sdz1"}};
    write(usb.chopped(1));
    watcher.checkNow();
    // Remounting raises `diskBack` for both the volume and the folder inside it.
    ASSERT_EQ(back.count(), 2);
    EXPECT_TRUE(t.find(u'D')->present);
}

TEST(MountWatcherTest, ReportsMountPointsThatCameAndWent)
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("mountinfo"));
    const auto write = [&file](const QByteArray &text) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    write("22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
          "40 22 8:17 / /media/usb\\040stick rw - vfat /dev/sdb1 rw\n");
    MountWatcher w(file);
    EXPECT_TRUE(w.mountPoints().contains(QStringLiteral("/media/usb stick/")));
    EXPECT_TRUE(w.mountPoints().contains(QStringLiteral("/")));
    // The spies are attached after construction, so the initial read emits nothing that is
    // counted; only the difference found by `checkNow` is reported.
    QSignalSpy added(&w, &MountWatcher::mountAdded);
    QSignalSpy removed(&w, &MountWatcher::mountRemoved);
    write("22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
          "41 22 0:50 / /mnt/nas rw - nfs4 srv:/x rw\n");
    w.checkNow();
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).toString(), QStringLiteral("/media/usb stick/"));
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.at(0).at(0).toString(), QStringLiteral("/mnt/nas/"));

    // The kernel's own table is watched for changes.
    MountWatcher real;
    EXPECT_TRUE(real.isWatching());
    EXPECT_TRUE(real.mountPoints().contains(QStringLiteral("/")));
}

} // namespace
} // namespace kestrel::backup
