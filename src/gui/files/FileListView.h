#pragma once

#include "gui/files/ConvertDialog.h"
#include "gui/files/FileListModel.h"
#include "gui/files/PlayLauncher.h"

#include <QPointer>
#include <QTreeView>

#include <functional>

class QMenu;
class QMessageBox;

namespace kestrel::gui {
class MainWindow;
}

namespace kestrel::gui::filelist {

class FileInformationOpener;

/// The file list view: the model's rows drawn by FileListDelegate, marks by a click on a check box
/// or Space, a double click that plays a copy or opens the clicked node in the tree, and the
/// context menu of the two file modes ("File Information", "Play", "Convert to", "Delete File").
/// Everything it changes goes through the engine. Lives on the GUI thread.
class FileListView final : public QTreeView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileListView)

public:
    FileListView(engine::Engine &engine, const lang::StringTable &texts, const DvrTreeModel &tree,
        PlayLauncher launcher, QWidget *parent = nullptr);
    ~FileListView() override;

    FileListModel *listModel() const { return m_model; }
    /// Shows what the tree's node stands for.
    void showTreeNode(const QModelIndex &treeIndex);

    /// Asks before "Delete File" (the number of files); unset: a Yes/No question box.
    void setDeleteQuestion(std::function<bool(int files)> ask) { m_askDelete = std::move(ask); }

    /// The context menu for a row, enabled as the row allows (null: no menu in this mode). In the
    /// DVR-files mode the row becomes the only selection. The caller owns the menu.
    QMenu *contextMenuFor(int row);
    /// "Play" on a row: a copy of the file (DVR-files mode) or the copy itself (backed-up files).
    void play(int row);
    /// "Delete File" on the selected rows of the backed-up files, after the question.
    void deleteSelected();
    /// Space, or a click on a check box: the marks of the selected rows are inverted.
    void toggleSelectedMarks();
    /// The selected rows, in ascending order.
    QList<int> selectedRowNumbers() const;
    /// The message box of the last failure (null when none is shown).
    QMessageBox *errorBox() const { return m_errorBox; }

    /// Hands a backed-up recording to the player, starting at `code` (playStartCode); a player that
    /// cannot be reached or started is reported to the operator.
    void playPath(const QString &path, std::uint32_t code = 0);

    /// Where the file information and the conversion record their failures (unset: nowhere).
    void setLogWriter(std::function<void(const logs::ProgramLogEntry &)> writer);
    /// The player image, free-space query, questions and folder opening of "Convert to".
    void setConvertServices(ConvertServices services);
    /// "File Information" of a backed-up copy of the DVR shown.
    void showFileInformation(const QString &path);
    /// "Convert to" of a backed-up copy.
    void convertFile(const QString &path);
    FileInformationOpener *fileInformation() const { return m_information; }
    /// The "Convert File" window while it is open.
    ConvertDialog *convertDialog() const { return m_convertDialog; }

Q_SIGNALS:
    /// A summary row was double-clicked: the tree should select this node.
    void drillDown(const QModelIndex &treeIndex);
    void fileInformationRequested(const QString &path);
    void convertRequested(const QString &path);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void applyColumns();
    void showError(const QString &text);

    engine::Engine &m_engine;
    const lang::StringTable &m_texts;
    FileListModel *m_model = nullptr;
    PlayLauncher m_launcher;
    std::function<bool(int)> m_askDelete;
    QPointer<QMessageBox> m_errorBox;
    FileInformationOpener *m_information = nullptr;
    ConvertServices m_convert;
    QPointer<ConvertDialog> m_convertDialog;
    int m_columnsOf = -1; ///< the layout the column widths were set for
};

/// Puts the file list into the window's right pane and wires it: the tree's selection, the
/// one-second tick, and the drill-down into the tree.
FileListView *installFileList(
    MainWindow &window, engine::Engine &engine, const lang::StringTable &texts, PlayLauncher launcher = {});

} // namespace kestrel::gui::filelist
