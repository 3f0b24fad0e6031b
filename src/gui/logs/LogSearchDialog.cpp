/*
 * Runs the Log Search dialog of one DVR: it resolves the DVR's MAC6 and name, builds the filters
 * and the two LogSearchPage tabs, and loads each page's query from the MAC6 log database on the
 * page's worker. A page's first load is unfiltered and sets the date pickers to the span it found;
 * later loads build a filter from the tab's word and the dates. For the event page the dialog
 * keeps engine snapshots (the DVR file list, catalogue copies per asked day, running transfer
 * paths) and, after each change, refreshes the model's recordings and the selection behind Play
 * and Backup File.
 */
#include "gui/logs/LogSearchDialog.h"

#include "directory/DvrDirectory.h"
#include "engine/Engine.h"
#include "gui/WidgetIds.h"
#include "gui/localise/Localiser.h"
#include "gui/logs/CheckList.h"
#include "gui/logs/DvrLogModel.h"
#include "gui/logs/LogSearchPage.h"
#include "gui/logs/LogSearchWord.h"
#include "gui/main/ColourList.h"
#include "gui/main/TreeNode.h"
#include "lang/StringTable.h"
#include "logs/LogQuery.h"
#include "store/DatabaseFiles.h"
#include "store/Schema.h"

#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kestrel::gui::logs {

using kestrel::logs::DateRange;
using kestrel::logs::DvrLogFilter;
using kestrel::logs::LogQuery;
using kestrel::logs::LogSource;

namespace {

// The context menu's number and its one command's id, set through setMenuNumber and setMenuId.
constexpr int BackupFileMenu = 211;
constexpr int BackupFileCommand = 32827;

// Any tab other than EventTab counts as the system log.
LogSource sourceOfTab(int tab)
{
    return tab == LogSearchDialog::EventTab ? LogSource::DvrEvent : LogSource::DvrSystem;
}

dvr::LogKind kindOfTab(int tab)
{
    return tab == LogSearchDialog::EventTab ? dvr::LogKind::Event : dvr::LogKind::System;
}

} // namespace

