// The DISK page over real databases and real directories standing in for mounted volumes: the
// disk tree's disks, types and space; assigning DVRs and groups by drag and drop (a CD-ROM
// refuses); "Reset / Delete" with its question; adding a folder as a disk; volumes mounted and
// unmounted while the page is open; and Cancel leaving the DVR database as it was.
#include "gui/config/ConfigurationDialog.h"
#include "gui/config/DiskPage.h"
#include "gui/config/PropertyList.h"

#include "../operators/DialogAnswers.h"

#include "backup/DiskTable.h"
#include "directory/DvrDirectory.h"
#include "directory/SettingTexts.h"
#include "lang/StringTable.h"
#include "logs/CurrentOperator.h"
#include "store/DatabaseFiles.h"
#include "store/Table.h"
#include "support/FakeClock.h"
#include "support/Sandbox.h"

#include <QApplication>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <map>

namespace kestrel::gui::config {
namespace {

using Kind = DiskPage::NodeKind;

class DiskPageTest : public kestrel::test::Sandbox
{
protected:
    // Prepares the DVR database and the program log, names the operator, then seeds three DVRs in
    // two groups through the working copy between beginConfiguration and commitConfiguration. The
    // seeding is committed before any test opens the dialog, so the live database starts with
    // Gate, Yard and Dock and no disk letters.
    void SetUp() override
    {
        ASSERT_TRUE(files.prepareDvrDatabase().ok());
        ASSERT_TRUE(files.prepareProgramLog().ok());
        op.set(QStringLiteral("boss"), QStringLiteral("Boss"));
        ASSERT_TRUE(files.beginConfiguration().ok());
        directory::DvrDirectory seed(files, directory::DvrDirectory::Target::WorkingCopy, texts);
        seedDvr(seed, QStringLiteral("Gate"), QStringLiteral("Head Office"), QStringLiteral("10.0.0.1"));
        seedDvr(seed, QStringLiteral("Yard"), QStringLiteral("Head Office"), QStringLiteral("10.0.0.2"));
        seedDvr(seed, QStringLiteral("Dock"), QStringLiteral("Harbour"), QStringLiteral("10.0.0.3"));
        ASSERT_TRUE(files.commitConfiguration().ok());

        // The volumes are directories of the sandbox; the letters follow this order (C, D, ...).
        mount(QStringLiteral("fixed"), "ext4", "/dev/sda1", 40000, 10000);
        // The space figures feed the expected Free column: usb has 1500 of 2000 MB, which is 75 %.
        // The cd has 0 free, and ram has 511 of 512, which the first test expects to show as 99 %.
        mount(QStringLiteral("usb"), "vfat", "/dev/sdb1", 2000, 1500);
        mount(QStringLiteral("nas"), "nfs4", "server:/share", 900000, 9000);
        mount(QStringLiteral("cd"), "iso9660", "/dev/sr0", 700, 0);
        mount(QStringLiteral("ram"), "tmpfs", "tmpfs", 512, 511);
        // sdb says "removable" in the sysfs tree the page reads.
        ASSERT_TRUE(QDir().mkpath(path("sys/class/block/sdb1")));
        writeFile(path("sys/class/block/sdb1/removable"), "1\n");
        // Writes the mount table once all five volumes are in the vector. Any test that mounts or
        // unmounts later has to call this again before checkMounts, or the page reads the old
        // table.
        writeMountInfo();

        // The lambda captures the fixture and returns the current vector on each call. Later mount
        // and unmount calls therefore reach the page without rebuilding the sources.
        sources.volumes = [this] { return volumes; };
        // Roots that mount registered get the fixed figures. Any other root, such as a folder
        // added under a volume, falls through to backup::readDiskSpace, which measures the real
        // sandbox directory.
        sources.space = [this](const QString &root) {
            const auto it = space.find(root);
            return it != space.end() ? it->second : backup::readDiskSpace(root);
        };
        // Points the page at the sandbox's sysfs tree and mountinfo file instead of the system's.
        sources.sysfsRoot = path("sys");
        sources.mountInfoPath = path("mountinfo");
    }

    // Starts from the default rows for the group and overrides only the name, address and login. A
    // failed insert ends this helper through ASSERT_TRUE, and the test stops at SetUp's next fatal
    // check.
    void seedDvr(directory::DvrDirectory &dir, const QString &name, const QString &group, const QString &ip)
    {
        directory::DvrEditorRows r = directory::defaultRows(texts, group);
        r.name = name;
        r.address = ip;
        r.loginId = QStringLiteral("admin");
        r.password = QStringLiteral("1234");
        ASSERT_TRUE(dir.insert(r).has_value());
    }

    // Opens with Truncate, so calling it again replaces the file's whole contents. The QFile
    // writes out and closes when it goes out of scope.
    static void writeFile(const QString &name, const QByteArray &text)
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    /// A sandbox directory mounted as a volume of that type, with that space (megabytes).
    QString mount(const QString &name, const char *fs, const char *device, std::uint64_t totalMb, std::uint64_t freeMb)
    {
        // Each volume is a directory under vol/ in the sandbox. It is made first because
        // canonicalFilePath returns an empty string for a path that does not exist.
        const QString dirPath = path(QStringLiteral("vol/") + name);
        EXPECT_TRUE(QDir().mkpath(dirPath));
        // The canonical path resolves symbolic links, so this root matches the form the page
        // derives when it reads the same directory.
        const QString root = backup::diskRootForm(QFileInfo(dirPath).canonicalFilePath());
        // The position in the vector decides the letter, so mounting a sixth volume gives it H.
        volumes.push_back({ root, QByteArray(fs), QByteArray(device) });
        backup::DiskSpace s;
        // Shifting by 20 turns megabytes into bytes: 40000 << 20 is 41943040000. Available and
        // total free are given the same value.
        s.totalBytes = totalMb << 20;
        s.availableBytes = freeMb << 20;
        s.totalFreeBytes = freeMb << 20;
        s.valid = true;
        space[root] = s;
        return root;
    }

