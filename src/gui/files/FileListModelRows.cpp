// The rows of the file list: the cell texts of each mode, computed from the engine's snapshots
// and the tree's nodes.
#include "gui/files/FileListModel.h"

#include "core/SizeText.h"
#include "engine/Engine.h"
#include "gui/main/DvrTreeModel.h"
#include "lang/StringTable.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace kestrel::gui::filelist {

namespace {
// Keys looked up in m_texts for the words of the count and state cells.
constexpr int TextDvrSystems = 20001, TextFiles = 20010, TextOk = 20110, TextDeleted = 20231, TextRecording = 20238;

QString countText(int count, const QString &what)
{
    // The count comes first, then one space, then the looked-up word: a count of 3 gives "3 "
    // followed by that word.
    return QStringLiteral("%1 %2").arg(count).arg(what);
}
} // namespace

QString FileListModel::timeText(const QDateTime &t)
{
    // An invalid time gives an empty cell; otherwise only the time of day is shown and the date is
    // dropped.
    return t.isValid() ? t.time().toString(QStringLiteral("HH:mm:ss")) : QString();
}

QVector<FileListModel::Row> FileListModel::computeRows() const
{
    // The layout picks the row builder; in the Files layout only Mode::DvrFiles uses the DVR entry
    // rows, and every other mode gets the backed-up file rows.
    switch (layout()) {
    case Layout::Summary:
        return summaryRows();
    case Layout::Files:
        return m_mode == Mode::DvrFiles ? dvrFileRows() : backupFileRows();
    }
    // Reached only for a layout value outside the two cases, which gives an empty list.
    return {};
}