// The MAC6 and name come from the engine's snapshot first, then from the directory record; widgets
// are built, everything is wired, and only then does the system page load, unless there is no
// MAC6.
LogSearchDialog::LogSearchDialog(engine::Engine &engine, int key, const store::DatabaseFiles &files,
    const lang::StringTable &texts, QString operatorId, QString operatorName, QWidget *parent)
    : QDialog(parent)
    , m_engine(engine)
    , m_key(key)
    , m_files(files)
    , m_texts(texts)
    , m_operatorId(std::move(operatorId))
    , m_operatorName(std::move(operatorName))
    , m_words { LogSearchWord::Everything, LogSearchWord::Everything }
{
    const auto t = [&](int id) { return texts.text(id); };
    if (const auto d = engine.dvr(key)) {
        m_mac6 = d->mac6.toUpper();
        m_dvrName = d->name;
    }
    if (m_mac6.isEmpty()) {
        // Not logged in since the program started: the record keeps the MAC6 of its last login.
        const auto record = directory::DvrDirectory(files, directory::DvrDirectory::Target::Live, texts).read(key);
        if (record && store::schema::isMac6(record->mac) && record->mac != QLatin1String("000000"))
            m_mac6 = record->mac.toUpper();
        // The record's name is taken only when the engine gave none, even if its MAC was rejected.
        if (record && m_dvrName.isEmpty())
            m_dvrName = record->name;
    }
    setWindowTitle(
        m_dvrName.isEmpty() ? QStringLiteral("Log Search") : QStringLiteral("Log Search - %1").arg(m_dvrName));
    setDialogId(this, 200);

    // Both pickers start at today; the first successful unfiltered load replaces them with the
    // span of the log (onLoaded).
    m_from = new QDateEdit(QDate::currentDate(), this);
    m_to = new QDateEdit(QDate::currentDate(), this);
    for (QDateEdit *d : { m_from, m_to }) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    }
    setControlId(m_from, 4000);
    setControlId(m_to, 4001);
    // The type entries here are replaced by fillLists for the tab that is shown.
    m_levels = new CheckList(t(20131), { t(20132), t(20133), t(20135), t(20134) }, this);
    m_types = new CheckList(t(20131), { t(20216), t(20217), t(20218) }, this);
    m_types->setMinimumContentsLength(12);
    setControlId(m_levels, 4012);
    setControlId(m_types, 4013);
    m_search = new QPushButton(tr("&Search"), this);
    m_reset = new QPushButton(tr("&Reset"), this);
    m_save = new QPushButton(tr("&Save"), this);
    m_close = new QPushButton(tr("&Close"), this);
    setControlId(m_search, 4003);
    setControlId(m_reset, 4002);
    setControlId(m_save, 4004);
    setControlId(m_close, 4014);
    m_count = new QLabel(this);

    m_tabs = new QTabWidget(this);
    // Pages are added in Tab order, so a tab widget index equals the Tab value that indexes
    // m_pages everywhere in this dialog.
    m_pages[SystemTab] = new LogSearchPage(texts, LogSource::DvrSystem, m_tabs);
    m_pages[EventTab] = new LogSearchPage(texts, LogSource::DvrEvent, m_tabs);
    m_tabs->addTab(m_pages[SystemTab], t(20211));
    m_tabs->addTab(m_pages[EventTab], t(20212));

    auto *filters = new QHBoxLayout;
    filters->addWidget(m_from);
    filters->addWidget(new QLabel(QStringLiteral("~"), this));
    filters->addWidget(m_to);
    filters->addSpacing(12);
    filters->addWidget(new QLabel(tr("Level :"), this));
    filters->addWidget(m_levels);
    filters->addWidget(new QLabel(tr("Type :"), this));
    filters->addWidget(m_types, 1);
    filters->addSpacing(12);
    filters->addWidget(m_search);
    filters->addWidget(m_reset);
    // Control 4011 exists so that language files naming it still match, but deleting a DVR's
    // logs is not offered: the button is never shown and does nothing.
    auto *deleteAll = new QPushButton(tr("&Delete All Logs"), this);
    setControlId(deleteAll, 4011);
    deleteAll->setEnabled(false);
    deleteAll->hide();
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_count, 1);
    bottom->addWidget(deleteAll);
    bottom->addWidget(m_save);
    bottom->addWidget(m_close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(m_tabs, 1);
    layout->addLayout(bottom);
    resize(760, 520);

    connect(m_search, &QPushButton::clicked, this, &LogSearchDialog::search);
    connect(m_reset, &QPushButton::clicked, this, &LogSearchDialog::reset);
    connect(m_save, &QPushButton::clicked, this, &LogSearchDialog::onSave);
    // Owned by the dialog as its QObject parent; its result leaves the dialog as exportFinished.
    m_saveRun = new LogSaveRun(this);
    connect(m_saveRun, &LogSaveRun::finished, this, &LogSearchDialog::exportFinished);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_levels, &CheckList::marksChanged, this, &LogSearchDialog::onMarksChanged);
    connect(m_types, &CheckList::marksChanged, this, &LogSearchDialog::onMarksChanged);
    connect(m_tabs, &QTabWidget::currentChanged, this, &LogSearchDialog::showTab);
    for (int tab : { SystemTab, EventTab }) {
        LogSearchPage *p = m_pages[static_cast<std::size_t>(tab)];
        // Either page's loading disables the shared inputs, so updateInputs looks at both pages.
        connect(p, &LogSearchPage::loadingChanged, this, &LogSearchDialog::updateInputs);
        // The tab is captured so onLoaded knows which page reported.
        connect(p, &LogSearchPage::loaded, this, [this, tab](bool ok) { onLoaded(tab, ok); });
    }

    // The event page: its recordings, the selection's copy, Play and "Backup File".
    LogSearchPage *events = m_pages[EventTab];
    // The model asks the dialog for each row's recording; that lookup also asks the engine for
    // catalogue days not read yet.
    events->model()->setRecordingLookup([this](const store::DvrLogRow &e) { return recordingOf(e); });
    connect(events->list()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        &LogSearchDialog::updateSelection);
    // A reset clears the current row, so the path box and Play are worked out again.
    connect(events->model(), &QAbstractItemModel::modelReset, this, &LogSearchDialog::updateSelection);
    connect(events->playButton(), &QPushButton::clicked, this, &LogSearchDialog::play);
    events->list()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(events->list(), &QWidget::customContextMenuRequested, this, [this, events](const QPoint &pos) {
        const QModelIndex index = events->list()->indexAt(pos);
        if (!index.isValid())
            return;
        events->list()->setCurrentIndex(index); // a right click selects the row first
        // A null menu means the row offers nothing; the menu deletes itself once closed.
        if (QMenu *menu = contextMenuFor(index.row())) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(events->list()->viewport()->mapToGlobal(pos));
        }
    });
    // Starting snapshots; m_writing is cleared so onTransfers compares against an empty list.
    m_dvrFiles = engine.files(key);
    m_writing.clear();
    onTransfers(engine.transfers());
    // A new file list for this DVR replaces the whole snapshot; other DVRs' signals are ignored.
    connect(
        &engine, &engine::Engine::fileListChanged, this, [this](int k, const QVector<backup::BackupFileEntry> &list) {
            if (k != m_key)
                return;
            m_dvrFiles = list;
            m_pages[EventTab]->model()->refreshRecordings();
            updateSelection();
        });
    // Changes patch rows by index; a row outside the current snapshot is skipped.
    connect(&engine, &engine::Engine::filesChanged, this, [this](int k, const QVector<engine::FileChange> &changes) {
        if (k != m_key)
            return;
        for (const engine::FileChange &c : changes) {
            if (c.row >= 0 && c.row < m_dvrFiles.size())
                m_dvrFiles[c.row] = c.entry;
        }
        m_pages[EventTab]->model()->refreshRecordings();
        updateSelection();
    });
    // Only answers for days this dialog asked for are kept, keyed by day.
    connect(&engine, &engine::Engine::catalogueFilesListed, this,
        [this](quint64, int k, QDate day, const QVector<backup::BackupFileEntry> &copies) {
            if (k != m_key || !m_askedDays.contains(day))
                return;
            m_copies[day] = copies;
            m_pages[EventTab]->model()->refreshRecordings();
            updateSelection();
        });
    connect(&engine, &engine::Engine::catalogueChanged, this, [this](int k, QDate day) {
        // Erasing the day first lets askCatalogue send a fresh request instead of returning at
        // once.
        if (k == m_key && m_askedDays.erase(day) > 0)
            askCatalogue(day); // read again; the list keeps the old entries until the answer
    });
    connect(&engine, &engine::Engine::transfersChanged, this, &LogSearchDialog::onTransfers);

    // The system tab is current at first, so its lists are filled and the count shows the empty
    // model before loading.
    fillLists(SystemTab);
    updateCount();
    if (m_mac6.isEmpty()) {
        // A DVR that never logged in has no MAC6 and so no log database: nothing to list.
        for (LogSearchPage *p : m_pages)
            p->setEnabled(false);
        updateInputs();
        return;
    }
    load(SystemTab);
}