    // Removes the volume only from the vector and keeps its space entry. Remounting the same name
    // therefore finds the same figures again; the page sees the change only after writeMountInfo
    // and checkMounts.
    void unmount(const QString &root)
    {
        std::erase_if(volumes, [&root](const backup::DiskTable::MountedVolume &v) { return v.root == root; });
    }

    // Builds a mountinfo text whose first line is a fixed root-filesystem entry with id 22. Each
    // volume then follows as a child of 22 with ids counting up from 30, carrying its file-system
    // type and device in the fields after the " - " separator.
    void writeMountInfo()
    {
        QByteArray text = "22 1 8:1 / / rw,relatime - ext4 /dev/sda2 rw\n";
        int id = 30;
        for (const backup::DiskTable::MountedVolume &v : volumes) {
            QByteArray point = QFile::encodeName(v.root);
            // Drops the root form's last character before the root is written as the mount-point
            // field.
            point.chop(1);
            text += QByteArray::number(id++) + " 22 8:17 / " + point + " rw - " + v.fileSystemType + " " + v.device
                + " rw\n";
        }
        writeFile(path("mountinfo"), text);
    }

    // Recomputes a volume's root exactly as mount did, so expected node texts match. unmount
    // leaves the directory in place, so this still works for an unmounted volume.
    QString rootOf(const char *name) const
    {
        return backup::diskRootForm(QFileInfo(path(QStringLiteral("vol/") + QLatin1String(name))).canonicalFilePath());
    }

    // Copies the fixture's sources into the context when the dialog is built. Anything the lambdas
    // read, such as the volumes, keeps changing through their captures. sources.chooseFolder,
    // however, must be set before this call, as the folder test does; showPage(1) makes the DISK
    // page current.
    std::unique_ptr<ConfigurationDialog> openDialog()
    {
        ConfigurationContext context { files, texts, log, clock, {} };
        context.disks = sources;
        auto dialog = std::make_unique<ConfigurationDialog>(context);
        dialog->show();
        dialog->showPage(1);
        return dialog;
    }
    static DiskPage &diskPage(ConfigurationDialog &d) { return *qobject_cast<DiskPage *>(d.page(1)); }

    // Returns an empty array when the file cannot be opened. The cancel test asserts its snapshot
    // is non-empty so that a missing file cannot pass as unchanged.
    QByteArray bytes(const char *name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Maps each DVR's name to its manager field, which holds the letters of its assigned disks.
    // Gate assigned to C and then to D reads "CD".
    std::map<QString, QString> managers(directory::DvrDirectory::Target target) const
    {
        std::map<QString, QString> out;
        for (const store::DvrRow &r : directory::DvrDirectory(files, target, texts).all())
            out[r.name] = r.manager;
        return out;
    }
    std::map<QString, QString> workingManagers() const { return managers(directory::DvrDirectory::Target::WorkingCopy); }

    // Collects every node with exactly that text anywhere in the tree and keeps only those of the
    // wanted kind from KindRole. It then walks each candidate's parent chain. With no under, the
    // first candidate of that kind is returned; otherwise a candidate counts only when under is
    // the node itself or one of its ancestors, which tells Yard under D from Yard under C.
    static QTreeWidgetItem *find(QTreeWidget *tree, const QString &text, Kind kind, QTreeWidgetItem *under = nullptr)
    {
        for (QTreeWidgetItem *n : tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive)) {
            if (n->data(0, DiskPage::KindRole).toInt() == static_cast<int>(kind)) {
                for (QTreeWidgetItem *p = n; p; p = p->parent()) {
                    if (!under || p == under)
                        return n;
                }
            }
        }
        return nullptr;
    }

    /// The DVR tree's nodes of the names, selected as the operator would.
    static QList<QTreeWidgetItem *> select(DiskPage &page, const QStringList &names, Kind kind = Kind::Dvr)
    {
        // Clears the earlier selection first, so nodes picked by a previous call do not ride along
        // into the next drop.
        page.dvrTree()->clearSelection();
        QList<QTreeWidgetItem *> nodes;
        for (const QString &name : names) {
            QTreeWidgetItem *n = find(page.dvrTree(), name, kind);
            EXPECT_NE(n, nullptr) << name.toStdString();
            if (n)
                nodes << n;
        }
        // The node clicked first is the current one; the others are added to the selection.
        if (!nodes.isEmpty())
            page.dvrTree()->setCurrentItem(nodes.first(), 0, QItemSelectionModel::NoUpdate);
        // Marks every node as selected after the current item is set with NoUpdate, so making the
        // first node current neither clears nor changes the selection built here.
        for (QTreeWidgetItem *n : nodes)
            n->setSelected(true);
        return nodes;
    }

