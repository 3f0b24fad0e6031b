/*
 * The file list pane: a QTreeView over a FileListModel that turns clicks, Space, double clicks and
 * a context menu into changes of marks, playback, drill-down into the tree, file information,
 * conversion and deletion of backed-up copies. Marks go through the model, while playing goes
 * through PlayLauncher and deleting and forgetting copies go through the engine. Column widths are
 * applied after each rowsReplaced but only change when the model's layout changes. installFileList
 * builds the view inside the main window and keeps it following the tree's current node and the
 * window's second tick.
 */
#include "gui/files/FileListView.h"

#include "engine/Engine.h"
#include "gui/WidgetIds.h"
#include "gui/files/FileInformationOpener.h"
#include "gui/files/FileListDelegate.h"
#include "gui/main/MainWindow.h"
#include "lang/StringTable.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>

#include <algorithm>

namespace kestrel::gui::filelist {

namespace {
// Keys looked up in m_texts for the delete question, the error box and its title.
constexpr int TextBackupSystems = 20000, TextFiles = 20010, TextDeleteQuestion = 20076, TextError = 20134,
              TextCannotOpen = 20230;
} // namespace

FileListView::FileListView(engine::Engine &engine, const lang::StringTable &texts, const DvrTreeModel &tree,
    PlayLauncher launcher, QWidget *parent)
    : QTreeView(parent)
    , m_engine(engine)
    , m_texts(texts)
    , m_model(new FileListModel(engine, texts, tree, this))
    , m_launcher(std::move(launcher))
{
    setObjectName(QStringLiteral("fileList"));
    setModel(m_model);
    // The view is the delegate's parent and so owns it.
    setItemDelegate(new FileListDelegate(this));
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setStretchLastSection(true);
    header()->setSectionsMovable(false);
    // White text on the theme's dark background.
    QPalette p = palette();
    p.setColor(QPalette::Base, FileListDelegate::background());
    // Both bases get the same colour, so alternating rows never stripe.
    p.setColor(QPalette::AlternateBase, FileListDelegate::background());
    p.setColor(QPalette::Text, FileListDelegate::textColour(false));
    setPalette(p);
    // Connected before the first applyColumns, so every later row replacement gets the width
    // check.
    connect(m_model, &FileListModel::rowsReplaced, this, &FileListView::applyColumns);
    applyColumns();
    m_information = new FileInformationOpener(texts, this, this);
    // The menu actions only emit these signals; these connections make the view itself carry out
    // the requests, and other objects may connect to the same signals.
    connect(this, &FileListView::fileInformationRequested, this, &FileListView::showFileInformation);
    connect(this, &FileListView::convertRequested, this, &FileListView::convertFile);
}

FileListView::~FileListView() = default;

void FileListView::applyColumns()
{
    // The widths are set when the column set changes; within one layout the operator's widths stay.
    const int layout = static_cast<int>(m_model->layout());
    // m_columnsOf starts at -1, so the first call always sets widths; later calls in the same
    // layout leave the operator's widths alone.
    if (layout == m_columnsOf)
        return;
    m_columnsOf = layout;
    // The given widths, widened where this font needs more: a header, a time, a size or a copy's
    // file name is never cut off.
    const QFontMetrics fm = fontMetrics();
    const QFontMetrics hm = header()->fontMetrics();
    const bool files = m_model->layout() == FileListModel::Layout::Files;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        // The header text plus 16 pixels of padding is the least width of each column.
        int wanted = hm.horizontalAdvance(m_model->headerData(c, Qt::Horizontal).toString()) + 16;
        if (files) {
            switch (c) {
            case FileListModel::FileNameColumn:
                // A sample name of the expected form measures the width a file name needs.
                wanted = std::max(wanted, fm.horizontalAdvance(QStringLiteral("0B1C31_L0000000000_M00.lk3")) + 32);
                break;
            case FileListModel::BeginColumn:
            case FileListModel::EndColumn:
                wanted = std::max(wanted, fm.horizontalAdvance(QStringLiteral("00:00:00")) + 12);
                break;
            case FileListModel::SizeColumn:
                wanted = std::max(wanted, fm.horizontalAdvance(QStringLiteral("9999 KB")) + 12);
                break;
            default:
                break;
            }
        }
        // A column is never set narrower than the model's default width for it.
        setColumnWidth(c, std::max(m_model->defaultWidth(c), wanted));
    }
}

