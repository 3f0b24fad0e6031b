/*
 * A table model that presents one DVR log query result lazily: rowCount comes from the query's
 * count, and row() fetches rows through m_windows, which asks the query's dvrRows for a block when
 * the wanted row is not held. data() maps a row to display text, a level, a colour image number, a
 * recording icon and a foreground colour. The owner's recording lookup is consulted only on the
 * event page, and setQuery swaps the result inside a model reset that also drops the held windows.
 */
#include "gui/logs/DvrLogModel.h"

#include "gui/main/ColourList.h"
#include "lang/StringTable.h"

#include <QIcon>

#include <algorithm>
#include <cstdlib>

/// The recording icons are compiled into the static window library; registered once here, since
/// a static library's own initialiser may be left out by the linker.
static void registerLogIcons()
{
    // The lambda runs only on the first call, through static initialisation; later calls do
    // nothing.
    static const bool done = [] {
        Q_INIT_RESOURCE(logs);
        return true;
    }();
    (void)done;
}

namespace kestrel::gui::logs {

using kestrel::logs::LogQuery;
using kestrel::logs::LogSource;

namespace {

const QIcon &recordingIcon(int icon)
{
    registerLogIcons();
    // Built on first use, after the line before has registered the resources.
    static const QIcon dvrFile(QStringLiteral(":/kestrel/logs/icons/recording-dvr.svg"));
    static const QIcon localCopy(QStringLiteral(":/kestrel/logs/icons/recording-local.svg"));
    // Any value other than 1 gives the DVR-file icon.
    return icon == 1 ? localCopy : dvrFile;
}

} // namespace

DvrLogModel::DvrLogModel(const lang::StringTable &texts, LogSource source, QObject *parent)
    : QAbstractTableModel(parent)
    , m_texts(texts)
    , m_source(source)
{
}

DvrLogModel::~DvrLogModel() = default;

void DvrLogModel::setQuery(std::unique_ptr<LogQuery> query)
{
    // The windows are cleared inside the reset, so views never read rows of the previous query.
    beginResetModel();
    m_query = std::move(query);
    m_windows.clear();
    endResetModel();
}

int DvrLogModel::levelOf(int level)
{
    // The level lives in the bits above 12. Example: 0x3000 gives 3; 0x0123 gives 0 and 0x5000
    // gives 5, and both of these count as 1.
    const int k = level >> 12;
    return k >= 1 && k <= 4 ? k : 1;
}

const store::DvrLogRow *DvrLogModel::row(int index) const
{
    if (!m_query || index < 0 || index >= rowCount())
        return nullptr;
    // When the index is not held, the callback fetches `count` rows starting at `first` from the
    // query.
    return m_windows.row(index, [this](qint64 first, int count) { return m_query->dvrRows(first, count); });
}

EventRecording DvrLogModel::recordingOf(int index) const
{
    // A default EventRecording is returned on the system page, when no lookup is set, or for a row
    // outside the result.
    const store::DvrLogRow *r = m_source == LogSource::DvrEvent && m_lookup ? row(index) : nullptr;
    return r ? m_lookup(*r) : EventRecording {};
}

void DvrLogModel::refreshRecordings()
{
    // Only the decoration, image and foreground roles of the whole table are refreshed; nothing is
    // emitted when the table is empty.
    if (m_source == LogSource::DvrEvent && rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1),
            { Qt::DecorationRole, ColourList::ImageRole, Qt::ForegroundRole });
}

int DvrLogModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat, so any valid parent has no rows; no query gives 0 rows.
    return parent.isValid() || !m_query ? 0 : static_cast<int>(m_query->count());
}

int DvrLogModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DvrLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const store::DvrLogRow *r = row(index.row());
    if (!r)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Date:
            return r->date.toString(QStringLiteral("yyyy/MM/dd"));
        case Time:
            return r->time.toString(QStringLiteral("HH:mm:ss"));
        case Log:
            return r->data;
        default:
            return {};
        }
    case LevelRole:
        return m_source == LogSource::DvrSystem ? QVariant(levelOf(r->level)) : QVariant();
    case ColourList::ImageRole:
        if (m_source == LogSource::DvrSystem) {
            // Indexed by levelOf's result 1-4, so index 0 is unused. Example: level 3 (Error)
            // gives image 4.
            static const int colourOfLevel[] = { 1, 1, 2, 4, 3 }; // Error red, Critical dark red
            return colourOfLevel[levelOf(r->level)];
        }
        // Event page: the recording's icon number when it is non-negative, otherwise no image.
        if (const int icon = recordingOf(index.row()).icon(); icon >= 0)
            return icon;
        return {};
    case Qt::DecorationRole:
        // The icon is shown in the Date column only.
        if (m_source == LogSource::DvrEvent && index.column() == Date) {
            if (const int icon = recordingOf(index.row()).icon(); icon >= 0)
                return recordingIcon(icon);
        }
        return {};
    case Qt::ForegroundRole:
        // Every column takes its colour from column 0's image number, with black passed as the
        // fallback.
        return ColourList::rowColour(data(index.siblingAtColumn(0), ColourList::ImageRole), QColor(Qt::black));
    default:
        return {};
    }
}

QVariant DvrLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Text ids in column order Date, Time, Log; a section outside the columns gives an empty
    // string.
    static const int ids[] = { 20148, 20149, 20150 };
    return section >= 0 && section < ColumnCount ? m_texts.text(ids[section]) : QString();
}

} // namespace kestrel::gui::logs