    /// Drops the DVR tree's selection on a node of the disk tree through the tree's drop events.
    static bool dropOn(DiskPage &page, QTreeWidgetItem *target)
    {
        // Builds the drag's data from the DVR tree's selection, just as a real drag would start.
        // The unique_ptr keeps it alive across the three events, which only borrow the pointer.
        std::unique_ptr<QMimeData> data(DiskPage::dragData(page.dvrTree()->selectedItems()));
        QTreeWidget *tree = page.diskTree();
        // Scrolls the target into view so that visualItemRect gives a point inside the viewport
        // that the tree maps back to that node.
        tree->scrollToItem(target);
        const QPointF at = tree->visualItemRect(target).center();
        // The application delivers moves and the drop to the widget that took the drag's entry.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers each event synchronously to the viewport, which stands in for the
        // platform's drag loop. The enter event has to be accepted, or the tree would ignore the
        // move and the drop.
        QCoreApplication::sendEvent(tree->viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree->viewport(), &move);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree->viewport(), &drop);
        // The tree decides during the move whether the node under the point takes the data, and
        // the drop must agree with that answer. Comparing the two catches a node that looks like a
        // target but then refuses the drop.
        EXPECT_EQ(move.isAccepted(), drop.isAccepted());
        EXPECT_TRUE(!drop.isAccepted() || drop.dropAction() == Qt::CopyAction); // never a move
        return drop.isAccepted();
    }

    // Reads the property list's title and value pairs in order. Tests index the result as 0 Disk,
    // 1 Type, 2 Total and 3 Free, the order the first test checks for a disk node.
    static std::vector<std::pair<QString, QString>> rowsShown(DiskPage &page)
    {
        std::vector<std::pair<QString, QString>> out;
        PropertyListModel *m = page.list()->rows();
        for (int i = 0; i < m->rowCount(); ++i)
            out.emplace_back(m->row(i).title, m->row(i).value);
        return out;
    }

    /// The DVRs shown under a disk node, as "group/DVR".
    static QStringList assignedNodes(QTreeWidgetItem *disk)
    {
        QStringList out;
        // Assumes a disk node holds group nodes that in turn hold DVR nodes. When disk is null,
        // the loop condition yields an empty list instead of dereferencing it.
        for (int g = 0; disk && g < disk->childCount(); ++g) {
            for (int i = 0; i < disk->child(g)->childCount(); ++i)
                out << disk->child(g)->text(0) + u'/' + disk->child(g)->child(i)->text(0);
        }
        return out;
    }

    // Returns an answer that DialogAnswers runs on the dialog it sees. It records the box's text
    // when a place for it is given, then clicks the chosen button. ASSERT_NE inside the lambda
    // ends only the lambda.
    static test::DialogAnswers::Answer noteAndPress(QString *text, QMessageBox::StandardButton which)
    {
        return [text, which](QDialog *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            ASSERT_NE(box, nullptr);
            if (text)
                *text = box->text();
            box->button(which)->click();
        };
    }

    // The volume list, in letter order, as the page's volume source returns it.
    std::vector<backup::DiskTable::MountedVolume> volumes;
    // Space figures keyed by the same root string that mount returns.
    std::map<QString, backup::DiskSpace> space;
    DiskSources sources;
    kestrel::test::FakeClock clock;
    // Members are built in declaration order, so clock exists before files, and files and op exist
    // before log, each of which takes the ones above it.
    store::DatabaseFiles files { dir(), settings(), clock };
    lang::StringTable texts;
    kestrel::logs::CurrentOperator op;
    kestrel::logs::ProgramLog log { files, clock, op };
};

TEST_F(DiskPageTest, TheDiskTreeShowsEveryVolumeWithItsTypeTotalAndFreeShare)
{
    auto dialog = openDialog();
    DiskPage &page = diskPage(*dialog);
    // The dialog's title follows the page shown, and page 1 is the DISK page.
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("DISK"));
    QTreeWidgetItem *root = page.diskTree()->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), QStringLiteral("Backup Systems"));
    // One child per volume mounted in SetUp, five in all.
    ASSERT_EQ(root->childCount(), 5);

    struct Case
    {
        QChar letter;
        const char *volume;
        const char *type, *total, *free;
    };
    // Expected types follow from the setup: ext4 on sda1 is fixed, vfat on sdb1 is removable
    // through the sysfs flag, nfs4 is remote, iso9660 is a CD-ROM and tmpfs is a ramdisk. Shares:
    // 10000 of 40000 is 25 % and 9000 of 900000 is 1 %. 511 of 512 shows as 99 %, not 100, so the
    // share is cut down rather than rounded.
    const Case cases[] = {
        { u'C', "fixed", "Fixed drive", "40000 MB", "10000 MB (25 %)" },
        { u'D', "usb", "Removable", "2000 MB", "1500 MB (75 %)" },
        { u'E', "nas", "Remote drive", "900000 MB", "9000 MB (1 %)" },
        { u'F', "cd", "CD-ROM", "700 MB", "0 MB (0 %)" },
        { u'G', "ram", "Ramdisk drive", "512 MB", "511 MB (99 %)" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.volume);
        QTreeWidgetItem *disk = page.diskNode(c.letter);
        ASSERT_NE(disk, nullptr);
        // A disk node reads its letter, a colon, a space and the volume's root form.
        const QString shown = QStringLiteral("%1: %2").arg(QString(c.letter), rootOf(c.volume));
        EXPECT_EQ(disk->text(0), shown);
        // Making the disk current is what fills the property list with its four rows.
        page.diskTree()->setCurrentItem(disk);
        EXPECT_EQ(rowsShown(page), (std::vector<std::pair<QString, QString>> {
                                       { QStringLiteral("Disk"), shown },
                                       { QStringLiteral("Type"), QLatin1String(c.type) },
                                       { QStringLiteral("Total"), QLatin1String(c.total) },
                                       { QStringLiteral("Free"), QLatin1String(c.free) },
                                   }));
        for (int r = 0; r < page.list()->rows()->rowCount(); ++r)
            EXPECT_EQ(page.list()->rows()->row(r).style, 0u); // read-only
    }

    // The DVR tree: groups in order of first appearance with their DVRs; a DVR shows its rows.
    QTreeWidgetItem *dvrRoot = page.dvrTree()->topLevelItem(0);
    ASSERT_NE(dvrRoot, nullptr);
    EXPECT_EQ(dvrRoot->text(0), QStringLiteral("DVR Systems"));
    ASSERT_EQ(dvrRoot->childCount(), 2);
    EXPECT_EQ(dvrRoot->child(0)->text(0), QStringLiteral("Head Office"));
    EXPECT_EQ(dvrRoot->child(0)->childCount(), 2);
    EXPECT_EQ(dvrRoot->child(1)->text(0), QStringLiteral("Harbour"));
    page.dvrTree()->setCurrentItem(find(page.dvrTree(), QStringLiteral("Dock"), Kind::Dvr));
    // A DVR shows 18 rows: value 0 is its name and value 2 its address. A group, checked next,
    // shows 10 rows, led by its name.
    ASSERT_EQ(page.list()->rows()->rowCount(), 18);
    EXPECT_EQ(page.list()->rows()->value(0), QStringLiteral("Dock"));
    EXPECT_EQ(page.list()->rows()->value(2), QStringLiteral("10.0.0.3"));
    page.dvrTree()->setCurrentItem(find(page.dvrTree(), QStringLiteral("Head Office"), Kind::Group));
    ASSERT_EQ(page.list()->rows()->rowCount(), 10);
    EXPECT_EQ(page.list()->rows()->value(0), QStringLiteral("Head Office"));
}

