// bench_config: the configuration dialog with a big directory. A fresh program directory gets
// N DVRs (default 1,000) in G groups (default 50), one of which holds B DVRs (default 100); then,
// on the platform Qt chooses (offscreen unless asked otherwise), this measures
//   - opening the dialog until the DVR page has painted (the dialog opens on it);
//   - switching to the DISK page until it has painted;
//   - Save on the DVR page for the group of B DVRs (its settings rewritten on every DVR);
//   - dropping that group on a disk of the DISK page (the disk assigned to every DVR);
//   - the directory reads behind the trees: every record at once, or the groups and then each
//     group's records;
// each R times (default 5) with the median and the worst, and prints a table.
// Run it on a release build:  bench_config [--dvrs 1000] [--groups 50] [--big 100] [--runs 5]
#include "core/Clock.h"
#include "directory/DvrDirectory.h"
#include "directory/SettingTexts.h"
#include "gui/config/ConfigurationDialog.h"
#include "gui/config/DiskPage.h"
#include "gui/config/DvrPage.h"
#include "lang/StringTable.h"
#include "logs/CurrentOperator.h"
#include "logs/ProgramLog.h"
#include "store/DatabaseFiles.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTreeWidget>

#include <algorithm>
#include <memory>
#include <vector>

using namespace kestrel;
using gui::config::ConfigurationDialog;