LogSearchDialog::~LogSearchDialog() = default;

// currentIndex is -1 when no tab is current; that case is clamped to the system page.
LogSearchPage *LogSearchDialog::currentPage() const
{
    return m_pages[static_cast<std::size_t>(std::max(0, m_tabs->currentIndex()))];
}

// An unfiltered load leaves the filter default-constructed; a filtered one builds it from the
// tab's word and the pickers. The opener captures a pointer and copies only, so the worker touches
// no member of the dialog.
void LogSearchDialog::load(int tab)
{
    LogSearchPage *p = m_pages[static_cast<std::size_t>(tab)];
    if (m_mac6.isEmpty())
        return;
    const dvr::LogKind kind = kindOfTab(tab);
    const store::DatabaseFiles *files = &m_files;
    const QString mac6 = m_mac6;
    DvrLogFilter filter;
    if (!p->filtered) {
        // The store job of this log writes the database in one long transaction: its rows are not
        // there until it commits, so the page says so instead of listing an old part.
        const auto d = m_engine.dvr(m_key);
        // Only the store job of this page's own log kind blocks the listing.
        if (d && (kind == dvr::LogKind::System ? d->systemLogJob : d->eventLogJob)) {
            p->model()->setQuery(nullptr);
            updateCount();
            // Reported from the event loop, as a worker's failure is.
            QMetaObject::invokeMethod(
                this, [this, tab] { onLoaded(tab, false); }, Qt::QueuedConnection);
            return;
        }
    } else {
        filter = LogSearchWord::filterOf(
            sourceOfTab(tab), m_words[static_cast<std::size_t>(tab)], DateRange { m_from->date(), m_to->date() });
    }
    // The filter goes to the page too, which keeps it as its listed filter once the query opens.
    p->load([files, mac6, kind, filter](
                const std::atomic<bool> *stop) { return LogQuery::dvrLog(*files, mac6, kind, filter, {}, stop); },
        filter);
    updateCount();
}

