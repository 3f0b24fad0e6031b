#pragma once

#include "gui/logs/LogRowWindows.h"

#include "gui/logs/EventRecording.h"
#include "logs/LogQuery.h"

#include <QAbstractTableModel>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kestrel::lang {
class StringTable;
}

namespace kestrel::gui::logs {

/// A page list of the Log Search dialog: a virtual table over one result of a DVR's system or
/// event log (Date, Time, Log). Only the count is known in advance; rows come in windows of
/// LogQuery::Stride as the view asks for them. Lives on the user-interface thread, which alone
/// reads the query once the loading worker has handed it over.
///
/// Image number (ColourList::ImageRole) of a row: on the system page the colour of its level
/// (LevelRole: LEVEL >> 12, a level outside 1-4 counts as Normal, as the export writes it): Normal
/// 1 black, Warning 2 dark blue, Error 4 red, Critical 3 dark red, the colours the Log Viewer and
/// the saved page give these levels; on the event page the icon of the recording that covers the
/// event (1 a local copy, 0 a DVR file, none: no image and grey).
class DvrLogModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DvrLogModel)

public:
    enum Column { Date, Time, Log, ColumnCount };
    /// System page: the row's level 1-4.
    static constexpr int LevelRole = Qt::UserRole + 1;
    using RecordingLookup = std::function<EventRecording(const store::DvrLogRow &)>;

    DvrLogModel(const lang::StringTable &texts, kestrel::logs::LogSource source, QObject *parent = nullptr);
    ~DvrLogModel() override;

    kestrel::logs::LogSource source() const { return m_source; }
    /// Shows a new result (none: an empty list).
    void setQuery(std::unique_ptr<kestrel::logs::LogQuery> query);
    kestrel::logs::LogQuery *query() const { return m_query.get(); }
    /// The row itself (fetched when not held); null outside the result.
    const store::DvrLogRow *row(int index) const;

    /// Event page: how an event finds its recording. Unset: no recording for any row.
    void setRecordingLookup(RecordingLookup lookup) { m_lookup = std::move(lookup); }
    EventRecording recordingOf(int index) const;
    /// The recordings may have changed (a copy began or ended, a list came): the icons are asked
    /// for again.
    void refreshRecordings();

    /// 1 Normal, 2 Warning, 3 Error, 4 Critical from a system-log LEVEL.
    static int levelOf(int level);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const lang::StringTable &m_texts;
    kestrel::logs::LogSource m_source;
    std::unique_ptr<kestrel::logs::LogQuery> m_query;
    mutable LogRowWindows<store::DvrLogRow> m_windows;
    RecordingLookup m_lookup;
};

} // namespace kestrel::gui::logs
