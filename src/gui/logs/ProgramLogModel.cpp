/*
 * Presents one program-log query as a six-column table. rowCount comes from the query's count, and
 * row fetches rows on demand through m_windows, which loads blocks from programRows; data, details
 * and the tooltip all read through row. setQuery swaps the query inside a model reset and empties
 * the windows. Each row's level, taken from its type letters, picks its text and swatch colour.
 */
#include "gui/logs/ProgramLogModel.h"

#include "lang/StringTable.h"
#include "logs/LogHtmlExport.h"

#include <QColor>

#include <algorithm>
#include <cstdlib>

namespace kestrel::gui::logs {

ProgramLogModel::ProgramLogModel(const lang::StringTable &texts, QObject *parent)
    : QAbstractTableModel(parent)
    , m_texts(texts)
{
}

void ProgramLogModel::setQuery(std::unique_ptr<kestrel::logs::LogQuery> query)
{
    // The cached windows hold the old query's rows; clearing them inside the reset keeps the view
    // from reading them after the switch.
    beginResetModel();
    m_query = std::move(query);
    m_windows.clear();
    endResetModel();
}

int ProgramLogModel::levelOf(const QString &type)
{
    // The first character that is one of N, W, E, C decides, e.g. "xE" gives 3; a type with none
    // of them counts as level 1.
    for (const QChar c : type) {
        const qsizetype k = QStringLiteral("NWEC").indexOf(c);
        if (k >= 0)
            return static_cast<int>(k) + 1;
    }
    return 1;
}

QColor ProgramLogModel::colourOf(int level)
{
    switch (level) {
    case 2:
        return QColor(0x00, 0x00, 0x80);
    case 3:
        return QColor(0xFF, 0x00, 0x00);
    case 4:
        return QColor(0x80, 0x00, 0x00);
    default:
        return QColor(Qt::black);
    }
}

const store::ProgramLogRow *ProgramLogModel::row(int index) const
{
    if (!m_query || index < 0 || index >= rowCount())
        return nullptr;
    // The lambda loads a window from the query when the index is not held; the bounds check above
    // means it is only asked for rows below count.
    return m_windows.row(index, [this](qint64 first, int count) { return m_query->programRows(first, count); });
}

QString ProgramLogModel::details(int index) const
{
    const store::ProgramLogRow *r = row(index);
    if (!r)
        return {};
    QStringList lines;
    lines << QStringLiteral("%1: %2").arg(m_texts.text(20148), r->date.toString(QStringLiteral("yyyy/MM/dd")));
    lines << QStringLiteral("%1: %2").arg(m_texts.text(20149), r->time.toString(QStringLiteral("HH:mm:ss")));
    // The user, DVR and remark lines appear only when their fields are non-empty; the MAC uses the
    // export's formatting and goes inside the DVR's brackets.
    if (!r->id.isEmpty())
        lines << m_texts.text(20015) + QStringLiteral(" : ") + r->id
                + (r->name.isEmpty() ? QString() : QStringLiteral("(%1)").arg(r->name));
    if (!r->dvr.isEmpty()) {
        QString dvr = m_texts.text(20013) + QStringLiteral(" : ") + r->dvr + QLatin1Char('(') + r->ip;
        if (!r->mac.isEmpty())
            dvr += QStringLiteral(", ") + kestrel::logs::LogHtmlExport::macAddress(r->mac);
        lines << dvr + QLatin1Char(')');
    }
    lines << m_texts.text(20150) + QStringLiteral(" : ") + r->desc;
    if (!r->remark.isEmpty())
        lines << m_texts.text(20151) + QStringLiteral(" : ") + r->remark;
    return lines.join(QLatin1Char('\n'));
}

int ProgramLogModel::rowCount(const QModelIndex &parent) const
{
    // The query's count is narrowed to int, the type Qt's models use for rows.
    return parent.isValid() || !m_query ? 0 : static_cast<int>(m_query->count());
}

int ProgramLogModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ProgramLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const store::ProgramLogRow *r = row(index.row());
    if (!r)
        return {};
    const int level = levelOf(r->type);
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Date:
            return r->date.toString(QStringLiteral("yyyy/MM/dd"));
        case Time:
            return r->time.toString(QStringLiteral("HH:mm:ss"));
        case User:
            return r->id;
        case Dvr:
            return r->dvr;
        case Log:
            return r->desc;
        case Remark:
            return r->remark;
        default:
            return {};
        }
    case Qt::ForegroundRole:
        return colourOf(level);
    case Qt::DecorationRole:
        // The level colour is drawn as a swatch in the Date column only, while ForegroundRole
        // colours the text of every column.
        return index.column() == Date ? QVariant(colourOf(level)) : QVariant();
    case Qt::ToolTipRole:
        return details(index.row());
    case LevelRole:
        return level;
    default:
        return {};
    }
}

QVariant ProgramLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Header texts in Column order; a section outside it gets an empty string.
    static const int ids[] = { 20148, 20149, 20015, 20013, 20150, 20151 };
    return section >= 0 && section < ColumnCount ? m_texts.text(ids[section]) : QString();
}

} // namespace kestrel::gui::logs
