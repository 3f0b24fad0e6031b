#pragma once

#include "gui/logs/LogRowWindows.h"

#include "logs/LogQuery.h"

#include <QAbstractTableModel>

#include <map>
#include <memory>
#include <vector>

namespace kestrel::lang {
class StringTable;
}

namespace kestrel::gui::logs {

/// The Log Viewer's list: a virtual table over one program-log result. Only the count is known
/// in advance; rows come in windows of LogQuery::Stride from the query as the view asks for them
/// (a few windows are kept), so a log of any size costs what the visible rows cost.
class ProgramLogModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProgramLogModel)

public:
    enum Column { Date, Time, User, Dvr, Log, Remark, ColumnCount };
    /// The row's level 1-4 (Normal, Warning, Error, Critical) by the first of N, W, E, C.
    static constexpr int LevelRole = Qt::UserRole + 1;

    explicit ProgramLogModel(const lang::StringTable &texts, QObject *parent = nullptr);

    /// Shows a new result (none: an empty list).
    void setQuery(std::unique_ptr<kestrel::logs::LogQuery> query);
    kestrel::logs::LogQuery *query() const { return m_query.get(); }
    /// The row itself (fetched when not held).
    const store::ProgramLogRow *row(int index) const;
    /// The details of a row, one line each, as the tooltip and popup show them.
    QString details(int index) const;

    static int levelOf(const QString &type);
    static QColor colourOf(int level);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const lang::StringTable &m_texts;
    std::unique_ptr<kestrel::logs::LogQuery> m_query;
    mutable LogRowWindows<store::ProgramLogRow> m_windows;
};

} // namespace kestrel::gui::logs