// The first successful unfiltered load moves the pickers to the log's span, when it has one, and
// marks the page filtered, so Search from then on uses the word and the dates.
void LogSearchDialog::onLoaded(int tab, bool ok)
{
    LogSearchPage *p = m_pages[static_cast<std::size_t>(tab)];
    if (ok && !p->filtered) {
        if (const auto span = p->model()->query()->span()) {
            m_from->setDate(span->from);
            m_to->setDate(span->to);
        }
        p->filtered = true;
    }
    updateCount();
    if (!ok)
        showFailure();
    Q_EMIT pageLoaded(tab, ok);
}

void LogSearchDialog::showFailure()
{
    // Not modal to the program: the dialog's worker results and the engine's signals go on.
    if (m_errorBox)
        m_errorBox->deleteLater();
    m_errorBox = new QMessageBox(QMessageBox::Critical, m_texts.text(20214),
        QStringLiteral("%1- %2.MDB").arg(m_texts.text(20213), m_mac6), QMessageBox::Ok, this);
    m_errorBox->setAttribute(Qt::WA_DeleteOnClose);
    m_errorBox->open();
}

// Close and the tabs are not in the list, so they stay usable while a page loads; updateSelection
// then sets Play against the event page's loading.
void LogSearchDialog::updateInputs()
{
    bool loading = false;
    for (LogSearchPage *p : m_pages)
        loading = loading || p->isLoading();
    const bool on = !loading && !m_mac6.isEmpty();
    for (QWidget *w : std::initializer_list<QWidget *> { m_from, m_to, m_levels, m_types, m_search, m_reset, m_save })
        w->setEnabled(on);
    updateSelection();
}

void LogSearchDialog::updateCount()
{
    m_count->setText(QStringLiteral("%1 %2").arg(m_texts.text(20152)).arg(currentPage()->model()->rowCount()));
}

// The event log has eight type entries, the system log three; the marks come from that tab's own
// word, so each page keeps its choice across tab switches.
void LogSearchDialog::fillLists(int tab)
{
    const LogSource source = sourceOfTab(tab);
    const auto t = [&](int id) { return m_texts.text(id); };
    const QStringList types = source == LogSource::DvrEvent
        ? QStringList { t(20219), t(20220), t(20221), t(20222), t(20223), t(20224), t(20225), t(20226) }
        : QStringList { t(20216), t(20217), t(20218) };
    const quint32 word = m_words[static_cast<std::size_t>(tab)];
    m_types->setEntries(types);
    m_types->setMarks(LogSearchWord::typeMarks(word, static_cast<int>(types.size())));
    m_levels->setMarks(LogSearchWord::levelMarks(word));
    m_types->setCurrentIndex(0);
    m_levels->setCurrentIndex(0);
}

void LogSearchDialog::onMarksChanged()
{
    // The word belongs to the tab shown now, because the two check lists are shared by both pages.
    m_words[static_cast<std::size_t>(std::max(0, m_tabs->currentIndex()))]
        = LogSearchWord::ofMarks(m_levels->marks(), m_types->marks());
}