TEST_F(DiskPageTest, DroppingDvrsAndGroupsAssignsTheDiskAndOkLogsEachChange)
{
    // A snapshot of the live database before anything changes, to show that drops reach only the
    // working copy until OK.
    const std::map<QString, QString> liveBefore = managers(directory::DvrDirectory::Target::Live);
    auto dialog = openDialog();
    DiskPage &page = diskPage(*dialog);

    // One DVR onto C.
    select(page, { QStringLiteral("Gate") });
    ASSERT_TRUE(dropOn(page, page.diskNode(u'C')));
    EXPECT_EQ(assignedNodes(page.diskNode(u'C')), QStringList { QStringLiteral("Head Office/Gate") });
    // Each drop writes the letter into the working copy at once, which is why workingManagers sees
    // it before OK.
    EXPECT_EQ(workingManagers()[QStringLiteral("Gate")], QStringLiteral("C"));
    // A successful drop clears the DVR tree's selection.
    EXPECT_TRUE(page.dvrTree()->selectedItems().isEmpty());
    // One pending entry for each DVR whose disks changed.
    EXPECT_EQ(dialog->pending().entries().size(), 1u);

    // A group onto a node under D (the group's DVRs go to D).
    select(page, { QStringLiteral("Head Office") }, Kind::Group);
    // The group adds D to Gate and Yard, two entries. Dock dropped on Yard's node under D then
    // takes that node's disk, one more, so the total is 1 + 2 + 1 = 4.
    ASSERT_TRUE(dropOn(page, page.diskNode(u'D')));
    select(page, { QStringLiteral("Dock") });
    ASSERT_TRUE(dropOn(page, find(page.diskTree(), QStringLiteral("Yard"), Kind::DiskDvr, page.diskNode(u'D'))));
    EXPECT_EQ(assignedNodes(page.diskNode(u'D')),
              (QStringList { QStringLiteral("Head Office/Gate"), QStringLiteral("Head Office/Yard"),
                             QStringLiteral("Harbour/Dock") }));
    EXPECT_EQ(workingManagers(), (std::map<QString, QString> { { QStringLiteral("Gate"), QStringLiteral("CD") },
                                                               { QStringLiteral("Yard"), QStringLiteral("D") },
                                                               { QStringLiteral("Dock"), QStringLiteral("D") } }));
    EXPECT_EQ(dialog->pending().entries().size(), 4u);

    // The same DVRs again onto the same disk: nothing changes, no entry.
    select(page, { QStringLiteral("Head Office") }, Kind::Group);
    // The drop is still accepted, but DVRs that already have D gain nothing, so no entry is added.
    ASSERT_TRUE(dropOn(page, page.diskNode(u'D')));
    EXPECT_EQ(dialog->pending().entries().size(), 4u);
    // Nothing reached the live database yet.
    EXPECT_EQ(managers(directory::DvrDirectory::Target::Live), liveBefore);

    clock.advance(60);
    // OK carries the working copy's letters into the live database and writes the pending entries
    // to the program log.
    dialog->accept();
    EXPECT_EQ(managers(directory::DvrDirectory::Target::Live), workingManagers());
    std::vector<std::pair<QString, QString>> logged;
    const store::Database db = files.openProgramLog();
    // Rows are read in rowid order so the log's order matches the order of the changes. Each row
    // names the DVR and carries the disk's root as its remark; Gate appears twice, once for each
    // disk.
    for (const auto &r : store::selectRows<store::ProgramLogRow>(db, store::schema::programLog(),
                                                                 { {}, {}, QStringLiteral("rowid ASC") })) {
        if (r.row.desc == QStringLiteral("Set backup disk"))
            logged.emplace_back(r.row.dvr, r.row.remark);
    }
    EXPECT_EQ(logged, (std::vector<std::pair<QString, QString>> { { QStringLiteral("Gate"), rootOf("fixed") },
                                                                 { QStringLiteral("Gate"), rootOf("usb") },
                                                                 { QStringLiteral("Yard"), rootOf("usb") },
                                                                 { QStringLiteral("Dock"), rootOf("usb") } }));
}

