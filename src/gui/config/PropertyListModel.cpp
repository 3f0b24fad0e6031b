/*
 * Holds the rows of a property list and turns each row's style word into what its cells show and
 * how they are drawn. The model stores only title, stored value and style word per row; the
 * display text (masked secrets, MAC form), the bold font and background, and the grey foreground
 * are all derived in data() on each request, so changing a row's style through setStyle() is
 * enough to redraw it. The free functions here serve the same style word: displayValue and macText
 * for the shown text, editableRowFrom for choosing which row's editor opens.
 */
#include "gui/config/PropertyListModel.h"

#include <QBrush>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>

namespace kestrel::gui::config {

namespace {

/// Value cells drawn in the read-only grey: rows without an editor, and secret edit boxes (what
/// they show is never the value).
bool readOnlyLook(std::uint32_t word)
{
    // Rows with a drop-down, browse button or check list never look read-only, whatever other bits
    // they carry.
    if (word & (style::DropDown | style::Browse | style::CheckList))
        return false;
    // A plain edit box looks editable; word 0 or any Secret edit box is grey. For example, a
    // browsing password row (Secret only) and an editing one (Edit|Limited|Secret) are both grey.
    return !(word & style::Edit) || (word & style::Secret);
}

/// The theme's grey text: halfway between its text and its background, readable on light and
/// dark themes alike (the theme's disabled text is too faint for values one is meant to read).
QColor greyText()
{
    const QPalette p = QGuiApplication::palette();
    const QColor t = p.color(QPalette::Text), b = p.color(QPalette::Base);
    // A channel-wise average, e.g. black text on white base gives (127, 127, 127).
    return QColor((t.red() + b.red()) / 2, (t.green() + b.green()) / 2, (t.blue() + b.blue()) / 2);
}

} // namespace

QString macText(const QString &mac6)
{
    if (mac6 == QLatin1String("000000"))
        return QStringLiteral("N/A");
    QString text = QStringLiteral("02-7E-91");
    const QString hex = mac6.toUpper();
    // The hex is taken two characters at a time, each pair added after a dash behind the fixed
    // prefix.
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2)
        text += QLatin1Char('-') + hex.mid(i, 2);
    return text;
}

QString displayValue(const QString &value, std::uint32_t word)
{
    // The stored value is never looked at here, so even an empty secret shows asterisks: a limit
    // of 12 gives twelve, no limit gives eight.
    if (word & style::Secret) {
        const int n = style::limit(word);
        return QString(n > 0 ? n : 8, QLatin1Char('*'));
    }
    if (word & style::Mac)
        return macText(value);
    return value;
}

int editableRowFrom(int row, Direction direction, int rowCount, const std::function<std::uint32_t(int)> &styleOf)
{
    // Checked first, so styleOf is never called for a row outside the list.
    if (row < 0 || row >= rowCount)
        return -1;
    // Forwards, the start row itself is the first tried; with styles [Edit, 0, Edit] and row 1,
    // row 2 is returned.
    if (direction == Direction::Forwards) {
        for (int r = row; r < rowCount; ++r) {
            if (style::editable(styleOf(r)))
                return r;
        }
        return -1;
    }
    // With styles [Edit, 0, Edit] and row 1 backwards, row 1 is not editable and the loop below
    // never reaches row 0, so the result is -1.
    if (style::editable(styleOf(row)))
        return row;
    // Skipping backwards stops at row 1: row 0 opens only when asked for directly.
    for (int r = row - 1; r >= 1; --r) {
        if (style::editable(styleOf(r)))
            return r;
    }
    return -1;
}

PropertyListModel::PropertyListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void PropertyListModel::setRows(std::vector<PropertyRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

std::uint32_t PropertyListModel::styleOf(int r) const
{
    // Out-of-range rows count as read-only (style 0) rather than throwing as row() would.
    return r >= 0 && r < rowCount() ? row(r).style : 0;
}

void PropertyListModel::setValue(int r, const QString &value)
{
    if (r < 0 || r >= rowCount())
        return;
    m_rows[static_cast<std::size_t>(r)].value = value;
    // Both columns are reported since the title cell's font and background also come from the row.
    Q_EMIT dataChanged(index(r, TitleColumn), index(r, ValueColumn));
}

void PropertyListModel::setStyle(int r, std::uint32_t word)
{
    if (r < 0 || r >= rowCount())
        return;
    m_rows[static_cast<std::size_t>(r)].style = word;
    // A new style changes the font, background and foreground of both cells and which editor the
    // value cell gets.
    Q_EMIT dataChanged(index(r, TitleColumn), index(r, ValueColumn));
}

void PropertyListModel::setHeaderTitles(const QString &title, const QString &value)
{
    m_headers[TitleColumn] = title;
    m_headers[ValueColumn] = value;
    Q_EMIT headerDataChanged(Qt::Horizontal, TitleColumn, ValueColumn);
}

int PropertyListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int PropertyListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PropertyListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // Safe after checkIndex; row() would otherwise throw through the vector's bounds check.
    const PropertyRow &r = row(index.row());
    const bool value = index.column() == ValueColumn;
    switch (role) {
    case Qt::DisplayRole:
        return value ? displayValue(r.value, r.style) : r.title;
    case Qt::EditRole:
        return value ? r.value : r.title;
    case StyleRole:
        return r.style;
    case Qt::FontRole:
        if (r.style & style::Bold) {
            QFont f = QGuiApplication::font();
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::BackgroundRole:
        return (r.style & style::Bold) ? QBrush(QColor(BoldBackground)) : QVariant();
    case Qt::ForegroundRole:
        // Bold rows use black on the fixed light background, which overrides the grey read-only
        // look.
        if (r.style & style::Bold)
            return QBrush(Qt::black);
        if (value && readOnlyLook(r.style))
            return QBrush(greyText());
        return {};
    default:
        return {};
    }
}

bool PropertyListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only the value column takes edits; titles are never written through the view.
    if (role != Qt::EditRole || !index.isValid()
        || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)
        || index.column() != ValueColumn)
        return false;
    // Goes through setValue so the same dataChanged is sent; true is returned even when the text
    // is unchanged.
    setValue(index.row(), value.toString());
    return true;
}

Qt::ItemFlags PropertyListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Title cells are never editable; a value cell is editable only for a style word with some
    // editor bit.
    if (index.column() == ValueColumn && style::editable(row(index.row()).style))
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant PropertyListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return m_headers[section];
    // Vertical headers and other roles fall back to the base class.
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace kestrel::gui::config