void FileListView::showTreeNode(const QModelIndex &treeIndex)
{
    m_model->setTreeNode(treeIndex);
}

QList<int> FileListView::selectedRowNumbers() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    // selectedRows() reports one column-0 index for each fully selected row.
    for (const QModelIndex &i : selectionModel()->selectedRows())
        rows.push_back(i.row());
    // Ascending order is the promised result; deleteSelected reverses it to work from the last
    // row.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void FileListView::toggleSelectedMarks()
{
    m_model->toggleMarks(selectedRowNumbers());
}

void FileListView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Only a left click inside the check box of a column-0 cell that carries check-state data
    // counts; any other press goes to the base class.
    if (event->button() == Qt::LeftButton && index.isValid() && index.column() == 0
        && index.data(Qt::CheckStateRole).isValid()
        && FileListDelegate::checkBoxRect(visualRect(index)).contains(event->position().toPoint())) {
        // A click on the check box of an unselected row selects that row alone first, unless both
        // Shift and Ctrl are held; then the marks of every selected row are inverted.
        const auto both = Qt::ShiftModifier | Qt::ControlModifier;
        const bool selected = selectionModel()->isRowSelected(index.row(), {});
        // Example: with rows 2 and 3 selected, a plain click on row 5's box makes row 5 the only
        // selection and inverts only its mark; with Shift and Ctrl held, rows 2 and 3 are inverted
        // and row 5 stays unselected.
        if (!selected && (event->modifiers() & both) != both) {
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        toggleSelectedMarks();
        // The event is accepted and not passed on, so the base class does not change the selection
        // a second time.
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void FileListView::keyPressEvent(QKeyEvent *event)
{
    // Only an unmodified Space toggles the marks; Space with any modifier keeps the tree view's
    // default behaviour.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        toggleSelectedMarks();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void FileListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !index.isValid()) {
        QTreeView::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    // Backed-up files play; summary rows drill down; in the DVR-files mode a double click is
    // accepted and does nothing.
    if (m_model->mode() == FileListModel::Mode::BackupFiles) {
        play(index.row());
    } else if (m_model->layout() == FileListModel::Layout::Summary) {
        const QModelIndex node = m_model->treeIndexOf(index.row());
        if (node.isValid())
            Q_EMIT drillDown(node);
    }
}

void FileListView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    QMenu *menu = contextMenuFor(index.row());
    if (!menu)
        return;
    // The menu deletes itself once closed, since popup() returns at once and nothing else keeps
    // it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QMenu *FileListView::contextMenuFor(int row)
{
    const FileListModel::Mode mode = m_model->mode();
    // Rows out of range and modes other than the two file modes get no menu.
    if (row < 0 || row >= m_model->rowCount()
        || (mode != FileListModel::Mode::DvrFiles && mode != FileListModel::Mode::BackupFiles))
        return nullptr;
    // In the DVR-files mode the path is the local copy the model reports for the DVR file; in the
    // backed-up mode it is the row's own local path.
    const QString path = mode == FileListModel::Mode::DvrFiles
        ? m_model->copyOf(row)
        : m_model->index(row, 0).data(FileListModel::LocalPathRole).toString();
    // File Information and Play are enabled only when that path exists on the disk right now.
    const bool exists = !path.isEmpty() && QFile::exists(path);
    if (mode == FileListModel::Mode::DvrFiles)
        selectionModel()->setCurrentIndex(
            m_model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    // Menu 178: 0 File Information, 1 Play, 2 Convert to, 3 -, 4 Delete File.
    auto *menu = new QMenu(this);
    setMenuNumber(menu, ids::FileMenu);
    const auto add = [menu](int id, const QString &text, bool enabled) {
        QAction *a = menu->addAction(text);
        setMenuId(a, id);
        a->setEnabled(enabled);
        return a;
    };
    connect(add(ids::FileInformation, QStringLiteral("File Information"), exists), &QAction::triggered, this,
        [this, path] { Q_EMIT fileInformationRequested(path); });
    connect(add(ids::FilePlay, QStringLiteral("Play"), exists), &QAction::triggered, this, [this, row] { play(row); });
    if (mode == FileListModel::Mode::BackupFiles && exists) {
        // The direction of the conversion: a plain recording becomes self-playing, and back.
        const bool plain = QFileInfo(path).suffix().toUpper().contains(QStringLiteral("LK3"));
        connect(add(ids::FileConvert,
                    QStringLiteral("Convert to") + (plain ? QStringLiteral(".EXE") : QStringLiteral(".LK3")), true),
            &QAction::triggered, this, [this, path] { Q_EMIT convertRequested(path); });
    }
    menu->addSeparator();
    // Delete is enabled only for backed-up files and acts on the whole selection, not only the row
    // under the pointer.
    connect(add(ids::FileDelete, QStringLiteral("Delete File"), mode == FileListModel::Mode::BackupFiles),
        &QAction::triggered, this, &FileListView::deleteSelected);
    return menu;
}

void FileListView::play(int row)
{
    const FileListModel::Mode mode = m_model->mode();
    if (mode == FileListModel::Mode::DvrFiles) {
        const QString copy = m_model->copyOf(row);
        // A DVR file without a local copy does nothing when played.
        if (!copy.isEmpty())
            playPath(copy);
        return;
    }
    if (mode != FileListModel::Mode::BackupFiles)
        return;
    const QString path = m_model->index(row, 0).data(FileListModel::LocalPathRole).toString();
    if (path.isEmpty())
        return;
    // A missing file shows no error; the engine is told instead that the copy is gone.
    if (QFile::exists(path)) {
        playPath(path);
        return;
    }
    // The copy is gone from the disk: its catalogue entries say so from now on.
    const TreeSelection &s = m_model->selection();
    m_engine.deleteCopies(s.key, s.mac6, { path });
}

void FileListView::playPath(const QString &path, std::uint32_t code)
{
    QString error;
    // Only a failure is reported; a hand-over to a running player and a new start are both silent.
    if (m_launcher.play(path, code, &error) == PlayLauncher::Result::Failed)
        showError(m_texts.text(TextCannotOpen) + QStringLiteral("\n\n") + error);
}

void FileListView::setLogWriter(std::function<void(const logs::ProgramLogEntry &)> writer)
{
    // The opener gets its own copy of the writer, and the conversion services keep the other.
    m_information->setLogWriter(writer);
    m_convert.log = std::move(writer);
}

void FileListView::setConvertServices(ConvertServices services)
{
    // The log writer set earlier survives, so setLogWriter and setConvertServices may be called in
    // either order.
    services.log = m_convert.log;
    m_convert = std::move(services);
}

void FileListView::showFileInformation(const QString &path)
{
    if (path.isEmpty() || !QFile::exists(path))
        return;
    // The DVR the copy belongs to names the message of a damaged file and its log entry.
    const TreeSelection &s = m_model->selection();
    // The selection's mac6 fills the fields at first; when the engine knows the DVR, its name and
    // address replace them, and its mac6 too if it is not empty.
    FileInformationOpener::Dvr dvr { s.mac6, {}, s.mac6 };
    if (const auto d = m_engine.dvr(s.key)) {
        dvr.name = d->name;
        dvr.address = d->address;
        if (!d->mac6.isEmpty())
            dvr.mac6 = d->mac6;
    }
    m_information->open(dvr, path);
}

void FileListView::convertFile(const QString &path)
{
    // One conversion window at a time.
    if (m_convertDialog)
        delete m_convertDialog.data();
    // The conversion window belongs to the top-level window, falling back to the view.
    QWidget *owner = window() ? window() : this;
    m_convertDialog = startConversion(path, m_texts, m_convert, owner);
}

void FileListView::deleteSelected()
{
    if (m_model->mode() != FileListModel::Mode::BackupFiles)
        return;
    QList<int> rows = selectedRowNumbers();
    if (rows.isEmpty())
        return;
    const int count = static_cast<int>(rows.size());
    bool yes = false;
    // A question set by setDeleteQuestion replaces the message box; the box's default answer is
    // No.
    if (m_askDelete) {
        yes = m_askDelete(count);
    } else {
        const QString text
            = QStringLiteral("%1 %2 %3").arg(count).arg(m_texts.text(TextFiles), m_texts.text(TextDeleteQuestion));
        yes = QMessageBox::question(
                  this, m_texts.text(TextBackupSystems), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            == QMessageBox::Yes;
    }
    if (!yes)
        return;
    // From the last selected row to the first; the engine ends a copy of one of them first.
    QStringList paths;
    // Selected rows go from last to first; rows with no local path are skipped, and a path that
    // repeats is sent only once.
    std::reverse(rows.begin(), rows.end());
    for (int r : rows) {
        const QString path = m_model->index(r, 0).data(FileListModel::LocalPathRole).toString();
        if (!path.isEmpty() && !paths.contains(path))
            paths.push_back(path);
    }
    // When no selected row has a local path, the engine is not called.
    if (paths.isEmpty())
        return;
    const TreeSelection &s = m_model->selection();
    m_engine.deleteCopies(s.key, s.mac6, paths);
}

void FileListView::showError(const QString &text)
{
    // While an error box is still open, a new failure is added to its text instead of opening a
    // second box.
    if (m_errorBox) {
        m_errorBox->setText(m_errorBox->text() + QStringLiteral("\n\n") + text);
        return;
    }
    m_errorBox = new QMessageBox(QMessageBox::Warning, m_texts.text(TextError), text, QMessageBox::Ok, this);
    // Plain text, so error strings are shown as they are and never read as markup.
    m_errorBox->setTextFormat(Qt::PlainText);
    m_errorBox->setAttribute(Qt::WA_DeleteOnClose);
    // open() shows the box window-modal and returns at once; with delete-on-close, the QPointer
    // clears itself after the box is closed.
    m_errorBox->open();
}

FileListView *installFileList(
    MainWindow &window, engine::Engine &engine, const lang::StringTable &texts, PlayLauncher launcher)
{
    // The window is the list's parent and owns it.
    auto *list = new FileListView(engine, texts, *window.treeModel(), std::move(launcher), &window);
    window.setRightPane(list);
    QTreeView *tree = window.treeView();
    QObject::connect(&window, &MainWindow::selectionChanged, list,
        [list, tree](const TreeSelection &) { list->showTreeNode(tree->currentIndex()); });
    // The model is refreshed on each tick, which is what keeps the state cells moving.
    QObject::connect(&window, &MainWindow::secondTick, list, [list] { list->listModel()->refresh(); });
    QObject::connect(list, &FileListView::drillDown, tree, [tree](const QModelIndex &node) {
        if (!node.isValid())
            return;
        // The parent is expanded first, so the selected node is visible in the tree.
        tree->expand(node.parent());
        tree->setCurrentIndex(node);
        tree->scrollTo(node);
    });
    // The list shows the current node at once, without waiting for the first selection change.
    list->showTreeNode(tree->currentIndex());
    return list;
}

} // namespace kestrel::gui::filelist