TEST_F(DiskPageTest, ACdRomAndPlacesOutsideTheDisksRefuseTheDrop)
{
    auto dialog = openDialog();
    DiskPage &page = diskPage(*dialog);
    QTreeWidgetItem *cd = page.diskNode(u'F');
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(page.diskTree()->topLevelItem(0)->text(0), QStringLiteral("Backup Systems"));
    // Both the CD-ROM's node and the tree's root must refuse a group. The group is selected again
    // before each attempt so that both drops carry the same data.
    for (QTreeWidgetItem *target : { cd, page.diskTree()->topLevelItem(0) }) {
        SCOPED_TRACE(target->text(0).toStdString());
        select(page, { QStringLiteral("Head Office") }, Kind::Group);
        EXPECT_FALSE(dropOn(page, target));
    }
    // After the refused drops nothing hangs under the CD-ROM, no change is pending and no DVR has
    // a letter.
    EXPECT_EQ(cd->childCount(), 0);
    EXPECT_TRUE(dialog->pending().entries().empty());
    for (const auto &[name, letters] : workingManagers())
        EXPECT_TRUE(letters.isEmpty()) << name.toStdString();
    // The root carries no DVR: it starts no drag.
    EXPECT_EQ(DiskPage::dragData({ page.dvrTree()->topLevelItem(0) }), nullptr);
    EXPECT_FALSE(page.dvrTree()->topLevelItem(0)->flags().testFlag(Qt::ItemIsDragEnabled));
}

TEST_F(DiskPageTest, TheDvrTreeSelectsSeveralDvrsOfOneGroupOnly)
{
    auto dialog = openDialog();
    DiskPage &page = diskPage(*dialog);
    QTreeWidget *tree = page.dvrTree();
    // Clicks go through QTest to the viewport, so the tree's own selection handling runs, unlike
    // select(), which sets the selection directly.
    const auto click = [tree](const QString &name, Kind kind, Qt::KeyboardModifiers mods) {
        QTreeWidgetItem *n = find(tree, name, kind);
        ASSERT_NE(n, nullptr);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, mods, tree->visualItemRect(n).center());
    };
    const auto selected = [tree] {
        QStringList names;
        for (QTreeWidgetItem *n : tree->selectedItems())
            names << n->text(0);
        names.sort();
        return names;
    };
    click(QStringLiteral("Gate"), Kind::Dvr, Qt::NoModifier);
    // Control adds Yard because it is in the same group as Gate.
    click(QStringLiteral("Yard"), Kind::Dvr, Qt::ControlModifier);
    EXPECT_EQ(selected(), (QStringList { QStringLiteral("Gate"), QStringLiteral("Yard") }));
    // A DVR of another group starts a new selection in its group.
    click(QStringLiteral("Dock"), Kind::Dvr, Qt::ControlModifier);
    EXPECT_EQ(selected(), QStringList { QStringLiteral("Dock") });
    // A group is selected alone.
    click(QStringLiteral("Gate"), Kind::Dvr, Qt::NoModifier);
    click(QStringLiteral("Head Office"), Kind::Group, Qt::ControlModifier);
    EXPECT_EQ(selected(), QStringList { QStringLiteral("Head Office") });
}

