// OK in the configuration dialog while the engine copies: the window program's reaction (the
// engine reads the directory and the disks again, the tree forgets its cached records) takes up
// the changes, and a DVR whose settings did not change keeps copying without a new login.
#include "MainWindowFixture.h"

#include "gui/config/ConfigurationDialog.h"
#include "gui/config/DiskPage.h"

#include <QDir>
#include <QMimeData>

namespace kestrel::gui {
namespace {

class ConfigurationApplied : public MainWindowTest
{
protected:
    /// Bigger recordings on the first DVR, so that its copies are still running at the OK.
    std::vector<sim::DvrConfig> dvrConfigs() const override
    {
        auto c = MainWindowTest::dvrConfigs();
        c[0].minFileSize = c[0].maxFileSize = 1536 * 1024;
        c[0].fileCount = 4;
        return c;
    }
    int loginsOf(const QString &name) const
    {
        int n = 0;
        for (const store::ProgramLogRow &row : seen.logRows)
            n += row.desc == texts.text(20156) && row.dvr == name ? 1 : 0;
        return n;
    }
};

TEST_F(ConfigurationApplied, OkReloadsTheDirectoryAndTheBusyDvrKeepsCopying)
{
    const int busy = addDvrAs(0, QStringLiteral("Yard"), true);
    const int other = addDvrAs(1, QStringLiteral("Yard"), true);
    // The busy DVR sends slowly until the OK, so that its copies are surely running then.
    simulator->dvr(0).faults().bandwidth = 256 * 1024;
    openWindow();
    ASSERT_TRUE(test::waitFor([&] { return facade->dvr(busy) && facade->dvr(busy)->state == engine::DvrState::Copying; }));
    ASSERT_TRUE(test::waitFor([&] {
        return facade->dvr(other) && facade->dvr(other)->state != engine::DvrState::NotLoggedIn
            && facade->dvr(other)->state != engine::DvrState::LoggingIn;
    }));
    const QString folder = diskRoot + QStringLiteral("East");
    ASSERT_TRUE(QDir().mkpath(folder));

    config::ConfigurationContext context { files, texts, log, clock, {} };
    const engine::EngineServices s = services();
    context.disks.volumes = s.volumes;
    context.disks.space = s.diskSpace;
    context.disks.mountInfoPath = path("mountinfo");
    config::ConfigurationDialog dialog(context);
    // As the window program reacts to OK.
    QObject::connect(&dialog, &config::ConfigurationDialog::configurationApplied, window.get(), [this] {
        window->treeModel()->forgetRecords();
        facade->reloadDirectory();
        facade->refreshDisks();
    });
    dialog.show();
    // The other DVR gets a new name (as the DVR page saves it) and a folder added as a disk.
    directory::DvrDirectory &dir = dialog.directory();
    directory::DvrEditorRows rows = dir.rowsOf(*dir.read(other));
    rows.name = QStringLiteral("Gate East");
    ASSERT_TRUE(dir.update(other, rows));
    dialog.showPage(1);
    auto *page = qobject_cast<config::DiskPage *>(dialog.page(1));
    ASSERT_NE(page, nullptr);
    const std::optional<QChar> letter = page->addFolder(folder, nullptr);
    ASSERT_TRUE(letter.has_value());
    QTreeWidgetItem *node = page->dvrTree()->findItems(QStringLiteral("Gate East"), Qt::MatchExactly | Qt::MatchRecursive).value(0);
    ASSERT_NE(node, nullptr);
    std::unique_ptr<QMimeData> drag(config::DiskPage::dragData({ node }));
    ASSERT_TRUE(page->drop(*drag, page->diskNode(*letter)));
    const std::size_t statesBefore = seen.dvrs.size();
    ASSERT_FALSE(everyFinishedRecordingCopied(0));
    dialog.accept();
    simulator->dvr(0).faults().bandwidth = 0;

    // The tree shows the new name; the engine knows the new disk.
    ASSERT_TRUE(test::waitFor([&] {
        return tree().data(dvrNode(other), Qt::DisplayRole).toString() == QStringLiteral("Gate East");
    }));
    ASSERT_TRUE(test::waitFor([&] {
        const QVector<engine::DiskSnapshot> disks = facade->disks();
        return std::any_of(disks.begin(), disks.end(), [&](const engine::DiskSnapshot &d) { return d.letter == *letter; });
    }));
    EXPECT_EQ(directory::DvrDirectory(files, directory::DvrDirectory::Target::Live, texts).read(other)->manager,
              QStringLiteral("C") + *letter);
    // The busy DVR was not logged out or in again, and it finishes every copy byte for byte.
    ASSERT_TRUE(test::waitFor([&] { return everyFinishedRecordingCopied(0); }, std::chrono::seconds(240)));
    for (std::size_t i = statesBefore; i < seen.dvrs.size(); ++i) {
        if (seen.dvrs[i].key == busy) {
            EXPECT_TRUE(seen.dvrs[i].state == engine::DvrState::Copying || seen.dvrs[i].state == engine::DvrState::LoggedIn)
                << static_cast<int>(seen.dvrs[i].state);
        }
    }
    EXPECT_EQ(loginsOf(QStringLiteral("Gate 0")), 1);
    EXPECT_EQ(loginsOf(QStringLiteral("Gate East")), 0); // a new name is no new connection
}

} // namespace
} // namespace kestrel::gui