QVector<FileListModel::Row> FileListModel::summaryRows() const
{
    QVector<Row> rows;
    // With no mode or no valid tree node there is nothing to summarise, so the list stays empty.
    if (m_mode == Mode::None || !m_node.isValid())
        return rows;
    // The files of each day, counted once for all days (DvrDays).
    QHash<QDate, std::pair<int, int>> perDay; // day → (files, marked files)
    if (m_mode == Mode::DvrDays) {
        for (const backup::BackupFileEntry &e : m_engine.files(m_selection.key)) {
            // operator[] inserts (0, 0) for a day not seen yet, so the first file of each day
            // starts its own count.
            auto &[files, marked] = perDay[e.begin.date()];
            ++files;
            marked += e.checked || e.selected ? 1 : 0; // as the day's files show their marks
        }
    }
    // One row per child of the shown tree node, in the tree's order.
    const int children = m_tree.rowCount(m_node);
    rows.reserve(children);
    for (int i = 0; i < children; ++i) {
        const QModelIndex child = m_tree.index(i, 0, m_node);
        Row row;
        row.node = child;
        row.cells[NameColumn] = child.data(Qt::DisplayRole).toString();
        // The id joins kind, key and either the ISO day (day nodes) or mac6 followed by the name,
        // so nodes of different kinds or DVRs that share a name get distinct ids.
        row.id = QStringLiteral("%1|%2|%3")
                     .arg(child.data(DvrTreeModel::KindRole).toInt())
                     .arg(child.data(DvrTreeModel::KeyRole).toInt())
                     .arg(child.data(DvrTreeModel::KindRole).toInt() == static_cast<int>(TreeNodeKind::Day)
                             ? child.data(DvrTreeModel::DayRole).toDate().toString(Qt::ISODate)
                             : child.data(DvrTreeModel::Mac6Role).toString() + row.cells[NameColumn]);
        switch (m_mode) {
        case Mode::DvrGroups:
        case Mode::BackupGroups:
            row.cells[PropertyColumn] = countText(m_tree.rowCount(child), m_texts.text(TextDvrSystems));
            break;
        case Mode::DvrDays: {
            // value() yields (0, 0) for a day with no entries, so such a day shows 0 files and no
            // mark.
            const auto [files, marked] = perDay.value(child.data(DvrTreeModel::DayRole).toDate());
            row.cells[PropertyColumn] = countText(files, m_texts.text(TextFiles));
            // A day is marked only when it has files and all of them are marked: 5 of 5 gives 1, 4
            // of 5 gives 0, and 0 of 0 gives 0.
            row.check = files > 0 && marked == files ? 1 : 0;
            break;
        }
        case Mode::BackupDays: {
            const QDate day = child.data(DvrTreeModel::DayRole).toDate();
            int files = 0;
            // A linear search of m_days: a day that is missing shows 0, and if a day were listed
            // twice the last match would win.
            for (const engine::CatalogueDay &d : m_days) {
                if (d.day == day)
                    files = d.files;
            }
            row.cells[PropertyColumn] = countText(files, m_texts.text(TextFiles));
            break;
        }
        default:
            // Other modes repeat the node's name in the property column.
            row.cells[PropertyColumn] = row.cells[NameColumn];
            break;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Builds the state cell and writes *percent (-1 when the state has no percentage) and *stopped;
// both pointers are written before anything else, so they must not be null.
QString FileListModel::stateText(const backup::BackupFileEntry &e, bool dvrList, int *percent, bool *stopped) const
{
    *percent = -1;
    *stopped = false;
    // The copy that runs now shows the transfer's own percentage, which moves between the
    // entry's updates.
    for (const engine::TransferSnapshot &t : m_engine.transfers()) {
        // Transfers of another DVR, and any transfer with a negative key, never match this entry.
        if (t.key != m_selection.key || t.key < 0)
            continue;
        // In the DVR list a transfer matches by file name and only while the entry is Copying; in
        // the backed-up list it matches when both have the same non-empty local path.
        const bool current = dvrList ? (t.fileName == e.name && e.state == backup::BackupFileEntry::Copying)
                                     : (!t.localPath.isEmpty() && t.localPath == e.localPath);
        if (current) {
            *percent = std::clamp(t.percent, 0, 100);
            return QStringLiteral("%1 %").arg(*percent);
        }
    }
    // With no matching running transfer, the entry's own state decides the cell.
    switch (e.state) {
    case backup::BackupFileEntry::Copying:
        *percent = std::clamp(e.percent, 0, 100);
        return QStringLiteral("%1 %").arg(*percent);
    case backup::BackupFileEntry::Copied:
        return m_texts.text(TextOk);
    // Worked example: 512 of 2048 bytes copied gives 25 %; a size of 0 gives 0 % instead of
    // dividing by zero.
    case backup::BackupFileEntry::Stopped:
        // How far the stopped copy came, in either list: its DVR bytes against the file's size on
        // the DVR.
        *percent = e.size > 0 ? static_cast<int>(std::clamp<std::int64_t>(e.copied * 100 / e.size, 0, 100)) : 0;
        *stopped = true;
        return QStringLiteral("%1 %").arg(*percent);
    case backup::BackupFileEntry::Deleted:
        // Deleted shows only in the backed-up list and Recording only in the DVR list; the other
        // list gets an empty cell.
        return dvrList ? QString() : m_texts.text(TextDeleted);
    case backup::BackupFileEntry::Recording:
        return dvrList ? m_texts.text(TextRecording) : QString();
    default:
        return {};
    }
}

// Returns the row built last time at index i when its source entry, m_rowEntries[i], agrees on
// every field of the fixed cells; otherwise it returns null. State and marks are left out of the
// comparison because the callers recompute them. Only whether the file is recording is compared,
// since that alone changes the end cell.
const FileListModel::Row *FileListModel::unchangedRow(qsizetype i, const backup::BackupFileEntry &e) const
{
    // An index beyond either previous list, for example after the list grew, has nothing to reuse.
    if (i >= m_rows.size() || i >= m_rowEntries.size())
        return nullptr;
    const backup::BackupFileEntry &was = m_rowEntries[i];
    const bool same = was.name == e.name && was.localPath == e.localPath && was.begin == e.begin && was.end == e.end
        && was.size == e.size
        && (was.state == backup::BackupFileEntry::Recording) == (e.state == backup::BackupFileEntry::Recording);
    return same ? &m_rows[i] : nullptr;
}

QVector<FileListModel::Row> FileListModel::dvrFileRows() const
{
    QVector<Row> rows;
    rows.reserve(m_entries.size());
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const backup::BackupFileEntry &e = m_entries[i];
        Row row;
        // entry holds the index into m_entries, so each row leads back to its entry.
        row.entry = static_cast<int>(i);
        // Either a check or a selection on the entry shows as a mark.
        row.check = e.checked || e.selected ? 1 : 0;
        // Every second with thousands of rows: only the state of an unchanged file is made again.
        if (const Row *was = unchangedRow(i, e)) {
            row.id = was->id;
            row.cells = was->cells;
        } else {
            // A DVR row is identified by its file name alone.
            row.id = e.name;
            row.cells[FileNameColumn] = e.name;
            row.cells[BeginColumn] = timeText(e.begin);
            row.cells[EndColumn]
                = e.state == backup::BackupFileEntry::Recording ? QStringLiteral("--:--:--") : timeText(e.end);
            row.cells[SizeColumn] = core::sizeText(e.size);
        }
        // The state cell is rebuilt on every pass, for reused rows too, because progress can
        // change between passes.
        row.cells[StateColumn] = stateText(e, true, &row.percent, &row.stopped);
        rows.push_back(std::move(row));
    }
    return rows;
}

QVector<FileListModel::Row> FileListModel::backupFileRows() const
{
    QVector<Row> rows;
    rows.reserve(m_entries.size());
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const backup::BackupFileEntry &e = m_entries[i];
        Row row;
        row.entry = static_cast<int>(i);
        if (const Row *was = unchangedRow(i, e)) {
            row.id = was->id;
            row.cells = was->cells;
        } else {
            const QFileInfo local(e.localPath);
            // The index is part of the id, so two entries with the same or an empty local path
            // still get distinct ids.
            row.id = QStringLiteral("%1|%2").arg(i).arg(e.localPath);
            row.cells[FileNameColumn] = local.fileName();
            row.cells[BeginColumn] = timeText(e.begin);
            row.cells[EndColumn] = timeText(e.end);
            row.cells[SizeColumn] = core::sizeText(e.size);
            // The folder with a trailing slash; an entry without a local path gets an empty
            // description.
            row.cells[DescriptionColumn] = e.localPath.isEmpty() ? QString() : local.path() + u'/';
        }
        row.cells[StateColumn] = stateText(e, false, &row.percent, &row.stopped);
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace kestrel::gui::filelist