TEST_F(DiskPageTest, ResetDeleteAsksThenTakesTheSelectedAssignmentsAway)
{
    auto dialog = openDialog();
    DiskPage &page = diskPage(*dialog);
    select(page, { QStringLiteral("Head Office") }, Kind::Group);
    ASSERT_TRUE(dropOn(page, page.diskNode(u'C')));
    select(page, { QStringLiteral("Dock") });
    ASSERT_TRUE(dropOn(page, page.diskNode(u'C')));
    select(page, { QStringLiteral("Head Office") }, Kind::Group);
    ASSERT_TRUE(dropOn(page, page.diskNode(u'D')));
    // Head Office on C gives two entries, Dock on C one more and Head Office on D two more: 5 in
    // all.
    const std::size_t entries = dialog->pending().entries().size();
    ASSERT_EQ(entries, 5u);
    // The disk nodes' texts begin each line of the question.
    const QString c = page.diskNode(u'C')->text(0), d = page.diskNode(u'D')->text(0);

    // The disk tree's menu (149) offers "Reset / Delete" on the node under the cursor.
    {
        QTreeWidgetItem *dock = find(page.diskTree(), QStringLiteral("Dock"), Kind::DiskDvr, page.diskNode(u'C'));
        ASSERT_NE(dock, nullptr);
        QStringList offered;
        // The zero timer fires from the event loop the menu runs while it is open. It reads the
        // active popup, records its actions and triggers the first one with Return, which puts the
        // question that the answer below meets with No.
        QTimer::singleShot(0, &page, [&offered] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            for (QAction *a : menu->actions())
                offered << a->text();
            menu->setActiveAction(menu->actions().value(0));
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QString question;
        test::DialogAnswers answers;
        answers.then(noteAndPress(&question, QMessageBox::No));
        // Emitting the signal with Dock's centre stands in for a right click on that node.
        Q_EMIT page.diskTree()->customContextMenuRequested(page.diskTree()->visualItemRect(dock).center());
        EXPECT_EQ(answers.shown(), 1);
        EXPECT_EQ(offered, QStringList { QStringLiteral("Reset / Delete") });
        EXPECT_EQ(question, QStringLiteral("Do you want to reset ( delete ) backup disk?\n") + c
                      + QStringLiteral(" : Harbour : Dock"));
        // Answering No leaves the pending entries as they were.
        EXPECT_EQ(dialog->pending().entries().size(), entries);
    }

    struct Case
    {
        const char *what;
        std::function<void()> select;
        QStringList lines;
        QStringList leftOnC, leftOnD;
    };
    // The cases run in order on shared state. The first removes Head Office from C and leaves
    // Dock; the second removes Yard under D and Dock under C. The third removes the disk D, taking
    // Gate with it, so no assignment is left at the end.
    const Case cases[] = {
        { "a group under C",
          [&] { find(page.diskTree(), QStringLiteral("Head Office"), Kind::DiskGroup, page.diskNode(u'C'))->setSelected(true); },
          { c + QStringLiteral(" : Head Office") },
          { QStringLiteral("Harbour/Dock") },
          { QStringLiteral("Head Office/Gate"), QStringLiteral("Head Office/Yard") } },
        { "one DVR under D and the last one under C",
          [&] {
              find(page.diskTree(), QStringLiteral("Yard"), Kind::DiskDvr, page.diskNode(u'D'))->setSelected(true);
              find(page.diskTree(), QStringLiteral("Dock"), Kind::DiskDvr, page.diskNode(u'C'))->setSelected(true);
          },
          { d + QStringLiteral(" : Head Office : Yard"), c + QStringLiteral(" : Harbour : Dock") },
          {},
          { QStringLiteral("Head Office/Gate") } },
        { "the disk D", [&] { page.diskNode(u'D')->setSelected(true); }, { d }, {}, {} },
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // The question is a fixed heading followed by one line for each selected node.
        const QString expected = QStringLiteral("Do you want to reset ( delete ) backup disk?\n") + k.lines.join(u'\n');
        const QStringList onC = assignedNodes(page.diskNode(u'C')), onD = assignedNodes(page.diskNode(u'D'));
        const std::size_t before = dialog->pending().entries().size();
        // "No" changes nothing; "Yes" takes the assignments away, one change entry each.
        for (QMessageBox::StandardButton answer : { QMessageBox::No, QMessageBox::Yes }) {
            page.diskTree()->clearSelection();
            k.select();
            QString question;
            test::DialogAnswers answers;
            answers.then(noteAndPress(&question, answer));
            page.resetSelected();
            EXPECT_EQ(answers.shown(), 1);
            EXPECT_EQ(question, expected);
            if (answer == QMessageBox::No) {
                EXPECT_EQ(assignedNodes(page.diskNode(u'C')), onC);
                EXPECT_EQ(assignedNodes(page.diskNode(u'D')), onD);
                EXPECT_EQ(dialog->pending().entries().size(), before);
            }
        }
        EXPECT_EQ(assignedNodes(page.diskNode(u'C')), k.leftOnC);
        EXPECT_EQ(assignedNodes(page.diskNode(u'D')), k.leftOnD);
        // The number of DVR nodes that disappeared. In the first case C held 3 and D 2, and 1 and
        // 2 are left, so 2 are gone. The second case also removes 2 and the third 1, taking the
        // entries from 5 to 10.
        const auto gone = static_cast<std::size_t>(onC.size() + onD.size() - k.leftOnC.size() - k.leftOnD.size());
        EXPECT_EQ(dialog->pending().entries().size(), before + gone);
        // A group left without DVRs is gone; the disks stay.
        EXPECT_EQ(page.diskNode(u'C')->childCount(), k.leftOnC.isEmpty() ? 0 : 1);
    }
    for (const auto &[name, letters] : workingManagers())
        EXPECT_TRUE(letters.isEmpty()) << name.toStdString();
    // The reset entries carry the same description as assignments.
    EXPECT_EQ(dialog->pending().entries().back().description, QStringLiteral("Set backup disk"));

    // Nothing selected under a disk: no question at all.
    page.diskTree()->clearSelection();
    // C now has nothing under it. Unlike a folder disk, a volume's disk with no DVRs asks nothing
    // and changes nothing.
    page.diskNode(u'C')->setSelected(true);
    test::DialogAnswers none;
    page.resetSelected();
    EXPECT_EQ(none.shown(), 0);
}

TEST_F(DiskPageTest, AFolderBecomesADiskInTheWorkingCopyAsTheCommandAddsIt)
{
    // The folder lies inside the fixed volume, so its disk takes that volume's type.
    const QString folder = path("vol/fixed/Recordings");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString folderRoot = backup::diskRootForm(QFileInfo(folder).canonicalFilePath());
    const QByteArray liveBefore = bytes(store::DatabaseFiles::DvrFile);
    int asked = 0;
    QString answer = folder;
    // The chooser must be in the sources before openDialog copies them. An empty answer stands for
    // a cancelled chooser.
    sources.chooseFolder = [&](QWidget *) {
        ++asked;
        return answer;
    };
    auto dialog = openDialog();
    DiskPage &again = diskPage(*dialog);

    // Through the button, with the chooser of the sources: the disk appears and is selected.
    QTest::mouseClick(again.addFolderButton(), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    QTreeWidgetItem *added = again.diskNode(u'H');
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->text(0), QStringLiteral("H: ") + folderRoot);
    EXPECT_EQ(again.diskTree()->currentItem(), added);
    EXPECT_EQ(rowsShown(again)[1].second, QStringLiteral("Fixed drive")); // its volume's type
    // The folder's root is not in the space map, so its Free value comes from
    // backup::readDiskSpace. Only its share's form is checked.
    EXPECT_TRUE(rowsShown(again)[3].second.endsWith(QStringLiteral(" %)")));

    // The same folder again keeps its letter; a cancelled chooser and a missing folder add nothing.
    EXPECT_EQ(again.addFolder(folder, nullptr), std::optional<QChar>(u'H'));
    // With an empty answer the button calls the chooser, adds nothing and shows no dialog.
    answer.clear();
    QTest::mouseClick(again.addFolderButton(), Qt::LeftButton);
    QString why;
    // A folder that does not exist yields no letter and a reason.
    EXPECT_FALSE(again.addFolder(path("vol/nowhere"), &why).has_value());
    EXPECT_FALSE(why.isEmpty());
    answer = path("vol/nowhere");
    {
        test::DialogAnswers warning;
        warning.then([](QDialog *d) { d->reject(); });
        // Through the button, the same missing folder raises one warning, which the answer
        // dismisses.
        QTest::mouseClick(again.addFolderButton(), Qt::LeftButton);
        EXPECT_EQ(warning.shown(), 1);
    }
    // Five volumes and the folder H.
    EXPECT_EQ(again.diskTree()->topLevelItem(0)->childCount(), 6);

    // The disk table of the working copy has it, as `disk add` would have written it; the live
    // database does not, until OK.
    backup::DiskTable working(files, sources.volumes, sources.sysfsRoot, sources.space,
                              backup::DiskTable::Target::WorkingCopy);
    working.refresh();
    ASSERT_NE(working.find(u'H'), nullptr);
    EXPECT_TRUE(working.find(u'H')->folder);
    EXPECT_EQ(working.find(u'H')->root, folderRoot);
    EXPECT_EQ(bytes(store::DatabaseFiles::DvrFile), liveBefore);

    // A DVR can be given the folder; an unused folder disk is forgotten by "Reset / Delete".
    select(again, { QStringLiteral("Gate") });
    ASSERT_TRUE(dropOn(again, again.diskNode(u'H')));
    EXPECT_EQ(workingManagers()[QStringLiteral("Gate")], QStringLiteral("H"));
    // The first round takes Gate's assignment away. The second, with nothing left under H, forgets
    // the folder disk itself; each round asks once.
    for (int round = 0; round < 2; ++round) {
        again.diskTree()->clearSelection();
        again.diskNode(u'H')->setSelected(true);
        test::DialogAnswers yes;
        yes.then(noteAndPress(nullptr, QMessageBox::Yes));
        again.resetSelected();
        EXPECT_EQ(yes.shown(), 1);
    }
    EXPECT_EQ(again.diskNode(u'H'), nullptr);
    EXPECT_TRUE(workingManagers()[QStringLiteral("Gate")].isEmpty());
    dialog->accept();
    // Without a target argument the table reads the live database. Since H was forgotten before
    // OK, it never reaches the live database, while the volume C does.
    backup::DiskTable live(files, sources.volumes, sources.sysfsRoot, sources.space);
    live.refresh();
    EXPECT_EQ(live.find(u'H'), nullptr);
    EXPECT_NE(live.find(u'C'), nullptr);
}

TEST_F(DiskPageTest, VolumesMountedAndUnmountedWhileOpenComeAndGo)
{
    auto dialog = openDialog();
    DiskPage &page = diskPage(*dialog);
    QTreeWidgetItem *root = page.diskTree()->topLevelItem(0);
    ASSERT_EQ(root->childCount(), 5);

    // A stick is plugged in: it gets the next letter and shows at once.
    const QString stick = mount(QStringLiteral("stick"), "exfat", "/dev/sdb1", 64000, 32000);
    writeMountInfo();
    // The page sees the new volume only after the mount table is rewritten and checkMounts is
    // called.
    page.checkMounts();
    // The root node is fetched again after checkMounts and is not reused from before.
    root = page.diskTree()->topLevelItem(0);
    ASSERT_EQ(root->childCount(), 6);
    QTreeWidgetItem *node = page.diskNode(u'H');
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text(0), QStringLiteral("H: ") + stick);
    page.diskTree()->setCurrentItem(node);
    EXPECT_EQ(rowsShown(page)[1].second, QStringLiteral("Removable"));
    EXPECT_EQ(rowsShown(page)[3].second, QStringLiteral("32000 MB (50 %)"));

    // Pulled out: it goes, and its rows with it.
    unmount(stick);
    writeMountInfo();
    page.checkMounts();
    EXPECT_EQ(page.diskNode(u'H'), nullptr);
    // The stick was the current node, so its rows go with it.
    EXPECT_EQ(page.list()->rows()->rowCount(), 0);

    // A disk that DVRs use stays while it is away, without space, so that it can be reset.
    select(page, { QStringLiteral("Dock") });
    // Dock's assignment is what keeps D in the tree once usb is unmounted.
    ASSERT_TRUE(dropOn(page, page.diskNode(u'D')));
    const QString usb = rootOf("usb");
    unmount(usb);
    writeMountInfo();
    page.checkMounts();
    ASSERT_NE(page.diskNode(u'D'), nullptr);
    page.diskTree()->setCurrentItem(page.diskNode(u'D'));
    // Total, at index 2, is empty while the volume is away.
    EXPECT_EQ(rowsShown(page)[2].second, QString());
    EXPECT_EQ(assignedNodes(page.diskNode(u'D')), QStringList { QStringLiteral("Harbour/Dock") });
    // Back again, under its own letter.
    mount(QStringLiteral("usb"), "vfat", "/dev/sdb1", 2000, 1500);
    writeMountInfo();
    page.checkMounts();
    page.diskTree()->setCurrentItem(page.diskNode(u'D'));
    EXPECT_EQ(rowsShown(page)[3].second, QStringLiteral("1500 MB (75 %)"));
}