void LogSearchDialog::showTab(int tab)
{
    // Indexes outside the two tabs are ignored.
    if (tab < 0 || tab > EventTab)
        return;
    if (m_tabs->currentIndex() != tab) {
        // currentChanged calls back with the same index, which then passes this test and carries
        // on below.
        m_tabs->setCurrentIndex(tab); // comes back here through currentChanged
        return;
    }
    fillLists(tab);
    // The event page loads only the first time it is shown; later visits keep its list.
    if (tab == EventTab && !m_eventShown) {
        m_eventShown = true;
        load(EventTab);
    }
    updateCount();
    updateSelection();
}

void LogSearchDialog::search()
{
    load(std::max(0, m_tabs->currentIndex()));
}

void LogSearchDialog::reset()
{
    // Both words go back to Everything, but only the current page is reloaded, and unfiltered, so
    // its dates return to the span.
    m_words.fill(LogSearchWord::Everything);
    const int tab = std::max(0, m_tabs->currentIndex());
    fillLists(tab);
    m_pages[static_cast<std::size_t>(tab)]->filtered = false;
    load(tab);
}

bool LogSearchDialog::saveTo(const QString &path)
{
    LogSearchPage *p = currentPage();
    // Saving needs an open query with a listed filter, no running export and no load in progress
    // on the page.
    if (!p->model()->query() || !p->listedFilter() || m_saveRun->isRunning() || p->isLoading())
        return false;
    // The file's heading names the DVR by its name and MAC address.
    if (m_dvrName.isEmpty() || m_mac6.size() < 6)
        return false;
    kestrel::logs::LogExportHeading heading;
    heading.mac6 = m_mac6;
    heading.dvrName = m_dvrName;
    // The heading's range is taken from the pickers as they stand, while the rows follow the
    // listed filter.
    heading.range = DateRange { m_from->date(), m_to->date() };
    heading.operatorId = m_operatorId;
    heading.operatorName = m_operatorName;
    heading.now = QDateTime::currentDateTime();
    const DvrLogFilter filter = *p->listedFilter();
    // The snapshot makes the export's query see the same rows as the list, even if the database
    // was written since.
    const qint64 snapshot = p->model()->query()->snapshot();
    const dvr::LogKind kind = p->source() == LogSource::DvrEvent ? dvr::LogKind::Event : dvr::LogKind::System;
    const store::DatabaseFiles *files = &m_files;
    const QString mac6 = m_mac6;
    // The worker opens its own query: the listed filter and snapshot, so the file holds the list.
    auto job = std::make_unique<kestrel::logs::LogExportJob>(
        kestrel::logs::LogHtmlExport(m_texts, heading),
        [files, mac6, kind, filter, snapshot] { return LogQuery::dvrLog(*files, mac6, kind, filter, snapshot); }, path);
    // start refuses a second job, though the test above has already caught that case.
    return m_saveRun->start(std::move(job));
}

void LogSearchDialog::onSave()
{
    LogSearchPage *p = currentPage();
    if (!p->model()->query())
        return;
    const QString name = kestrel::logs::LogHtmlExport::defaultFileName(m_texts, p->source(), m_mac6);
    // The suggested file lies in the database directory; an empty path means the user cancelled.
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Save"), m_files.directory().file(name), QStringLiteral("*.htm (*.htm);;*.* (*)"));
    if (!path.isEmpty())
        saveTo(path.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".htm"));
}

// Const because it runs inside recordingOf while the list paints; m_askedDays is mutable for that.
// A day is asked once until catalogueChanged erases it, and invalid dates are never asked.
void LogSearchDialog::askCatalogue(const QDate &day) const
{
    if (!day.isValid() || m_askedDays.contains(day))
        return;
    m_askedDays.insert(day);
    m_engine.listCatalogueFiles(m_key, {}, day);
}