namespace {

/// Notes the first paint of a widget or any of its children after it is armed.
class PaintWatch final : public QObject
{
public:
    explicit PaintWatch(const QElapsedTimer &clock)
        : m_clock(clock)
    {
    }
    qint64 at = -1;
    void arm() { at = -1; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (at < 0 && event->type() == QEvent::Paint)
            at = m_clock.nsecsElapsed();
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer &m_clock;
};

/// Processes events until the watch saw a paint.
qint64 untilPainted(PaintWatch &watch)
{
    for (int i = 0; watch.at < 0 && i < 10000; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return watch.at;
}

void watchAll(QWidget *w, PaintWatch *watch)
{
    w->installEventFilter(watch);
    for (QWidget *child : w->findChildren<QWidget *>())
        child->installEventFilter(watch);
}

QString loadText()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(u' ', 0, 2) : QStringLiteral("?");
}

struct Series
{
    std::vector<double> ms;
    QString median() const
    {
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        return s.empty() ? QStringLiteral("-") : QString::number(s[s.size() / 2], 'f', 1);
    }
    QString worst() const
    {
        return ms.empty() ? QStringLiteral("-") : QString::number(*std::max_element(ms.begin(), ms.end()), 'f', 1);
    }
};

QTreeWidgetItem *findNode(QTreeWidget *tree, const QString &text)
{
    const QList<QTreeWidgetItem *> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({ QStringLiteral("dvrs"), QStringLiteral("DVR records (default 1000)."), QStringLiteral("n"),
        QStringLiteral("1000") });
    p.addOption({ QStringLiteral("groups"), QStringLiteral("Groups (default 50)."), QStringLiteral("n"),
        QStringLiteral("50") });
    p.addOption({ QStringLiteral("big"), QStringLiteral("DVRs of the group saved (default 100)."), QStringLiteral("n"),
        QStringLiteral("100") });
    p.addOption({ QStringLiteral("runs"), QStringLiteral("Runs of each measure (default 5)."), QStringLiteral("n"),
        QStringLiteral("5") });
    p.process(app);
    const int dvrs = std::max(1, p.value(QStringLiteral("dvrs")).toInt());
    const int groups = std::max(1, p.value(QStringLiteral("groups")).toInt());
    const int big = std::clamp(p.value(QStringLiteral("big")).toInt(), 1, dvrs);
    const int runs = std::max(1, p.value(QStringLiteral("runs")).toInt());

    QTemporaryDir tmp;
    const core::ProgramDirectory programDir = core::ProgramDirectory::resolve(tmp.filePath(QStringLiteral("data")));
    programDir.ensureExists();
    const QString diskDir = tmp.filePath(QStringLiteral("disk"));
    QDir().mkpath(diskDir);
    const core::Clock &clock = core::SystemClock::instance();
    const core::Settings settings = core::Settings::load(programDir);
    store::DatabaseFiles files(programDir, settings, clock);
    lang::StringTable texts;
    logs::CurrentOperator op;
    op.set(QStringLiteral("admin"), QStringLiteral("Admin"));
    logs::ProgramLog log(files, clock, op);
    if (!files.prepareDvrDatabase().ok() || !files.prepareProgramLog().ok() || !files.beginConfiguration().ok()) {
        QTextStream(stderr) << "the databases cannot be made" << Qt::endl;
        return 1;
    }
    // The first group holds `big` DVRs, the others share the rest.
    {
        directory::DvrDirectory dir(files, directory::DvrDirectory::Target::WorkingCopy, texts);
        const bool ok = dir.inOneTransaction([&] {
            for (int i = 0; i < dvrs; ++i) {
                const int group = i < big ? 0 : 1 + (i - big) % std::max(1, groups - 1);
                directory::DvrEditorRows r = directory::defaultRows(texts, QStringLiteral("Region %1").arg(group));
                r.name = QStringLiteral("Site %1").arg(i, 4, 10, QLatin1Char('0'));
                r.address = QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg(i / 256 % 256).arg(i % 256 + 1);
                r.loginId = QStringLiteral("admin");
                r.password = QStringLiteral("1234");
                r.mac = i % 3 ? QStringLiteral("0A%1").arg(i, 4, 16, QLatin1Char('0')).toUpper() : QStringLiteral("000000");
                if (!dir.insert(r))
                    return false;
            }
            return true;
        });
        if (!ok || !files.commitConfiguration().ok()) {
            QTextStream(stderr) << "the DVRs cannot be registered" << Qt::endl;
            return 1;
        }
    }

    gui::config::DiskSources sources;
    sources.volumes = [diskDir] {
        return std::vector<backup::DiskTable::MountedVolume> { { diskDir + u'/', "ext4", "/dev/sdz1" } };
    };
    QFile(tmp.filePath(QStringLiteral("mountinfo"))).open(QIODevice::WriteOnly);
    // The engine has given the volume its letter before anyone opens the dialog.
    backup::DiskTable(files, sources.volumes).refresh();
    sources.mountInfoPath = tmp.filePath(QStringLiteral("mountinfo"));

    QElapsedTimer timer;
    timer.start();
    PaintWatch paint(timer);
    Series open, disk, save, drop, readAll, readByGroup;
    int shownDvrs = 0;
    for (int run = 0; run < runs; ++run) {
        gui::config::ConfigurationContext context { files, texts, log, clock, {} };
        context.disks = sources;
        paint.arm();
        const qint64 start = timer.nsecsElapsed();
        auto dialog = std::make_unique<ConfigurationDialog>(context);
        watchAll(dialog.get(), &paint);
        dialog->show();
        open.ms.push_back(double(untilPainted(paint) - start) / 1e6);
        auto *dvrPage = qobject_cast<gui::config::DvrPage *>(dialog->page(0));
        shownDvrs = 0;
        for (int g = 0; dvrPage && g < dvrPage->tree()->topLevelItem(0)->childCount(); ++g)
            shownDvrs += dvrPage->tree()->topLevelItem(0)->child(g)->childCount();

        // The DISK page, first shown.
        paint.arm();
        const qint64 diskStart = timer.nsecsElapsed();
        dialog->showPage(1);
        watchAll(dialog->page(1), &paint);
        disk.ms.push_back(double(untilPainted(paint) - diskStart) / 1e6);

        // Save on the big group (DVR page).
        dialog->showPage(0);
        QTreeWidgetItem *group = findNode(dvrPage->tree(), QStringLiteral("Region 0"));
        if (!group)
            return 1;
        dvrPage->tree()->setCurrentItem(group);
        dvrPage->editGroup();
        const qint64 saveStart = timer.nsecsElapsed();
        dvrPage->save();
        save.ms.push_back(double(timer.nsecsElapsed() - saveStart) / 1e6);

        // The big group dropped on the disk (DISK page).
        dialog->showPage(1);
        auto *diskPage = qobject_cast<gui::config::DiskPage *>(dialog->page(1));
        QTreeWidgetItem *dragged = findNode(diskPage->dvrTree(), QStringLiteral("Region 0"));
        QTreeWidgetItem *target = diskPage->diskNode(u'C');
        if (!dragged || !target)
            return 1;
        std::unique_ptr<QMimeData> data(gui::config::DiskPage::dragData({ dragged }));
        const qint64 dropStart = timer.nsecsElapsed();
        diskPage->drop(*data, target);
        drop.ms.push_back(double(timer.nsecsElapsed() - dropStart) / 1e6);
        dialog->reject();

        // What the trees' reads cost: one read of every record, and one per group.
        directory::DvrDirectory dir(files, directory::DvrDirectory::Target::Live, texts);
        const qint64 allStart = timer.nsecsElapsed();
        const std::size_t read = dir.all().size();
        readAll.ms.push_back(double(timer.nsecsElapsed() - allStart) / 1e6);
        const qint64 groupStart = timer.nsecsElapsed();
        std::size_t byGroup = 0;
        for (const QString &g : dir.groups())
            byGroup += dir.dvrsOfGroup(g).size();
        readByGroup.ms.push_back(double(timer.nsecsElapsed() - groupStart) / 1e6);
        if (read != byGroup)
            QTextStream(stderr) << "read " << read << " records, " << byGroup << " by group" << Qt::endl;
    }

    QTextStream out(stdout);
    out << "| measure | median (ms) | worst (ms) |\n|---|---|---|\n";
    out << "| open the dialog until the DVR page has painted | " << open.median() << " | " << open.worst() << " |\n";
    out << "| show the DISK page until it has painted | " << disk.median() << " | " << disk.worst() << " |\n";
    out << "| Save on a group of " << big << " DVRs (DVR page) | " << save.median() << " | " << save.worst() << " |\n";
    out << "| drop a group of " << big << " DVRs on a disk (DISK page) | " << drop.median() << " | " << drop.worst()
        << " |\n";
    out << "| read every record (one statement) | " << readAll.median() << " | " << readAll.worst() << " |\n";
    out << "| read the groups, then each group's records | " << readByGroup.median() << " | " << readByGroup.worst()
        << " |\n";
    out << "\nDVRs " << dvrs << " (shown " << shownDvrs << "), groups " << groups << ", runs " << runs
        << ", platform " << QGuiApplication::platformName() << ", load " << loadText() << Qt::endl;
    return 0;
}