TEST_F(DiskPageTest, CancelLeavesTheDvrDatabaseAndTheProgramLogByteForByte)
{
    const QString folder = path("vol/nas/Cameras");
    ASSERT_TRUE(QDir().mkpath(folder));
    // A first look at the page writes the volumes' letters: into the working copy only.
    const QByteArray dvrBefore = bytes(store::DatabaseFiles::DvrFile);
    const QByteArray logBefore = bytes(store::DatabaseFiles::ProgramLogFile);
    ASSERT_FALSE(dvrBefore.isEmpty());
    {
        auto dialog = openDialog();
        DiskPage &page = diskPage(*dialog);
        select(page, { QStringLiteral("Head Office") }, Kind::Group);
        ASSERT_TRUE(dropOn(page, page.diskNode(u'C')));
        // Adding a folder, mounting a stick and a confirmed reset all happen before Cancel, beside
        // the drop.
        ASSERT_TRUE(page.addFolder(folder, nullptr).has_value());
        mount(QStringLiteral("stick"), "exfat", "/dev/sdc1", 100, 50);
        writeMountInfo();
        page.checkMounts();
        page.diskTree()->clearSelection();
        find(page.diskTree(), QStringLiteral("Gate"), Kind::DiskDvr, page.diskNode(u'C'))->setSelected(true);
        test::DialogAnswers yes;
        yes.then(noteAndPress(nullptr, QMessageBox::Yes));
        page.resetSelected();
        EXPECT_FALSE(dialog->pending().entries().empty());
        dialog->reject();
    }
    // After reject, neither the DVR database nor the program log has changed a byte.
    EXPECT_EQ(bytes(store::DatabaseFiles::DvrFile), dvrBefore);
    EXPECT_EQ(bytes(store::DatabaseFiles::ProgramLogFile), logBefore);
}