EventRecording LogSearchDialog::recordingOf(const store::DvrLogRow &event) const
{
    // A copy is listed under the day it begins: the event's day, or the day before for an hour
    // that runs over midnight. Days not yet read are asked for; their answer repaints the list.
    QVector<backup::BackupFileEntry> copies;
    for (const QDate day : { event.date, event.date.addDays(-1) }) {
        askCatalogue(day);
        const auto found = m_copies.find(day);
        if (found != m_copies.end())
            copies += found->second;
    }
    // Copies from both days are searched together, and each copy's file is checked on disk at
    // every lookup.
    return EventRecording::find(
        event, copies, m_dvrFiles, m_writing, [](const QString &path) { return QFile::exists(path); });
}

void LogSearchDialog::onTransfers(const QVector<engine::TransferSnapshot> &transfers)
{
    // Only this DVR's transfers that write a local file count as copies being written.
    QStringList writing;
    for (const engine::TransferSnapshot &t : transfers) {
        if (t.key == m_key && !t.localPath.isEmpty())
            writing << t.localPath;
    }
    // QStringList compares in order, so the same paths in a new order still refresh the
    // recordings.
    if (writing == m_writing)
        return;
    m_writing = writing;
    m_pages[EventTab]->model()->refreshRecordings();
    updateSelection();
}

void LogSearchDialog::updateSelection()
{
    LogSearchPage *events = m_pages[EventTab];
    const QModelIndex current = events->list()->currentIndex();
    // No current row gives an empty recording, kind None.
    m_selected = current.isValid() ? events->model()->recordingOf(current.row()) : EventRecording {};
    const bool local = m_selected.kind == EventRecording::Kind::LocalCopy;
    // The path box shows a local copy only; DVR files and no recording leave it empty.
    events->pathBox()->setText(local ? m_selected.target : QString());
    events->playButton()->setEnabled(local && m_selected.playable() && !events->isLoading());
}

void LogSearchDialog::play()
{
    const QString path = m_pages[EventTab]->pathBox()->text();
    // The path box must still show the selected copy and the file must still exist.
    if (!m_selected.playable() || path != m_selected.target || !QFile::exists(path))
        return; // a copy deleted meanwhile: nothing to play
    // The offset splits into minute and second, for example 754 gives minute 12 and second 34.
    Q_EMIT playRequested(PlaybackStart { path, m_selected.channel, m_selected.offset / 60, m_selected.offset % 60 });
}

bool LogSearchDialog::backupFile(int row)
{
    // The recording is read again here, so a menu opened earlier acts on what the row covers now.
    const EventRecording r = m_pages[EventTab]->model()->recordingOf(row);
    if (r.kind != EventRecording::Kind::DvrFile)
        return false;
    const auto d = m_engine.dvr(m_key);
    if (!d || !dvrstate::loggedIn(dvrstate::of(d->state)))
        return false;
    // The file must still be in the current snapshot of the DVR's list, matched by name.
    const bool listed = std::any_of(
        m_dvrFiles.begin(), m_dvrFiles.end(), [&](const backup::BackupFileEntry &e) { return e.name == r.target; });
    if (!listed)
        return false;
    // Queued in this order on the engine thread: the mark is in place when the backup looks.
    m_engine.setMarks(m_key, engine::MarkScope::ofNames({ r.target }), true);
    m_engine.startBackup(m_key);
    return true;
}

QMenu *LogSearchDialog::contextMenuFor(int row)
{
    LogSearchPage *events = m_pages[EventTab];
    // Only the current row gets a menu, and only when its recording is a DVR file (icon 0).
    if (events->list()->currentIndex().row() != row || events->model()->recordingOf(row).icon() != 0)
        return nullptr;
    auto *menu = new QMenu(this);
    setMenuNumber(menu, BackupFileMenu);
    QAction *action = menu->addAction(tr("Backup File"));
    setMenuId(action, BackupFileCommand);
    // The row is captured by value; backupFile checks it again when the command runs.
    connect(action, &QAction::triggered, this, [this, row] { backupFile(row); });
    // Localised by the dialog's string table through the menu number and command id set above.
    localise::localiseMenu(menu, m_texts);
    return menu;
}

} // namespace kestrel::gui::logs