TEST_F(DiskPageTest, ShowingThePageAgainRebuildsBothTrees)
{
    auto dialog = openDialog();
    // A DVR added meanwhile (as the DVR page would) shows when the page comes back.
    {
        // Writes through the dialog's own directory, giving Pier the disk E.
        directory::DvrDirectory &dir = dialog->directory();
        directory::DvrEditorRows r = directory::defaultRows(texts, QStringLiteral("Harbour"));
        r.name = QStringLiteral("Pier");
        r.address = QStringLiteral("10.0.0.9");
        const std::optional<int> pier = dir.insert(r);
        ASSERT_TRUE(pier.has_value());
        ASSERT_TRUE(dir.assignDisk(*pier, u'E'));
    }
    // Leaving the page and coming back makes it rebuild both trees from the directory.
    dialog->showPage(0);
    dialog->showPage(1);
    DiskPage &page = diskPage(*dialog);
    EXPECT_NE(find(page.dvrTree(), QStringLiteral("Pier"), Kind::Dvr), nullptr);
    EXPECT_EQ(assignedNodes(page.diskNode(u'E')), QStringList { QStringLiteral("Harbour/Pier") });
}

TEST_F(DiskPageTest, WithoutAWorkingCopyThePageShowsNothingAndChangesNothing)
{
    // A directory stands where the working copy goes: it cannot be made.
    QFile::remove(path(store::DatabaseFiles::DvrWorkingCopyFile));
    // Removing the file and making a directory at its path means the working copy cannot be
    // created.
    ASSERT_TRUE(QDir().mkpath(path(store::DatabaseFiles::DvrWorkingCopyFile)));
    const QByteArray dvrBefore = bytes(store::DatabaseFiles::DvrFile);
    auto dialog = openDialog();
    ASSERT_FALSE(dialog->isReady());
    DiskPage &page = diskPage(*dialog);
    // Each tree keeps only its root, with no children.
    for (QTreeWidget *tree : { page.dvrTree(), page.diskTree() }) {
        ASSERT_EQ(tree->topLevelItemCount(), 1);
        EXPECT_EQ(tree->topLevelItem(0)->childCount(), 0);
    }
    QString why;
    // A folder cannot be added without a working copy, and a reason is given.
    EXPECT_FALSE(page.addFolder(path("vol/fixed"), &why).has_value());
    EXPECT_FALSE(why.isEmpty());
    // checkMounts runs with no working copy and must add nothing.
    page.checkMounts();
    dialog->reject();
    EXPECT_EQ(bytes(store::DatabaseFiles::DvrFile), dvrBefore);
    // The directory is still where the working copy would go.
    EXPECT_TRUE(QFileInfo(path(store::DatabaseFiles::DvrWorkingCopyFile)).isDir());
}

TEST_F(DiskPageTest, DrawsTheDiskPageAndWritesScreenshotsWhenAsked)
{
    // scripts/screenshots.d/40-config.sh runs this with KESTREL_SCREENSHOT_DIR set.
    const QString dir = qEnvironmentVariable("KESTREL_SCREENSHOT_DIR");
    auto dialog = openDialog();
    DiskPage &page = diskPage(*dialog);
    select(page, { QStringLiteral("Head Office") }, Kind::Group);
    ASSERT_TRUE(dropOn(page, page.diskNode(u'C')));
    select(page, { QStringLiteral("Dock") });
    ASSERT_TRUE(dropOn(page, page.diskNode(u'D')));
    page.diskTree()->setCurrentItem(page.diskNode(u'C'));
    // grab draws the whole dialog into a pixmap without a screen capture.
    QPixmap shot = dialog->grab();
    EXPECT_FALSE(shot.isNull());
    if (!dir.isEmpty()) {
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/configuration-disk.png")));
    }
    // Two DVRs of one group selected for a drag; the list shows the one clicked last.
    page.diskTree()->clearSelection();
    select(page, { QStringLiteral("Gate"), QStringLiteral("Yard") });
    // Making Yard current with NoUpdate keeps both DVRs selected while the list shows Yard's rows.
    page.dvrTree()->setCurrentItem(find(page.dvrTree(), QStringLiteral("Yard"), Kind::Dvr), 0, QItemSelectionModel::NoUpdate);
    shot = dialog->grab();
    if (!dir.isEmpty()) {
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/configuration-disk-dvrs.png")));
    }
}

} // namespace
} // namespace kestrel::gui::config
